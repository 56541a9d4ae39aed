// A capture pin's stream configuration holding one current format, with failures on request.
#ifndef TARNELO_TESTING_FAKE_STREAM_CONFIG_H
#define TARNELO_TESTING_FAKE_STREAM_CONFIG_H

#include <vector>

#include "com/com_object.h"
#include "dshow/media_type.h"

namespace tarnelo::testing {

class FakeStreamConfig : public ComObject<IAMStreamConfig> {
public:
    explicit FakeStreamConfig(MediaType format) : format_(std::move(format)) {}

    STDMETHOD(SetFormat)(AM_MEDIA_TYPE* type) override;
    STDMETHOD(GetFormat)(AM_MEDIA_TYPE** type) override;
    STDMETHOD(GetNumberOfCapabilities)(int* count, int* size) override { return E_NOTIMPL; }
    STDMETHOD(GetStreamCaps)(int index, AM_MEDIA_TYPE** type, BYTE* caps) override { return E_NOTIMPL; }

    bool failGetFormat = false;
    bool failSetFormat = false;
    // Durations the camera rounds every accepted one to (a camera that keeps only some rates); empty: any.
    std::vector<REFERENCE_TIME> supportedDurations;

    const MediaType& format() const { return format_; }
    int setFormatCalls() const { return setFormatCalls_; }

private:
    MediaType format_;
    int setFormatCalls_ = 0;
};

// A capture graph builder that only finds the given stream configuration (or fails to).
class FakeCaptureBuilder : public ComObject<ICaptureGraphBuilder2> {
public:
    explicit FakeCaptureBuilder(IAMStreamConfig* config) : config_(config) {}

    STDMETHOD(SetFiltergraph)(IGraphBuilder*) override { return E_NOTIMPL; }
    STDMETHOD(GetFiltergraph)(IGraphBuilder**) override { return E_NOTIMPL; }
    STDMETHOD(SetOutputFileName)(const GUID*, LPCOLESTR, IBaseFilter**, IFileSinkFilter**) override {
        return E_NOTIMPL;
    }
    STDMETHOD(FindInterface)(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                             void** ppv) override;
    STDMETHOD(RenderStream)(const GUID*, const GUID*, IUnknown*, IBaseFilter*, IBaseFilter*) override {
        return E_NOTIMPL;
    }
    STDMETHOD(ControlStream)(const GUID*, const GUID*, IBaseFilter*, REFERENCE_TIME*, REFERENCE_TIME*, WORD,
                             WORD) override {
        return E_NOTIMPL;
    }
    STDMETHOD(FindPin)(IUnknown*, PIN_DIRECTION, const GUID*, const GUID*, BOOL, int, IPin**) override {
        return E_NOTIMPL;
    }

private:
    ComPtr<IAMStreamConfig> config_;
};

}  // namespace tarnelo::testing

#endif
