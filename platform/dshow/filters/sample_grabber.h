// CLSID_SampleGrabber: an in-place filter that accepts exactly the type it was given, passes samples on
// unchanged, and (when asked) keeps the latest one for GetCurrentBuffer. It keeps the sample itself, not a
// copy: samples are read-only once delivered, and the upstream pool grows by the one buffer held here.
//
// GetCurrentBuffer: null buffer gives the size of the kept frame; otherwise copies min(*size, kept) bytes
// and sets *size to the count copied. Without a kept frame: VFW_E_WRONG_STATE when buffering is off,
// E_OUTOFMEMORY when it is on but no sample arrived yet, or none since a frame was lost upstream.
#ifndef TARNELO_DSHOW_CORE_FILTERS_SAMPLE_GRABBER_H
#define TARNELO_DSHOW_CORE_FILTERS_SAMPLE_GRABBER_H

#include <mutex>
#include <optional>

#include <qedit.h>

#include "dshow/base/transform_filter.h"

namespace tarnelo {

class SampleGrabber final : public TransformFilter, public ISampleGrabber {
public:
    SampleGrabber();

    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return TransformFilter::QueryInterface(riid, ppv); }
    STDMETHOD_(ULONG, AddRef)() override { return TransformFilter::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return TransformFilter::Release(); }

    // Graph thread.
    STDMETHOD(SetOneShot)(BOOL oneShot) override;
    // GUID_NULL fields match anything; no format block matches any format. Null accepts every type.
    STDMETHOD(SetMediaType)(const AM_MEDIA_TYPE* type) override;
    // The input's connection type; VFW_E_NOT_CONNECTED before it connects.
    STDMETHOD(GetConnectedMediaType)(AM_MEDIA_TYPE* type) override;
    STDMETHOD(SetBufferSamples)(BOOL buffer) override;
    // Any thread.
    STDMETHOD(GetCurrentBuffer)(long* size, long* buffer) override;
    STDMETHOD(GetCurrentSample)(IMediaSample** sample) override;
    STDMETHOD(SetCallback)(ISampleGrabberCB* callback, long which) override;

    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    bool GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) override;
    bool InPlace() const override { return true; }
    HRESULT TransformInPlace(IMediaSample* sample) override;
    // The kept frame is let go when a newer one was lost or the stream ended: a snapshot then fails (told)
    // instead of writing a frame older than the camera's last.
    void FrameLost() override;
    HRESULT EndOfStream() override;

protected:
    void* LookupInterface(REFIID riid) override;

private:
    ~SampleGrabber() override = default;

    std::optional<MediaType> accepted_;
    // Guards what follows: the streaming thread keeps frames, the program sets and reads on its own thread.
    mutable std::mutex mutex_;
    bool buffering_ = false;
    bool oneShot_ = false;
    bool shotTaken_ = false;
    ComPtr<IMediaSample> kept_;
    ComPtr<ISampleGrabberCB> callback_;
    long callbackKind_ = 0;
};

}  // namespace tarnelo

#endif
