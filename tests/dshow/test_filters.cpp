/*
 * FilterNames walks the graph's enumerator and releases the graph reference that QueryFilterInfo
 * returns with each name. VideoType gives every type the same frame time, 333333. TestInvert
 * offers only its input type, at index 0. It writes the complement of as many bytes as both
 * samples hold, so 0x01 becomes 0xFE. TestConverter takes only its from_ subtype carrying a video
 * info block. It offers to_ at the input's width, height and frame time, and fills the whole
 * output buffer with the first input byte.
 */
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
