// The camera filter as Wine's DirectShow sees it, once registered: found in the video input category by its
// name, one output pin of the capture category, the capabilities IAMStreamConfig reports, the formats it
// refuses, a frame rate set through SetFormat that Wine's graph then streams at, also after a pause, and the
// other interfaces of our platform's camera called through the real headers' declarations of them.
// Prints each failed check; ends with the number of failures.
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <stdio.h>

#include <vector>

namespace {

// Number of failed checks, returned by wmain as the exit code.
int g_failures;

void Check(bool ok, const char* what) {
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++g_failures;
    }
}

// Walks the video input category's monikers and binds the first one whose FriendlyName is the
// camera's name. It returns null when the system enumerator cannot be created or no moniker
// matches. The caller owns the returned reference.
IBaseFilter* FindCamera() {
    ICreateDevEnum* devices = nullptr;
    IEnumMoniker* monikers = nullptr;
    IBaseFilter* camera = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                (void**)&devices)))
        return nullptr;
    // An empty category gives S_FALSE and no enumerator, so only S_OK is walked.
    if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) == S_OK) {
        IMoniker* moniker = nullptr;
        // Stops as soon as a filter has been bound.
        while (!camera && monikers->Next(1, &moniker, nullptr) == S_OK) {
            IPropertyBag* bag = nullptr;
            VARIANT name;
            // After VariantInit, VariantClear is harmless even when Read never ran or failed.
            VariantInit(&name);
            if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, (void**)&bag)) &&
                SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
                lstrcmpW(name.bstrVal, L"KRV-M482CAM") == 0)
                moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)&camera);
            VariantClear(&name);
            if (bag) bag->Release();
            moniker->Release();
        }
        monikers->Release();
    }
    devices->Release();
    return camera;
}

// Frees a media type as GetFormat and GetStreamCaps return it: first the format block, then any
// pUnk, then the structure itself.
void FreeType(AM_MEDIA_TYPE* type) {
    if (type->pbFormat) CoTaskMemFree(type->pbFormat);
    if (type->pUnk) type->pUnk->Release();
    CoTaskMemFree(type);
}

// Assumes the type carries a VIDEOINFOHEADER format block, which every type these checks read is
// expected to have.
VIDEOINFOHEADER* InfoOf(AM_MEDIA_TYPE* type) { return (VIDEOINFOHEADER*)type->pbFormat; }

// Collects the sample times of the frames the grabber sees until it has enough.
class TimeCollector final : public ISampleGrabberCB {
public:
    // A manual-reset event stays signalled after the tenth sample until CheckStreaming resets it
    // for the second run.
    explicit TimeCollector(size_t wanted) : wanted_(wanted), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        InitializeCriticalSection(&lock_);
    }
    ~TimeCollector() {
        CloseHandle(done_);
        DeleteCriticalSection(&lock_);
    }
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The collector lives on CheckStreaming's stack, so no count is kept. The grabber's callback
    // is cleared before that function returns.
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    // Runs on the streaming thread. It records the start time and data length of up to wanted_
    // samples, then signals done_. The lock is needed because CheckStreaming clears the vectors
    // between runs.
    STDMETHOD(SampleCB)(double, IMediaSample* sample) override {
        REFERENCE_TIME start = 0, stop = 0;
        EnterCriticalSection(&lock_);
        if (starts_.size() < wanted_ && SUCCEEDED(sample->GetTime(&start, &stop))) {
            starts_.push_back(start);
            lengths_.push_back(sample->GetActualDataLength());
        }
        if (starts_.size() >= wanted_) SetEvent(done_);
        LeaveCriticalSection(&lock_);
        return S_OK;
    }
    // Never called here, because SetCallback selects SampleCB with 0.
    STDMETHOD(BufferCB)(double, BYTE*, LONG) override { return S_OK; }

    const size_t wanted_;
    HANDLE done_;
    CRITICAL_SECTION lock_;
    std::vector<REFERENCE_TIME> starts_;
    std::vector<long> lengths_;
};

// Reads the pin's category through IKsPropertySet. A buffer 4 bytes long, smaller than a GUID,
// must get E_UNEXPECTED instead of a partial copy.
void CheckPin(IPin* pin) {
    IKsPropertySet* properties = nullptr;
    GUID category = GUID_NULL;
    DWORD returned = 0;
    Check(SUCCEEDED(pin->QueryInterface(IID_IKsPropertySet, (void**)&properties)), "IKsPropertySet on the pin");
    if (!properties) return;
    Check(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                          &returned) == S_OK &&
              returned == sizeof(GUID) && category == PIN_CATEGORY_CAPTURE,
          "the pin's category is PIN_CATEGORY_CAPTURE");
    Check(
        properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 4, &returned) == E_UNEXPECTED,
        "a short buffer for the category is refused");
    properties->Release();
}

void CheckCapabilities(IAMStreamConfig* config) {
    int count = 0, size = 0;
    // Expects eight capabilities, each described by a VIDEO_STREAM_CONFIG_CAPS.
    Check(config->GetNumberOfCapabilities(&count, &size) == S_OK && count == 8 &&
              size == (int)sizeof(VIDEO_STREAM_CONFIG_CAPS),
          "eight capabilities of VIDEO_STREAM_CONFIG_CAPS");
    for (int i = 0; i < count; ++i) {
        AM_MEDIA_TYPE* type = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps;
        // A failed index gets no FreeType, because the type pointer may be null.
        if (config->GetStreamCaps(i, &type, (BYTE*)&caps) != S_OK || !type) {
            Check(false, "GetStreamCaps within the count");
            continue;
        }
        const BITMAPINFOHEADER& bmi = InfoOf(type)->bmiHeader;
        bool rgb = type->subtype == MEDIASUBTYPE_RGB24 && bmi.biBitCount == 24 && bmi.biCompression == BI_RGB;
        bool yuy2 = type->subtype == MEDIASUBTYPE_YUY2 && bmi.biBitCount == 16;
        Check(rgb || yuy2, "each capability is RGB24 or YUY2");
        // Width times height times bits over 8. For example, YUY2 at 640x480 is 640 * 480 * 16 / 8
        // = 614400 bytes, and RGB24 is 921600.
        Check(bmi.biSizeImage == (DWORD)(bmi.biWidth * bmi.biHeight * bmi.biBitCount / 8),
              "a capability's image size is its frame's");
        // Intervals are in 100 ns units: 166666 is the 60 fps limit, and 100000000 is ten seconds
        // per frame.
        Check(caps.InputSize.cx == bmi.biWidth && caps.InputSize.cy == bmi.biHeight &&
                  caps.MinFrameInterval == 166666 && caps.MaxFrameInterval == 100000000,
              "a capability's size and frame intervals");
        FreeType(type);
    }
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    // Asking one past the last index must give S_FALSE and no type, while a negative index is an
    // invalid argument.
    Check(config->GetStreamCaps(count, &type, (BYTE*)&caps) == S_FALSE && !type, "no capability past the last");
    Check(config->GetStreamCaps(-1, &type, (BYTE*)&caps) == E_INVALIDARG, "no capability before the first");
}

// Frame sizes and rates it does not offer are refused; RGB24 640x480 at 15 fps is taken.
void CheckSetFormat(IAMStreamConfig* config) {
    AM_MEDIA_TYPE* type = nullptr;
    if (config->GetFormat(&type) != S_OK || !type) {
        Check(false, "GetFormat");
        return;
    }
    VIDEOINFOHEADER* info = InfoOf(type);
    // 333333 units of 100 ns is one thirtieth of a second.
    Check(type->subtype == MEDIASUBTYPE_RGB24 && info->bmiHeader.biWidth == 640 && info->bmiHeader.biHeight == 480 &&
              info->AvgTimePerFrame == 333333,
          "RGB24 640x480 at 30 fps first");
    // 642 is not among the offered widths, so SetFormat must fail.
    info->bmiHeader.biWidth = 642;
    Check(FAILED(config->SetFormat(type)), "a size it does not offer is refused");
    info->bmiHeader.biWidth = 640;
    // 100000 units is 100 fps, faster than the 166666 minimum interval allows.
    info->AvgTimePerFrame = 100000;
    Check(FAILED(config->SetFormat(type)), "a rate above 60 fps is refused");
    // 666666 units is one fifteenth of a second. This format stays set, and CheckStreaming expects
    // frames at this spacing.
    info->AvgTimePerFrame = 666666;
    Check(config->SetFormat(type) == S_OK, "15 fps is taken");
    FreeType(type);
    // GetFormat allocates a new type, which is why the old one was freed on the line before.
    Check(config->GetFormat(&type) == S_OK && InfoOf(type)->AvgTimePerFrame == 666666, "GetFormat reports 15 fps");
    if (type) FreeType(type);
}

// The page an object lists, made through COM as Wine's property frame makes it, with the title it shows.
void CheckPages(IUnknown* object, const wchar_t* title) {
    // Expects exactly one page, created through COM from this module's class factory as a property
    // frame would create it, titled and with a nonzero size. SetObjects(0, nullptr) detaches the
    // page before it is released.
    ISpecifyPropertyPages* specify = nullptr;
    CAUUID pages = {};
    if (FAILED(object->QueryInterface(IID_ISpecifyPropertyPages, (void**)&specify)) ||
        specify->GetPages(&pages) != S_OK || pages.cElems != 1) {
        Check(false, "one property page listed");
        if (specify) specify->Release();
        return;
    }
    IPropertyPage* page = nullptr;
    PROPPAGEINFO info = {};
    info.cb = sizeof info;
    Check(
        SUCCEEDED(CoCreateInstance(pages.pElems[0], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, (void**)&page)) &&
            page->SetObjects(1, &object) == S_OK && page->GetPageInfo(&info) == S_OK && info.pszTitle &&
            lstrcmpW(info.pszTitle, title) == 0 && info.size.cx > 0 && info.size.cy > 0,
        "the listed page is made by the module and named");
    // The title is allocated by the page and freed by the caller.
    if (info.pszTitle) CoTaskMemFree(info.pszTitle);
    if (page) {
        page->SetObjects(0, nullptr);
        page->Release();
    }
    CoTaskMemFree(pages.pElems);
    specify->Release();
}

// The picture's controls, stream control on the pin, and the property pages listed.
void CheckOtherInterfaces(IBaseFilter* camera, IPin* pin) {
    IAMVideoProcAmp* amp = nullptr;
    Check(SUCCEEDED(camera->QueryInterface(IID_IAMVideoProcAmp, (void**)&amp)), "IAMVideoProcAmp on the filter");
    if (amp) {
        long min = 0, max = 0, step = 0, defaultValue = 0, flags = 0, value = 0;
        // Brightness must offer a real range under manual control. Its maximum must read back
        // after Set, and one past the maximum must be refused.
        Check(amp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &defaultValue, &flags) == S_OK && min < max &&
                  flags == VideoProcAmp_Flags_Manual,
              "a brightness range");
        Check(amp->Set(VideoProcAmp_Brightness, max, VideoProcAmp_Flags_Manual) == S_OK &&
                  amp->Get(VideoProcAmp_Brightness, &value, &flags) == S_OK && value == max,
              "the brightness set is the brightness read");
        Check(FAILED(amp->Set(VideoProcAmp_Brightness, max + 1, VideoProcAmp_Flags_Manual)),
              "a brightness past the range is refused");
        // Gamma is not among the camera's properties.
        Check(amp->Get(VideoProcAmp_Gamma, &value, &flags) == E_PROP_ID_UNSUPPORTED, "no gamma");
        // Restores the default brightness so that later streaming runs with it.
        amp->Set(VideoProcAmp_Brightness, defaultValue, VideoProcAmp_Flags_Manual);
        amp->Release();
    }
    IAMStreamControl* control = nullptr;
    Check(SUCCEEDED(pin->QueryInterface(IID_IAMStreamControl, (void**)&control)), "IAMStreamControl on the pin");
    if (control) {
        REFERENCE_TIME start = 10, stop = 20;
        AM_STREAM_INFO info = {};
        // The start and stop times and cookies set must all read back, with both the start and the
        // stop flagged as defined.
        Check(control->StartAt(&start, 3) == S_OK && control->StopAt(&stop, FALSE, 4) == S_OK &&
                  control->GetInfo(&info) == S_OK && info.tStart == 10 && info.tStop == 20 && info.dwStartCookie == 3 &&
                  info.dwStopCookie == 4 &&
                  (info.dwFlags & (AM_STREAM_INFO_START_DEFINED | AM_STREAM_INFO_STOP_DEFINED)) ==
                      (AM_STREAM_INFO_START_DEFINED | AM_STREAM_INFO_STOP_DEFINED),
              "the stream control set is the stream control read");
        control->StartAt(nullptr, 0);
        control->StopAt(nullptr, FALSE, 0);
        control->Release();
    }
    IAMFilterMiscFlags* misc = nullptr;
    // The filter must declare itself a source.
    Check(SUCCEEDED(camera->QueryInterface(IID_IAMFilterMiscFlags, (void**)&misc)) && misc &&
              misc->GetMiscFlags() == AM_FILTER_MISC_FLAGS_IS_SOURCE,
          "a source by its flags");
    if (misc) misc->Release();
    // The filter lists the Video Proc Amp page, and its pin lists the Stream Format page.
    CheckPages(camera, L"Video Proc Amp");
    CheckPages(pin, L"Stream Format");
}

// The camera in Wine's graph through a Sample Grabber into a Null Renderer, at the rate set.
void CheckStreaming(IBaseFilter* camera) {
    IGraphBuilder* graph = nullptr;
    ICaptureGraphBuilder2* builder = nullptr;
    IBaseFilter* grabberFilter = nullptr;
    IBaseFilter* sink = nullptr;
    ISampleGrabber* grabber = nullptr;
    IMediaControl* control = nullptr;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&graph);
    CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                     (void**)&builder);
    CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&grabberFilter);
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&sink);
    // Every creation is checked here at once. Without any one of the four, nothing streams.
    if (!graph || !builder || !grabberFilter || !sink) {
        Check(false, "Wine's graph, builder, Sample Grabber and Null Renderer");
        return;
    }
    grabberFilter->QueryInterface(IID_ISampleGrabber, (void**)&grabber);
    AM_MEDIA_TYPE wanted = {};
    wanted.majortype = MEDIATYPE_Video;
    // The grabber accepts only RGB24 video, so the camera connects with the RGB24 640x480 format
    // at 15 fps that CheckSetFormat set.
    wanted.subtype = MEDIASUBTYPE_RGB24;
    grabber->SetMediaType(&wanted);
    TimeCollector times(10);
    // The 0 selects SampleCB, which receives the sample with its times.
    grabber->SetCallback(&times, 0);
    builder->SetFiltergraph(graph);
    graph->AddFilter(camera, L"Camera");
    graph->AddFilter(grabberFilter, L"Grabber");
    graph->AddFilter(sink, L"Sink");
    // Connects the camera's capture pin through the grabber to the Null Renderer.
    HRESULT hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, grabberFilter, sink);
    Check(hr == S_OK, "the capture stream renders through the grabber");
    graph->QueryInterface(IID_IMediaControl, (void**)&control);
    if (hr == S_OK && control) {
        control->Run();
        Check(WaitForSingleObject(times.done_, 30000) == WAIT_OBJECT_0, "ten frames within 30 seconds");
        // Paused and run again, it streams again.
        control->Pause();
        // Cleared under the lock SampleCB takes, since samples can still be delivered while the
        // graph pauses.
        EnterCriticalSection(&times.lock_);
        times.starts_.clear();
        times.lengths_.clear();
        ResetEvent(times.done_);
        LeaveCriticalSection(&times.lock_);
        control->Run();
        Check(WaitForSingleObject(times.done_, 30000) == WAIT_OBJECT_0, "ten frames within 30 seconds after a pause");
        control->Stop();
        // Only the second run's samples are checked. Each start must be exactly 666666 after the
        // one before, so ten samples span 9 * 666666 = 5999994 units.
        bool spaced = times.starts_.size() == times.wanted_;
        for (size_t i = 1; i < times.starts_.size(); ++i)
            spaced = spaced && times.starts_[i] - times.starts_[i - 1] == 666666;
        Check(spaced, "frames one fifteenth of a second apart");
        bool whole = !times.lengths_.empty();
        // 640 * 480 * 3 = 921600 bytes per frame.
        for (long length : times.lengths_) whole = whole && length == 640 * 480 * 3;
        Check(whole, "each frame a whole RGB24 640x480 picture");
    }
    if (control) control->Release();
    // The callback is removed before the collector goes out of scope.
    grabber->SetCallback(nullptr, 0);
    grabber->Release();
    // The graph drops its reference to the camera here, and wmain releases its own afterwards.
    graph->RemoveFilter(camera);
    sink->Release();
    grabberFilter->Release();
    builder->Release();
    graph->Release();
}

}  // namespace

int wmain() {
    // The multithreaded apartment applies to this thread for every check that follows.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IBaseFilter* camera = FindCamera();
    Check(camera != nullptr, "\"KRV-M482CAM\" in the video input category, bound to a filter");
    if (camera) {
        IEnumPins* pins = nullptr;
        IPin* pin = nullptr;
        IPin* second = nullptr;
        PIN_DIRECTION direction = PINDIR_INPUT;
        camera->EnumPins(&pins);
        // A second Next returning S_FALSE shows there is no other pin.
        Check(pins && pins->Next(1, &pin, nullptr) == S_OK && pins->Next(1, &second, nullptr) == S_FALSE, "one pin");
        if (pins) pins->Release();
        if (pin) {
            Check(pin->QueryDirection(&direction) == S_OK && direction == PINDIR_OUTPUT, "an output pin");
            CheckPin(pin);
            // Runs before the stream configuration checks. CheckSetFormat must run before
            // CheckStreaming, which relies on the 15 fps format it leaves set.
            CheckOtherInterfaces(camera, pin);
            IAMStreamConfig* config = nullptr;
            Check(SUCCEEDED(pin->QueryInterface(IID_IAMStreamConfig, (void**)&config)), "IAMStreamConfig on the pin");
            if (config) {
                CheckCapabilities(config);
                CheckSetFormat(config);
                config->Release();
            }
            pin->Release();
        }
        CheckStreaming(camera);
        camera->Release();
    }
    CoUninitialize();
    // "passed" is printed only when there are no failures. The failure count is the exit code.
    if (g_failures == 0) printf("passed\n");
    return g_failures;
}
