#include "test_filters.h"

#include <cstring>

namespace tarnelo::testing {

std::vector<std::u16string> FilterNames(IGraphBuilder* graph) {
    std::vector<std::u16string> names;
    ComPtr<IEnumFilters> e;
    graph->EnumFilters(e.put());
    ComPtr<IBaseFilter> f;
    while (e->Next(1, f.put(), nullptr) == S_OK) {
        FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        if (info.pGraph) info.pGraph->Release();
        names.emplace_back(info.achName);
    }
    return names;
}

MediaType VideoType(REFGUID subtype, LONG width, LONG height) {
    return MediaType::Video(subtype, width, height, 333333);
}

TestSource::TestSource(std::vector<MediaType> types, int frames, bool previewPin)
    : SourceFilter(CLSID_TestSource), types_(std::move(types)), frames_(frames) {
    capture_ = AddPin<Pin>(*this, u"Capture", PIN_CATEGORY_CAPTURE);
    if (previewPin) preview_ = AddPin<Pin>(*this, u"Preview", PIN_CATEGORY_PREVIEW);
}

int TestSource::produced() const {
    std::lock_guard lock(mutex_);
    return produced_;
}

HRESULT TestSource::ProduceNext() {
    int n;
    {
        std::lock_guard lock(mutex_);
        if (frames_ >= 0 && produced_ >= frames_) return S_FALSE;
        n = produced_++;
    }
    for (Pin* pin : {capture_, preview_}) {
        if (!pin || !pin->IsConnected()) continue;
        ComPtr<IMediaSample> sample;
        HRESULT hr = pin->GetDeliveryBuffer(sample.put());
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memset(data, n & 0xff, sample->GetSize());
        REFERENCE_TIME start = StreamTime(), stop = start + 1;
        sample->SetTime(&start, &stop);
        pin->Deliver(sample.get());
    }
    return S_OK;
}

HRESULT TestSource::Pin::CheckMediaType(const AM_MEDIA_TYPE& type) {
    for (const MediaType& t : owner_.types_)
        if (MediaTypeMatches(t.get(), type)) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

bool TestSource::Pin::GetMediaType(int index, MediaType* type) {
    if (index < 0 || static_cast<size_t>(index) >= owner_.types_.size()) return false;
    *type = owner_.types_[index];
    return true;
}

TestSink::TestSink(std::vector<GUID> subtypes) : SinkFilter(CLSID_TestSink), subtypes_(std::move(subtypes)) {}

HRESULT TestSink::CheckInputType(const AM_MEDIA_TYPE& type) {
    if (subtypes_.empty()) return S_OK;
    for (const GUID& s : subtypes_)
        if (type.subtype == s) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestSink::Render(IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::unique_lock lock(mutex_);
    inside_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !hold_; });
    inside_ = false;
    renderThreads_.insert(std::this_thread::get_id());
    firstBytes_.push_back(sample->GetActualDataLength() > 0 ? data[0] : 0);
    changed_.notify_all();
    return S_OK;
}

HRESULT TestSink::EndOfStream() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
    return S_OK;
}

void TestSink::WaitForEnd() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_; });
}

void TestSink::WaitForSamples(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return firstBytes_.size() >= n; });
}

std::vector<uint8_t> TestSink::firstBytes() const {
    std::lock_guard lock(mutex_);
    return firstBytes_;
}

std::set<std::thread::id> TestSink::renderThreads() const {
    std::lock_guard lock(mutex_);
    return renderThreads_;
}

size_t TestSink::received() const {
    std::lock_guard lock(mutex_);
    return firstBytes_.size();
}

void TestSink::HoldRender(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    changed_.notify_all();
}

void TestSink::WaitUntilInsideRender() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return inside_; });
}

HRESULT TestInvert::CheckInputType(const AM_MEDIA_TYPE& type) {
    return type.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool TestInvert::GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) {
    if (index != 0) return false;
    *type = MediaType(input);
    return true;
}

HRESULT TestInvert::Transform(IMediaSample* in, IMediaSample* out) {
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    long n = std::min(in->GetActualDataLength(), out->GetSize());
    for (long i = 0; i < n; ++i) dst[i] = static_cast<BYTE>(~src[i]);
    out->SetActualDataLength(n);
    return S_OK;
}

HRESULT TestConverter::CheckInputType(const AM_MEDIA_TYPE& type) {
    return type.subtype == from_ && MediaType(type).videoInfo() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool TestConverter::GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) {
    MediaType in(input);
    const VIDEOINFOHEADER* vih = in.videoInfo();
    if (index != 0 || !vih) return false;
    *type = MediaType::Video(to_, vih->bmiHeader.biWidth, vih->bmiHeader.biHeight, vih->AvgTimePerFrame);
    return true;
}

HRESULT TestConverter::Transform(IMediaSample* in, IMediaSample* out) {
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    std::memset(dst, src[0], out->GetSize());
    return S_OK;
}

}  // namespace tarnelo::testing
