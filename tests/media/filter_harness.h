// Harness for the filter tests: a source the test pushes samples through, a sink that keeps copies of what
// reaches it, and helpers to wire and run them without a graph.
#ifndef TARNELO_TESTS_MEDIA_FILTER_HARNESS_H
#define TARNELO_TESTS_MEDIA_FILTER_HARNESS_H

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "dshow/base/base_filter.h"
#include "dshow/base/base_output_pin.h"
#include "dshow/base/sink_filter.h"

namespace tarnelo::testing_media {

inline constexpr GUID CLSID_PushSource = {0x7e57f001, 0, 0, {9, 8, 7, 6, 5, 4, 3, 2}};
inline constexpr GUID CLSID_FrameCollector = {0x7e57f002, 0, 0, {9, 8, 7, 6, 5, 4, 3, 2}};

// One output pin offering exactly one type; the test thread pushes samples while the filter runs.
class PushSource final : public BaseFilter {
public:
    class Pin final : public BaseOutputPin {
    public:
        Pin(BaseFilter& filter, MediaType type, size_t bufferSize)
            : BaseOutputPin(filter, u"Out", PIN_CATEGORY_CAPTURE), type_(std::move(type)), bufferSize_(bufferSize) {}
        HRESULT CheckMediaType(const AM_MEDIA_TYPE& t) override {
            return MediaType(t) == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        bool GetMediaType(int index, MediaType* t) override {
            if (index != 0) return false;
            *t = type_;
            return true;
        }

    protected:
        void DecideBufferSize(ALLOCATOR_PROPERTIES* props) override {
            BaseOutputPin::DecideBufferSize(props);
            if (bufferSize_) props->cbBuffer = static_cast<long>(bufferSize_);
        }

    private:
        MediaType type_;
        size_t bufferSize_;
    };

    // bufferSize: 0 sizes buffers from the type.
    explicit PushSource(MediaType type, size_t bufferSize = 0) : BaseFilter(CLSID_PushSource) {
        pin_ = AddPin<Pin>(std::move(type), bufferSize);
    }
    Pin* pin() const { return pin_; }

    HRESULT Push(const uint8_t* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME duration) {
        ComPtr<IMediaSample> sample;
        HRESULT hr = pin_->GetDeliveryBuffer(sample.put());
        if (FAILED(hr)) return hr;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        if (static_cast<size_t>(sample->GetSize()) < size) return E_OUTOFMEMORY;
        std::memcpy(p, data, size);
        sample->SetActualDataLength(static_cast<long>(size));
        REFERENCE_TIME stop = start + duration;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        return pin_->Deliver(sample.get());
    }
    HRESULT Push(const std::vector<uint8_t>& data, REFERENCE_TIME start, REFERENCE_TIME duration) {
        return Push(data.data(), data.size(), start, duration);
    }

private:
    Pin* pin_;
};

// Accepts video (or the given major type); keeps a copy of every sample, up to `keep` of them.
class FrameCollector final : public SinkFilter {
public:
    struct Frame {
        std::vector<uint8_t> data;
        REFERENCE_TIME start = -1, stop = -1;
    };

    explicit FrameCollector(GUID majortype = MEDIATYPE_Video, size_t keep = 64)
        : SinkFilter(CLSID_FrameCollector), majortype_(majortype), keep_(keep) {}

    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override {
        return type.majortype == majortype_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Render(IMediaSample* sample) override {
        Frame f;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        f.data.assign(p, p + sample->GetActualDataLength());
        if (FAILED(sample->GetTime(&f.start, &f.stop))) f.start = f.stop = -1;
        std::lock_guard lock(mutex_);
        ++count_;
        if (frames_.size() < keep_) frames_.push_back(std::move(f));
        changed_.notify_all();
        return S_OK;
    }

    // Waits until n samples came; false if they do not within a generous bound (a hung stream).
    bool WaitFor(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= n; });
    }
    std::vector<Frame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    size_t count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    const GUID majortype_;
    const size_t keep_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    size_t count_ = 0;
};

// Disconnects both ends of an output pin's connection.
inline void Unwire(IPin* out) {
    ComPtr<IPin> in;
    if (out->ConnectedTo(in.put()) == S_OK) in->Disconnect();
    out->Disconnect();
}

// Runs filters listed downstream first; stops them upstream first, as a graph does.
inline HRESULT RunAll(std::initializer_list<IBaseFilter*> downstreamFirst) {
    for (IBaseFilter* f : downstreamFirst) {
        HRESULT hr = f->Run(0);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
inline void StopAll(std::initializer_list<IBaseFilter*> upstreamFirst) {
    for (IBaseFilter* f : upstreamFirst) f->Stop();
}

// Open file descriptors of this process.
inline int OpenFileCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

}  // namespace tarnelo::testing_media

#endif
