/*
 * Implements a stream configuration that counts every SetFormat call, failing ones included, and
 * stores the accepted format. Also implements a capture builder whose FindInterface only queries
 * the configuration it was given.
 */
#include "testing/fake_stream_config.h"

#include <cstdlib>

namespace tarnelo::testing {

HRESULT FakeStreamConfig::SetFormat(AM_MEDIA_TYPE* type) {
    ++setFormatCalls_;
    if (failSetFormat) return E_FAIL;
    if (!type) return E_POINTER;
    MediaType accepted(*type);
    VIDEOINFOHEADER* info = accepted.videoInfo();
    if (info && !supportedDurations.empty()) {
        REFERENCE_TIME nearest = supportedDurations.front();
        // For video, the requested frame duration is replaced by the closest supported one, and on
        // a tie the earlier entry stays. For example, with 333333 and 400000 supported, a request
        // for 350000 becomes 333333.
        for (REFERENCE_TIME d : supportedDurations)
            if (std::llabs(d - info->AvgTimePerFrame) < std::llabs(nearest - info->AvgTimePerFrame)) nearest = d;
        info->AvgTimePerFrame = nearest;
    }
    format_ = std::move(accepted);
    return S_OK;
}

HRESULT FakeStreamConfig::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    if (failGetFormat) return E_FAIL;
    *type = CreateMediaType(format_.get());
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT FakeCaptureBuilder::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID riid,
                                          void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!config_) return E_NOINTERFACE;
    return config_->QueryInterface(riid, ppv);
}

}  // namespace tarnelo::testing
