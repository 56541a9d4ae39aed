/*
 * A DirectShow source filter with one output pin that shows the virtual camera, draws test-pattern
 * frames on its own thread and pushes them to the downstream input pin. The pin negotiates a media
 * type and an allocator with downstream while the filter is stopped. Pause commits the allocator,
 * Run starts the streaming thread, and Stop ends it and decommits. Two locks share the state: the
 * filter's lock_ guards the connection, the filter state and the thread handles, and the pin's
 * formatLock_ guards the current frame and duration, which the thread reads before each frame.
 * Filters and enumerators are counted in g_liveObjects through CountCameraObject.
 */
#include "camera_filter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "devices/stream_capability.h"
#include "devices/virtual_camera_formats.h"
#include "log.h"
#include "media/frame_format.h"
#include "media/test_pattern.h"
#include "platform_guids.h"

namespace tarnelo {
namespace {

constexpr const char* kLog = "vcam";
// Used as the pin's name in QueryPinInfo and as its id in QueryId and FindPin.
constexpr WCHAR kPinName[] = L"Capture";
// Frames a late consumer still gets, late, before the camera skips ahead (a driver's queue of buffers).
constexpr int64_t kQueuedFrames = 4;

// Filters and enumerators now alive. It changes only through the Interlocked calls in
// CountCameraObject and is read by LiveCameraObjects.
LONG g_liveObjects = 0;

// The formats this build draws: the virtual camera's without MJPEG (no JPEG encoder here), RGB24 first.
// A graph that puts a Smart Tee after the camera connects it in the camera's first type; Wine's has no
// YUY2 decompressor to turn that into the RGB24 a Sample Grabber asks for.
std::vector<FrameFormat> OfferedFrames() {
    std::vector<FrameFormat> frames;
    // The outer loop puts every RGB24 capability before every YUY2 one, each group in capability
    // order. A capability with any other pixel format matches neither pass and is left out.
    for (PixelFormat pixels : {PixelFormat::Rgb24, PixelFormat::Yuy2})
        for (int i = 0; i < virtual_camera::kCapabilities; ++i) {
            FrameFormat f = virtual_camera::CapabilityFrame(i);
            if (f.pixels == pixels) frames.push_back(f);
        }
    return frames;
}

// Row order and frame rate are ignored, so two frames that differ only in bottomUp or duration
// count as the same frame.
bool SameFrame(const FrameFormat& a, const FrameFormat& b) {
    return a.pixels == b.pixels && a.width == b.width && a.height == b.height;
}

// Frees only what the type owns and keeps its GUIDs. Because the pointers are nulled, calling it
// again on the same type frees nothing twice.
void FreeTypeBlock(AM_MEDIA_TYPE& type) {
    if (type.pbFormat) CoTaskMemFree(type.pbFormat);
    if (type.pUnk) type.pUnk->Release();
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    type.pUnk = nullptr;
}

// Copies the struct as it is, then gives the copy its own format block and its own reference on
// pUnk. If the allocation fails, the copy holds neither, so the caller has nothing to free.
HRESULT CopyType(const AM_MEDIA_TYPE& from, AM_MEDIA_TYPE* to) {
    *to = from;
    to->pbFormat = nullptr;
    if (from.cbFormat) {
        to->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
        if (!to->pbFormat) {
            to->cbFormat = 0;
            to->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(to->pbFormat, from.pbFormat, from.cbFormat);
    }
    if (to->pUnk) to->pUnk->AddRef();
    return S_OK;
}

// The struct itself is also allocated with CoTaskMemAlloc, for callers that free it that way. Null
// comes back if either allocation fails, and the struct is freed in that case.
AM_MEDIA_TYPE* HandOutType(const AM_MEDIA_TYPE& from) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type) return nullptr;
    if (FAILED(CopyType(from, type))) {
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

// The type of a frame at a frame duration; its block is the caller's to free.
AM_MEDIA_TYPE VideoType(const FrameFormat& f, REFERENCE_TIME duration) {
    // If the block cannot be allocated, the type comes back with a null pbFormat, and each caller
    // checks for that.
    AM_MEDIA_TYPE type{};
    auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!info) return type;
    std::memset(info, 0, sizeof *info);
    const DWORD bytes = static_cast<DWORD>(FrameSize(f));
    info->AvgTimePerFrame = duration;
    // Bits per frame times frames per second, since duration is in 100 ns units. For example,
    // 921600 bytes at a duration of 333333 gives 7372800 × 30.00003, about 221184221.
    info->dwBitRate = static_cast<DWORD>(static_cast<double>(bytes) * 8 * 1e7 / static_cast<double>(duration));
    BITMAPINFOHEADER& bmi = info->bmiHeader;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = f.width;
    // A negative height marks a top-down RGB24 bitmap. YUY2 always gets a positive height.
    bmi.biHeight = f.pixels == PixelFormat::Rgb24 && !f.bottomUp ? -f.height : f.height;
    bmi.biPlanes = 1;
    bmi.biBitCount = f.pixels == PixelFormat::Rgb24 ? 24 : 16;
    // YUY2 has no BI_ constant, so its FOURCC stands as the compression.
    bmi.biCompression = f.pixels == PixelFormat::Rgb24 ? BI_RGB : MAKEFOURCC('Y', 'U', 'Y', '2');
    bmi.biSizeImage = bytes;
    type.majortype = MEDIATYPE_Video;
    type.subtype = SubtypeOfPixelFormat(f.pixels);
    type.bFixedSizeSamples = TRUE;
    type.bTemporalCompression = FALSE;
    type.lSampleSize = bytes;
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = sizeof(VIDEOINFOHEADER);
    type.pbFormat = reinterpret_cast<BYTE*>(info);
    return type;
}

// The frame and duration of a video type; false for one that is not.
bool ReadVideoType(const AM_MEDIA_TYPE& type, FrameFormat* frame, REFERENCE_TIME* duration) {
    // These checks come before the cast below, so a short or missing block is never read as a
    // VIDEOINFOHEADER.
    if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo || !type.pbFormat ||
        type.cbFormat < sizeof(VIDEOINFOHEADER))
        return false;
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    FrameFormat f = FrameFormatOf(type.subtype, info->bmiHeader.biWidth, info->bmiHeader.biHeight);
    // The frame is kept only if IsValidFrameFormat accepts what FrameFormatOf built from the
    // subtype and size.
    if (!IsValidFrameFormat(f)) return false;
    *frame = f;
    *duration = info->AvgTimePerFrame;
    return true;
}

// Scoped critical section. It cannot be copied, so each Lock leaves its section exactly once.
class Lock {
public:
    explicit Lock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~Lock() { LeaveCriticalSection(&section_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CRITICAL_SECTION& section_;
};

class CameraFilter;

// The filter's only pin. It negotiates the connection, lets clients choose a format through
// IAMStreamConfig and reports its category through IKsPropertySet. Its reference count is the
// filter's.
class CameraPin final : public IPin, public IAMStreamConfig, public IKsPropertySet {
public:
    explicit CameraPin(CameraFilter& filter);
    ~CameraPin();

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(Connect)(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    // An output pin never receives a connection, and stream-end and flush calls are meant for
    // input pins, so they fail.
    STDMETHOD(ReceiveConnection)(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHOD(Disconnect)() override;
    STDMETHOD(ConnectedTo)(IPin** pin) override;
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* type) override;
    STDMETHOD(QueryPinInfo)(PIN_INFO* info) override;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* direction) override;
    STDMETHOD(QueryId)(LPWSTR* id) override;
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* type) override;
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** types) override;
    STDMETHOD(QueryInternalConnections)(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(EndOfStream)() override { return E_UNEXPECTED; }
    STDMETHOD(BeginFlush)() override { return E_UNEXPECTED; }
    STDMETHOD(EndFlush)() override { return E_UNEXPECTED; }
    // Segments are accepted and ignored.
    STDMETHOD(NewSegment)(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    STDMETHOD(SetFormat)(AM_MEDIA_TYPE* type) override;
    STDMETHOD(GetFormat)(AM_MEDIA_TYPE** type) override;
    STDMETHOD(GetNumberOfCapabilities)(int* count, int* size) override;
    STDMETHOD(GetStreamCaps)(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

    // Nothing can be set. Only the pin category can be read.
    STDMETHOD(Set)(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Get)(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) override;
    STDMETHOD(QuerySupported)(REFGUID set, DWORD id, DWORD* support) override;

    // Filter's lock held: the types it offers now, the current first.
    std::vector<FrameFormat> TypesInOrder() const;
    // Filter's lock held.
    HRESULT CheckType(const AM_MEDIA_TYPE& type, FrameFormat* frame, REFERENCE_TIME* duration) const;
    // peer_ is non-null exactly while a connection stands.
    bool connected() const { return peer_ != nullptr; }
    IMemAllocator* allocator() const { return allocator_; }
    IMemInputPin* input() const { return input_; }
    // Any thread.
    void Current(FrameFormat* frame, REFERENCE_TIME* duration) const;

private:
    HRESULT TryConnect(IPin* receiver, const AM_MEDIA_TYPE& type);
    HRESULT DecideAllocator(IMemInputPin* input, const FrameFormat& frame);

    CameraFilter& filter_;
    // Fixed at construction. frame_ starts as its first entry, so the list must not be empty.
    const std::vector<FrameFormat> offered_;
    // Filter's lock: the connection.
    IPin* peer_ = nullptr;
    IMemInputPin* input_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
    // A deep copy of the connected type. It is freed in Disconnect and in the destructor.
    AM_MEDIA_TYPE type_{};
    // formatLock_: what the camera streams; after SetFormat it offers that frame alone.
    mutable CRITICAL_SECTION formatLock_;
    FrameFormat frame_;
    REFERENCE_TIME duration_ = virtual_camera::kDefaultFrameDuration;
    // While true, TypesInOrder and CheckType allow only frame_.
    bool formatSet_ = false;
};

// The source filter that owns the pin and the streaming thread.
class CameraFilter final : public IBaseFilter, public IAMFilterMiscFlags {
public:
    CameraFilter();

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&references_); }
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(GetClassID)(CLSID* id) override;
    STDMETHOD(Stop)() override;
    STDMETHOD(Pause)() override;
    STDMETHOD(Run)(REFERENCE_TIME start) override;
    STDMETHOD(GetState)(DWORD, FILTER_STATE* state) override;
    STDMETHOD(SetSyncSource)(IReferenceClock* clock) override;
    STDMETHOD(GetSyncSource)(IReferenceClock** clock) override;
    STDMETHOD(EnumPins)(IEnumPins** pins) override;
    STDMETHOD(FindPin)(LPCWSTR id, IPin** pin) override;
    STDMETHOD(QueryFilterInfo)(FILTER_INFO* info) override;
    STDMETHOD(JoinFilterGraph)(IFilterGraph* graph, LPCWSTR name) override;
    STDMETHOD(QueryVendorInfo)(LPWSTR* info) override;

    // Marks the filter as a source, which a graph uses to find its sources.
    STDMETHOD_(ULONG, GetMiscFlags)() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

    CRITICAL_SECTION& lock() { return lock_; }
    FILTER_STATE state() const { return state_; }
    IFilterGraph* graph() const { return graph_; }

private:
    // Private: only Release deletes the filter, once the count reaches zero.
    ~CameraFilter();
    static DWORD WINAPI StreamThread(void* self);
    void Stream();
    // Lock held.
    void StartStreaming();
    // Ends the thread, letting go of one that waits for a buffer.
    void StopStreaming();
    // Waits for the thread to end.
    void JoinStreaming();
    // Streaming thread: now on the system's clock, in 100 ns units.
    int64_t Now() const;
    void Notify(long code, LONG_PTR param);

    // Starts at 1 for the creator. CreateCameraFilter drops that reference once its QueryInterface
    // has added one.
    LONG references_ = 1;
    CRITICAL_SECTION lock_;
    CameraPin pin_;
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;  // not held: the graph holds the filter
    WCHAR name_[MAX_FILTER_NAME] = {};
    // The start time given to the latest Run. The thread uses it to derive the first sample's
    // stream time.
    REFERENCE_TIME start_ = 0;
    // A manual-reset event that tells the thread to end. It is created together with thread_, and
    // both are closed together.
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
    // Used only on the streaming thread.
    TestPattern pattern_;
    // Counter frequency read once in the constructor, which Now uses to convert ticks.
    LARGE_INTEGER ticksPerSecond_{};
};

// The one pin, or a snapshot of the pin's media types.
class PinEnumerator final : public IEnumPins {
public:
    // The reference on the pin is a reference on the filter, so the filter outlives every
    // enumerator.
    PinEnumerator(IPin* pin, ULONG position) : pin_(pin), position_(position) {
        pin_->AddRef();
        CountCameraObject(true);
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = riid == IID_IUnknown || riid == IID_IEnumPins ? static_cast<IEnumPins*>(this) : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&references_); }
    STDMETHOD_(ULONG, Release)() override {
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }
    STDMETHOD(Next)(ULONG count, IPin** pins, ULONG* fetched) override {
        // fetched may be null only when a single pin is asked for.
        if (!pins || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        // position_ is 0 before the one pin and 1 after it.
        if (count > 0 && position_ == 0) {
            pins[n++] = pin_;
            pin_->AddRef();
            position_ = 1;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHOD(Skip)(ULONG count) override {
        // left is 1 or 0. For example, Skip(2) at position 0 moves to 1 and returns S_FALSE,
        // because only one pin could be skipped.
        const ULONG left = 1 - position_;
        position_ = count >= left ? 1 : position_;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHOD(Reset)() override {
        position_ = 0;
        return S_OK;
    }
    STDMETHOD(Clone)(IEnumPins** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) PinEnumerator(pin_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~PinEnumerator() {
        pin_->Release();
        CountCameraObject(false);
    }
    LONG references_ = 1;
    IPin* pin_;
    ULONG position_;
};

// Enumerates a copy of the frames and duration taken when it was made. A later SetFormat does not
// change what it hands out.
class TypeEnumerator final : public IEnumMediaTypes {
public:
    TypeEnumerator(std::vector<FrameFormat> frames, REFERENCE_TIME duration, ULONG position)
        : frames_(std::move(frames)), duration_(duration), position_(position) {
        CountCameraObject(true);
    }

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = riid == IID_IUnknown || riid == IID_IEnumMediaTypes ? static_cast<IEnumMediaTypes*>(this) : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&references_); }
    STDMETHOD_(ULONG, Release)() override {
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return left;
    }
    STDMETHOD(Next)(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        if (!types || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < frames_.size()) {
            // Each type is built, copied into a block the caller frees, and the temporary is
            // freed. A failed allocation stops early, so fetched is less than count and the result
            // is S_FALSE.
            AM_MEDIA_TYPE t = VideoType(frames_[position_], duration_);
            types[n] = t.pbFormat ? HandOutType(t) : nullptr;
            FreeTypeBlock(t);
            if (!types[n]) break;
            ++n, ++position_;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHOD(Skip)(ULONG count) override {
        // Skipping past the end parks at the end. For example, with 4 frames at position 3,
        // Skip(2) reaches 5, clamps to 4 and returns S_FALSE.
        position_ += count;
        if (position_ <= frames_.size()) return S_OK;
        position_ = static_cast<ULONG>(frames_.size());
        return S_FALSE;
    }
    STDMETHOD(Reset)() override {
        position_ = 0;
        return S_OK;
    }
    STDMETHOD(Clone)(IEnumMediaTypes** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) TypeEnumerator(frames_, duration_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~TypeEnumerator() { CountCameraObject(false); }
    LONG references_ = 1;
    std::vector<FrameFormat> frames_;
    REFERENCE_TIME duration_;
    ULONG position_;
};

// The pin.

CameraPin::CameraPin(CameraFilter& filter) : filter_(filter), offered_(OfferedFrames()), frame_(offered_.front()) {
    InitializeCriticalSection(&formatLock_);
}

// Releases what a connection still holds if the filter goes away while connected.
CameraPin::~CameraPin() {
    FreeTypeBlock(type_);
    if (allocator_) allocator_->Release();
    if (input_) input_->Release();
    if (peer_) peer_->Release();
    DeleteCriticalSection(&formatLock_);
}

HRESULT CameraPin::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin)
        *ppv = static_cast<IPin*>(this);
    else if (riid == IID_IAMStreamConfig)
        *ppv = static_cast<IAMStreamConfig*>(this);
    else if (riid == IID_IKsPropertySet)
        *ppv = static_cast<IKsPropertySet*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// The pin lives as long as its filter.
ULONG CameraPin::AddRef() { return filter_.AddRef(); }
ULONG CameraPin::Release() { return filter_.Release(); }

// The frame and duration are read as one pair, so the streaming thread never sees a frame from one
// SetFormat with the duration from another.
void CameraPin::Current(FrameFormat* frame, REFERENCE_TIME* duration) const {
    EnterCriticalSection(&formatLock_);
    *frame = frame_;
    *duration = duration_;
    LeaveCriticalSection(&formatLock_);
}

// The current frame comes first, then the offered frames that differ from it. After SetFormat,
// only the current frame is listed. For example, with YUY2 640x480 current and no SetFormat, the
// list is YUY2 640x480, then every RGB24 frame, then the other YUY2 frames.
std::vector<FrameFormat> CameraPin::TypesInOrder() const {
    FrameFormat current;
    REFERENCE_TIME duration;
    Current(&current, &duration);
    std::vector<FrameFormat> frames{current};
    EnterCriticalSection(&formatLock_);
    const bool alone = formatSet_;
    LeaveCriticalSection(&formatLock_);
    if (alone) return frames;
    for (const FrameFormat& f : offered_)
        if (!SameFrame(f, current)) frames.push_back(f);
    return frames;
}

HRESULT CameraPin::CheckType(const AM_MEDIA_TYPE& type, FrameFormat* frame, REFERENCE_TIME* duration) const {
    FrameFormat f;
    REFERENCE_TIME d = 0;
    if (!ReadVideoType(type, &f, &d)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Only bottom-up RGB24 is taken. A top-down RGB24 type is refused.
    if (f.pixels == PixelFormat::Rgb24 && !f.bottomUp) return VFW_E_TYPE_NOT_ACCEPTED;
    bool offered = false;
    // Offered means the same pixels and size as one of offered_, whatever the row order.
    for (const FrameFormat& o : offered_) offered = offered || SameFrame(o, f);
    if (!offered) return VFW_E_TYPE_NOT_ACCEPTED;
    FrameFormat current;
    REFERENCE_TIME currentDuration;
    Current(&current, &currentDuration);
    // For example, a type with AvgTimePerFrame 0 while the current duration is 333333 is taken at
    // 333333.
    if (d == 0) d = currentDuration;
    // The duration must lie within the virtual camera's range, ends included.
    if (d < virtual_camera::kMinFrameDuration || d > virtual_camera::kMaxFrameDuration) return VFW_E_TYPE_NOT_ACCEPTED;
    EnterCriticalSection(&formatLock_);
    const bool alone = formatSet_;
    LeaveCriticalSection(&formatLock_);
    // After SetFormat, only the frame that was set passes. Other offered frames are refused.
    if (alone && !SameFrame(f, current)) return VFW_E_TYPE_NOT_ACCEPTED;
    *frame = f;
    *duration = d;
    return S_OK;
}

HRESULT CameraPin::Connect(IPin* receiver, const AM_MEDIA_TYPE* wanted) {
    if (!receiver) return E_POINTER;
    // The filter's lock is held through the whole negotiation, including the calls into the
    // receiver.
    Lock lock(filter_.lock());
    if (peer_) return VFW_E_ALREADY_CONNECTED;
    // Types and allocators are settled only while stopped.
    if (filter_.state() != State_Stopped) return VFW_E_NOT_STOPPED;
    // A whole type is tried as it is; a partial one picks among ours.
    if (wanted && wanted->majortype != GUID_NULL && wanted->subtype != GUID_NULL && wanted->formattype != GUID_NULL &&
        wanted->pbFormat)
        return TryConnect(receiver, *wanted);
    FrameFormat current;
    REFERENCE_TIME duration;
    Current(&current, &duration);
    // Types are tried in TypesInOrder order, and the first one the receiver takes wins. A field
    // left as GUID_NULL in a partial type matches anything.
    for (const FrameFormat& f : TypesInOrder()) {
        AM_MEDIA_TYPE type = VideoType(f, duration);
        // A failed allocation ends the whole attempt rather than skipping to the next type.
        if (!type.pbFormat) return E_OUTOFMEMORY;
        bool fits = !wanted || ((wanted->majortype == GUID_NULL || wanted->majortype == type.majortype) &&
                                (wanted->subtype == GUID_NULL || wanted->subtype == type.subtype) &&
                                (wanted->formattype == GUID_NULL || wanted->formattype == type.formattype));
        HRESULT hr = fits ? TryConnect(receiver, type) : VFW_E_NO_ACCEPTABLE_TYPES;
        FreeTypeBlock(type);
        if (hr == S_OK) return S_OK;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

// The steps run in order: check the type, let the receiver take it, find its IMemInputPin, settle
// an allocator, then record the connection. A failure after ReceiveConnection disconnects the
// receiver, so neither side stays half connected.
HRESULT CameraPin::TryConnect(IPin* receiver, const AM_MEDIA_TYPE& type) {
    FrameFormat f;
    REFERENCE_TIME d;
    HRESULT hr = CheckType(type, &f, &d);
    if (hr != S_OK) return hr;
    hr = receiver->ReceiveConnection(this, &type);
    // A success code other than S_OK also counts as a refusal.
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    IMemInputPin* input = nullptr;
    hr = receiver->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
    if (SUCCEEDED(hr)) hr = DecideAllocator(input, f);
    if (FAILED(hr)) {
        TLOG_WARNING(kLog, "the receiving pin took the type but no allocator: 0x%08lx", static_cast<unsigned long>(hr));
        if (input) input->Release();
        receiver->Disconnect();
        return hr;
    }
    if (CopyType(type, &type_) != S_OK) {
        input->Release();
        receiver->Disconnect();
        return E_OUTOFMEMORY;
    }
    // peer_ takes its own reference, and input_ keeps the one from QueryInterface.
    peer_ = receiver;
    peer_->AddRef();
    input_ = input;
    // The streamed frame and duration become those of the connected type.
    EnterCriticalSection(&formatLock_);
    frame_ = f;
    duration_ = d;
    LeaveCriticalSection(&formatLock_);
    return S_OK;
}

// Starts from what downstream asks for and raises it to at least three buffers, each the size of a
// frame, aligned at least to 1. For example, a request for 1 buffer of 0 bytes becomes 3 buffers
// of FrameSize(frame).
HRESULT CameraPin::DecideAllocator(IMemInputPin* input, const FrameFormat& frame) {
    ALLOCATOR_PROPERTIES wanted{}, actual{};
    input->GetAllocatorRequirements(&wanted);
    wanted.cBuffers = std::max<long>(wanted.cBuffers, 3);
    wanted.cbBuffer = std::max<long>(wanted.cbBuffer, static_cast<long>(FrameSize(frame)));
    wanted.cbAlign = std::max<long>(wanted.cbAlign, 1);
    IMemAllocator* allocator = nullptr;
    // Downstream's own allocator is preferred. The standard memory allocator is created only when
    // downstream offers none.
    HRESULT hr = input->GetAllocator(&allocator);
    if (FAILED(hr) || !allocator)
        hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                              reinterpret_cast<void**>(&allocator));
    if (FAILED(hr)) return hr;
    hr = allocator->SetProperties(&wanted, &actual);
    // SetProperties may grant less than was asked. A buffer too small for one frame is refused.
    if (SUCCEEDED(hr) && actual.cbBuffer < static_cast<long>(FrameSize(frame))) hr = VFW_E_SIZENOTSET;
    // FALSE: the samples are not read-only, since the thread paints into them.
    if (SUCCEEDED(hr)) hr = input->NotifyAllocator(allocator, FALSE);
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    // Keeps the reference from GetAllocator or CoCreateInstance.
    allocator_ = allocator;
    return S_OK;
}

// Only while stopped, so the streaming thread is not using the allocator or the input pin. Returns
// S_FALSE if there is no connection.
HRESULT CameraPin::Disconnect() {
    Lock lock(filter_.lock());
    if (filter_.state() != State_Stopped) return VFW_E_NOT_STOPPED;
    if (!peer_) return S_FALSE;
    allocator_->Release();
    allocator_ = nullptr;
    input_->Release();
    input_ = nullptr;
    peer_->Release();
    peer_ = nullptr;
    FreeTypeBlock(type_);
    // Zeroed so the stale GUIDs of the old type do not remain.
    type_ = AM_MEDIA_TYPE{};
    return S_OK;
}

HRESULT CameraPin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    Lock lock(filter_.lock());
    *pin = peer_;
    if (!peer_) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
}

HRESULT CameraPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    Lock lock(filter_.lock());
    // The caller's type is zeroed, so it never holds pointers to free.
    if (!peer_) {
        *type = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyType(type_, type);
}

HRESULT CameraPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    // Carries a reference the caller releases.
    info->pFilter = &static_cast<IBaseFilter&>(filter_);
    info->pFilter->AddRef();
    info->dir = PINDIR_OUTPUT;
    // Cut to MAX_PIN_NAME characters.
    lstrcpynW(info->achName, kPinName, MAX_PIN_NAME);
    return S_OK;
}

HRESULT CameraPin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = PINDIR_OUTPUT;
    return S_OK;
}

HRESULT CameraPin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinName));
    if (!*id) return E_OUTOFMEMORY;
    // sizeof the array includes the terminating null.
    std::memcpy(*id, kPinName, sizeof kPinName);
    return S_OK;
}

HRESULT CameraPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    FrameFormat f;
    REFERENCE_TIME d;
    // Any refusal becomes S_FALSE, as QueryAccept reports a type it does not take.
    return CheckType(*type, &f, &d) == S_OK ? S_OK : S_FALSE;
}

HRESULT CameraPin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    FrameFormat current;
    REFERENCE_TIME duration;
    Current(&current, &duration);
    *types = new (std::nothrow) TypeEnumerator(TypesInOrder(), duration, 0);
    return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT CameraPin::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    Lock lock(filter_.lock());
    FrameFormat f;
    REFERENCE_TIME d;
    // Any of the formats it offers, even after an earlier SetFormat.
    EnterCriticalSection(&formatLock_);
    const bool alone = formatSet_;
    // formatSet_ is cleared just for this check, so that any offered frame passes, not only the
    // one set before. It is restored before anything else is decided.
    formatSet_ = false;
    LeaveCriticalSection(&formatLock_);
    HRESULT hr = CheckType(*type, &f, &d);
    EnterCriticalSection(&formatLock_);
    formatSet_ = alone;
    LeaveCriticalSection(&formatLock_);
    if (hr != S_OK) {
        TLOG_WARNING(kLog, "SetFormat refused a format it does not offer");
        return VFW_E_INVALIDMEDIATYPE;
    }
    FrameFormat current;
    REFERENCE_TIME currentDuration;
    Current(&current, &currentDuration);
    // A different frame on a live connection needs a new connection. The same frame, or no
    // connection at all, only updates the format.
    if (peer_ && !SameFrame(f, current)) {
        // A new size or pixel format on a live connection: the downstream pin must take it, stopped.
        if (filter_.state() != State_Stopped) return VFW_E_NOT_STOPPED;
        AM_MEDIA_TYPE wanted = VideoType(f, d);
        // Downstream is asked first, so a frame it would refuse leaves the connection as it was.
        hr = peer_->QueryAccept(&wanted) == S_OK ? S_OK : VFW_E_INVALIDMEDIATYPE;
        FreeTypeBlock(wanted);
        if (hr != S_OK) return hr;
        if (!filter_.graph()) return VFW_E_NOT_IN_GRAPH;
        EnterCriticalSection(&formatLock_);
        // The format is recorded before Reconnect, so the new negotiation, going through Connect
        // and TypesInOrder, offers this frame alone.
        frame_ = f, duration_ = d, formatSet_ = true;
        LeaveCriticalSection(&formatLock_);
        hr = filter_.graph()->Reconnect(this);
        if (FAILED(hr)) {
            EnterCriticalSection(&formatLock_);
            // The old frame, duration and formatSet_ are put back when reconnection fails.
            frame_ = current, duration_ = currentDuration, formatSet_ = alone;
            LeaveCriticalSection(&formatLock_);
            TLOG_ERROR(kLog, "reconnecting for the new format failed: 0x%08lx", static_cast<unsigned long>(hr));
        }
        return hr;
    }
    // A new duration takes effect with the next frame, even while running.
    EnterCriticalSection(&formatLock_);
    frame_ = f, duration_ = d, formatSet_ = true;
    LeaveCriticalSection(&formatLock_);
    return S_OK;
}

HRESULT CameraPin::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    FrameFormat f;
    REFERENCE_TIME d;
    Current(&f, &d);
    AM_MEDIA_TYPE t = VideoType(f, d);
    *type = t.pbFormat ? HandOutType(t) : nullptr;
    FreeTypeBlock(t);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CameraPin::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = static_cast<int>(offered_.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

// caps must have room for one VIDEO_STREAM_CONFIG_CAPS. An index past the list gives S_FALSE with
// a null type. The type carries the current duration, while the caps give the whole duration
// range.
HRESULT CameraPin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    *type = nullptr;
    if (index < 0) return E_INVALIDARG;
    if (index >= static_cast<int>(offered_.size())) return S_FALSE;
    FrameFormat current;
    REFERENCE_TIME duration;
    Current(&current, &duration);
    const FrameFormat& f = offered_[static_cast<size_t>(index)];
    const VIDEO_STREAM_CONFIG_CAPS c =
        DescribeStreamCapability(f.width, f.height, static_cast<DWORD>(FrameSize(f)), virtual_camera::kMinFrameDuration,
                                 virtual_camera::kMaxFrameDuration);
    std::memcpy(caps, &c, sizeof c);
    AM_MEDIA_TYPE t = VideoType(f, duration);
    *type = t.pbFormat ? HandOutType(t) : nullptr;
    FreeTypeBlock(t);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CameraPin::Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // A null data with returned set is a size query: it reports the size of a GUID and writes
    // nothing.
    if (!data && !returned) return E_POINTER;
    if (returned) *returned = sizeof(GUID);
    if (!data) return S_OK;
    if (size < sizeof(GUID)) return E_UNEXPECTED;
    *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
    return S_OK;
}

HRESULT CameraPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // The category can be read but not set.
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

// The filter.

CameraFilter::CameraFilter() : pin_(*this) {
    InitializeCriticalSection(&lock_);
    // Read once here. Now divides by this frequency.
    QueryPerformanceFrequency(&ticksPerSecond_);
    CountCameraObject(true);
}

CameraFilter::~CameraFilter() {
    {
        // The thread is ended under the lock, as JoinStreaming expects.
        Lock lock(lock_);
        StopStreaming();
    }
    if (clock_) clock_->Release();
    DeleteCriticalSection(&lock_);
    CountCameraObject(false);
}

HRESULT CameraFilter::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter)
        *ppv = static_cast<IBaseFilter*>(this);
    else if (riid == IID_IAMFilterMiscFlags)
        *ppv = static_cast<IAMFilterMiscFlags*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CameraFilter::Release() {
    LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
}

HRESULT CameraFilter::GetClassID(CLSID* id) {
    if (!id) return E_POINTER;
    *id = CLSID_TarneloVirtualCamera;
    return S_OK;
}

// The thread is ended first, and StopStreaming decommits the allocator. The allocator is
// decommitted here only when the filter was paused or running, matching the Commit in Pause.
HRESULT CameraFilter::Stop() {
    Lock lock(lock_);
    StopStreaming();
    if (state_ != State_Stopped && pin_.allocator()) pin_.allocator()->Decommit();
    state_ = State_Stopped;
    return S_OK;
}

// A live source: nothing to show while paused.
HRESULT CameraFilter::Pause() {
    Lock lock(lock_);
    // Commit happens only when leaving stopped, so Run after Pause does not commit twice.
    if (state_ == State_Stopped && pin_.allocator()) {
        HRESULT hr = pin_.allocator()->Commit();
        if (FAILED(hr)) return hr;
    }
    // Told, not waited for: its last frame may wait in a paused renderer until the graph runs or stops.
    if (thread_) SetEvent(stop_);
    state_ = State_Paused;
    // Tells the graph that a paused live source delivers no data.
    return VFW_S_CANT_CUE;
}

HRESULT CameraFilter::Run(REFERENCE_TIME start) {
    Lock lock(lock_);
    // From stopped, Run goes through Pause for the commit first. The critical section is
    // recursive, so Pause can take it again.
    if (state_ == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // Recorded on each Run. A thread started now measures its first timestamp from it.
    start_ = start;
    if (state_ != State_Running) {
        // The thread a pause told to end, let go now that downstream runs.
        JoinStreaming();
        // An unconnected filter still becomes Running, but no thread starts.
        if (pin_.connected()) StartStreaming();
    }
    state_ = State_Running;
    return S_OK;
}

HRESULT CameraFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    Lock lock(lock_);
    *state = state_;
    // The paused state is reported with VFW_S_CANT_CUE, like the result of Pause.
    return state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

HRESULT CameraFilter::SetSyncSource(IReferenceClock* clock) {
    Lock lock(lock_);
    // The new clock is AddRef'd before the old one is released, so setting the same clock again
    // cannot drop it to zero.
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT CameraFilter::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    Lock lock(lock_);
    *clock = clock_;
    if (clock_) clock_->AddRef();
    return S_OK;
}

HRESULT CameraFilter::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    *pins = new (std::nothrow) PinEnumerator(&pin_, 0);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

HRESULT CameraFilter::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    // Only the one pin's id is found.
    if (lstrcmpW(id, kPinName) != 0) return VFW_E_NOT_FOUND;
    *pin = &pin_;
    pin_.AddRef();
    return S_OK;
}

HRESULT CameraFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    Lock lock(lock_);
    lstrcpynW(info->achName, name_, MAX_FILTER_NAME);
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT CameraFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    Lock lock(lock_);
    // A null graph means the filter has left its graph.
    graph_ = graph;
    lstrcpynW(name_, name ? name : L"", MAX_FILTER_NAME);
    return S_OK;
}

HRESULT CameraFilter::QueryVendorInfo(LPWSTR* info) {
    if (!info) return E_POINTER;
    *info = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kCameraName));
    if (!*info) return E_OUTOFMEMORY;
    std::memcpy(*info, kCameraName, sizeof kCameraName);
    return S_OK;
}

void CameraFilter::StartStreaming() {
    // Manual reset, not signaled. Once set, it stays set for every wait in the thread.
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop_) return;
    thread_ = CreateThread(nullptr, 0, StreamThread, this, 0, nullptr);
    // Both handles exist, or neither does, so thread_ alone tells whether a thread runs.
    if (!thread_) {
        CloseHandle(stop_);
        stop_ = nullptr;
        TLOG_ERROR(kLog, "no streaming thread: error %lu", GetLastError());
    }
}

void CameraFilter::StopStreaming() {
    if (!thread_) return;
    // The stop is signaled before the decommit, so a thread woken from GetBuffer sees the stop.
    SetEvent(stop_);
    // A thread waiting for a buffer that downstream holds is let go by the decommit.
    if (pin_.allocator()) pin_.allocator()->Decommit();
    JoinStreaming();
}

void CameraFilter::JoinStreaming() {
    if (!thread_) return;
    SetEvent(stop_);
    // The caller must hold lock_. It is released while waiting because the thread's Notify takes
    // lock_. Filter state may change during the wait.
    LeaveCriticalSection(&lock_);
    WaitForSingleObject(thread_, INFINITE);
    EnterCriticalSection(&lock_);
    CloseHandle(thread_);
    CloseHandle(stop_);
    thread_ = stop_ = nullptr;
}

DWORD WINAPI CameraFilter::StreamThread(void* self) {
    // The thread joins the multithreaded apartment for its COM calls.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    static_cast<CameraFilter*>(self)->Stream();
    CoUninitialize();
    return 0;
}

int64_t CameraFilter::Now() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Converts counter ticks to 100 ns units. For example, at a frequency of 3000000, 3000000
    // ticks become 10000000.
    return static_cast<int64_t>(static_cast<double>(now.QuadPart) * 1e7 / static_cast<double>(ticksPerSecond_.QuadPart));
}

void CameraFilter::Notify(long code, LONG_PTR param) {
    IMediaEventSink* sink = nullptr;
    // Taken because graph_ changes under this lock in JoinFilterGraph.
    Lock lock(lock_);
    if (graph_ && SUCCEEDED(graph_->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
        sink->Notify(code, param, 0);
        sink->Release();
    }
}

void CameraFilter::Stream() {
    IMemAllocator* allocator;
    IMemInputPin* input;
    REFERENCE_TIME streamTime = 0;
    {
        Lock lock(lock_);
        allocator = pin_.allocator();
        input = pin_.input();
        // The thread keeps its own references for as long as it runs.
        allocator->AddRef();
        input->AddRef();
        // Stream time now, so that the first frame is not late by the time the graph took to start.
        REFERENCE_TIME now = 0;
        // Without a clock, or if GetTime fails, the stream time starts at 0. It never starts below
        // 0.
        if (clock_ && SUCCEEDED(clock_->GetTime(&now))) streamTime = std::max<REFERENCE_TIME>(0, now - start_);
    }
    // due is on the counter's clock and streamTime on the stream's clock. Both advance by one
    // duration per frame.
    int64_t due = Now();
    int64_t frame = 0;
    bool first = true;
    for (;;) {
        FrameFormat format;
        REFERENCE_TIME duration;
        // Re-read before each frame, so a new duration from SetFormat applies to the next frame.
        pin_.Current(&format, &duration);
        const int64_t wait = due - Now();
        // Waits until due, in milliseconds rounded up: a wait of 333333 becomes 34 ms. An overdue
        // frame only polls the stop event.
        if (WaitForSingleObject(stop_, wait > 0 ? static_cast<DWORD>((wait + 9999) / 10000) : 0) == WAIT_OBJECT_0)
            break;
        // Behind by more than the queue holds: the frames in between are lost, as a driver's would be.
        const int64_t late = Now() - due;
        // For example, with duration 333333 and 1500000 late, which is more than 1333332, 4 frames
        // are skipped. due moves by 1333332, and the frame is drawn 166668 late.
        if (late > kQueuedFrames * duration) {
            const int64_t skip = late / duration;
            due += skip * duration;
            streamTime += skip * duration;
            frame += skip;
        }
        IMediaSample* sample = nullptr;
        // Blocks until downstream frees a buffer. It fails once the allocator is decommitted,
        // which ends the thread.
        if (FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0)) || !sample) break;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // A return of 0 means nothing was drawn. The sample is then not sent, and hr stays E_FAIL.
        const size_t bytes = pattern_.Render(static_cast<uint64_t>(frame), format, data,
                                             static_cast<size_t>(std::max<long>(0, sample->GetSize())));
        HRESULT hr = E_FAIL;
        if (bytes > 0) {
            REFERENCE_TIME begin = streamTime, end = streamTime + duration;
            sample->SetActualDataLength(static_cast<long>(bytes));
            sample->SetTime(&begin, &end);
            sample->SetSyncPoint(TRUE);
            // Only the first sample after a start is marked as a discontinuity.
            sample->SetDiscontinuity(first ? TRUE : FALSE);
            hr = input->Receive(sample);
        }
        sample->Release();
        if (hr != S_OK) {
            // Downstream refused the stream (S_FALSE) or failed: no more frames until the next start.
            if (FAILED(hr) && WaitForSingleObject(stop_, 0) != WAIT_OBJECT_0) {
                TLOG_ERROR(kLog, "frame %lld not delivered: 0x%08lx", static_cast<long long>(frame),
                           static_cast<unsigned long>(hr));
                Notify(EC_ERRORABORT, hr);
            }
            break;
        }
        first = false;
        ++frame;
        due += duration;
        streamTime += duration;
    }
    allocator->Release();
    input->Release();
}

}  // namespace

// The filter starts with one reference, QueryInterface adds one, and Release drops the first. If
// QueryInterface fails, that Release deletes the filter.
HRESULT CreateCameraFilter(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    auto* filter = new (std::nothrow) CameraFilter();
    if (!filter) return E_OUTOFMEMORY;
    HRESULT hr = filter->QueryInterface(riid, ppv);
    filter->Release();
    return hr;
}

// Compare-exchange with 0 and 0 reads the count atomically without changing it.
LONG LiveCameraObjects() { return InterlockedCompareExchange(&g_liveObjects, 0, 0); }

void CountCameraObject(bool born) {
    if (born)
        InterlockedIncrement(&g_liveObjects);
    else
        InterlockedDecrement(&g_liveObjects);
}

}  // namespace tarnelo
