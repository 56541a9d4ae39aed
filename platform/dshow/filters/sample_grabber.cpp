/*
 * Passes each sample downstream unchanged. On request, it keeps a reference to the latest sample
 * for GetCurrentBuffer, or hands each sample to a program callback. Settings are written under
 * mutex_ and read once per sample in TransformInPlace. The callback then runs outside the lock.
 * The kept sample is released on FrameLost and EndOfStream.
 */
#include "dshow/filters/sample_grabber.h"

#include <algorithm>
#include <cstring>

namespace tarnelo {

SampleGrabber::SampleGrabber() : TransformFilter(CLSID_SampleGrabber) {}

void* SampleGrabber::LookupInterface(REFIID riid) {
    if (riid == IID_ISampleGrabber) return static_cast<ISampleGrabber*>(this);
    return TransformFilter::LookupInterface(riid);
}

HRESULT SampleGrabber::SetOneShot(BOOL oneShot) {
    std::lock_guard lock(mutex_);
    // Resetting shotTaken_ here lets exactly one more sample through once one-shot is on.
    oneShot_ = oneShot != FALSE;
    shotTaken_ = false;
    return S_OK;
}

HRESULT SampleGrabber::SetMediaType(const AM_MEDIA_TYPE* type) {
    if (type)
        accepted_.emplace(*type);
    else
        accepted_.reset();
    return S_OK;
}

HRESULT SampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    return input()->ConnectionMediaType(type);
}

HRESULT SampleGrabber::SetBufferSamples(BOOL buffer) {
    std::lock_guard lock(mutex_);
    buffering_ = buffer != FALSE;
    return S_OK;
}

HRESULT SampleGrabber::GetCurrentBuffer(long* size, long* buffer) {
    if (!size) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (!kept_) return buffering_ ? E_OUTOFMEMORY : VFW_E_WRONG_STATE;
    long kept = kept_->GetActualDataLength();
    if (!buffer) {
        *size = kept;
        return S_OK;
    }
    // A negative size is checked only when a buffer is given. With *size 1000 and a 4096-byte
    // frame, 1000 bytes are copied.
    if (*size < 0) return E_INVALIDARG;
    BYTE* data = nullptr;  // the first read of a frame may convert it (see ColourConverter)
    if (FAILED(kept_->GetPointer(&data)) || !data) return E_UNEXPECTED;
    long n = std::min(*size, kept);
    std::memcpy(buffer, data, static_cast<size_t>(n));
    *size = n;
    return S_OK;
}

HRESULT SampleGrabber::GetCurrentSample(IMediaSample** sample) {
    if (sample) *sample = nullptr;
    // Not implemented; the out pointer is still cleared.
    return E_NOTIMPL;
}

HRESULT SampleGrabber::SetCallback(ISampleGrabberCB* callback, long which) {
    // 0 selects SampleCB and 1 selects BufferCB; any other value changes nothing. A null callback
    // turns callbacks off.
    if (which != 0 && which != 1) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    callback_ = ComPtr<ISampleGrabberCB>(callback);
    callbackKind_ = which;
    return S_OK;
}

HRESULT SampleGrabber::CheckInputType(const AM_MEDIA_TYPE& type) {
    if (!accepted_) return S_OK;
    // With no type given every input connects; otherwise the type must satisfy MediaTypeMatches.
    return MediaTypeMatches(accepted_->get(), type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool SampleGrabber::GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) {
    if (index != 0) return false;
    *type = MediaType(input);
    return true;
}

HRESULT SampleGrabber::TransformInPlace(IMediaSample* sample) {
    // The frame's bytes are touched only when someone reads them: a callback here, or GetCurrentBuffer.
    long length = sample->GetActualDataLength();
    ComPtr<ISampleGrabberCB> callback;
    long kind;
    {
        std::lock_guard lock(mutex_);
        // shotTaken_ is set by every sample, so with one-shot on, each sample after the first
        // answers S_FALSE until SetOneShot is called again.
        if (oneShot_ && shotTaken_) return S_FALSE;
        shotTaken_ = true;
        // Only non-empty samples replace the kept one.
        if (buffering_ && length > 0) kept_ = ComPtr<IMediaSample>(sample);
        // Copies are taken so the callback runs without mutex_ held; a callback that calls
        // GetCurrentBuffer then cannot deadlock on the non-recursive mutex.
        callback = callback_;
        kind = callbackKind_;
    }
    if (callback) {
        REFERENCE_TIME start = 0, stop = 0;
        sample->GetTime(&start, &stop);
        // A start of 25,000,000 in 100 ns units gives 2.5 s; start stays 0 when the sample has no
        // time.
        double seconds = static_cast<double>(start) / 1e7;
        if (kind == 0) {
            callback->SampleCB(seconds, sample);
        } else {
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            callback->BufferCB(seconds, data, length);
        }
    }
    return S_OK;
}

void SampleGrabber::FrameLost() {
    {
        std::lock_guard lock(mutex_);
        // Released before the notice goes on, so a reader can no longer get the older frame.
        kept_ = nullptr;
    }
    TransformFilter::FrameLost();
}

HRESULT SampleGrabber::EndOfStream() {
    {
        std::lock_guard lock(mutex_);
        kept_ = nullptr;
    }
    return TransformFilter::EndOfStream();
}

}  // namespace tarnelo
