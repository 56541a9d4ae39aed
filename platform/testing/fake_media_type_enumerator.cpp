/*
 * Implements an IEnumMediaTypes with one type per major type: YUY2 320x240 video, PCM audio with a
 * zeroed WAVEFORMATEX-sized block, or a bare major type for anything else. Next hands out
 * CreateMediaType copies starting at position_. Clone rebuilds the list from the kept major types
 * at the same position.
 */
#include "testing/fake_media_type_enumerator.h"

#include <algorithm>

namespace tarnelo::testing {
namespace {

MediaType TypeFor(const GUID& major) {
    if (major == MEDIATYPE_Video) return MediaType::Video(MEDIASUBTYPE_YUY2, 320, 240, 333333);
    AM_MEDIA_TYPE type{};
    type.majortype = major;
    BYTE block[18] = {};  // the size of a WAVEFORMATEX
    if (major == MEDIATYPE_Audio) {
        type.subtype = MEDIASUBTYPE_PCM;
        type.formattype = FORMAT_WaveFormatEx;
        type.cbFormat = sizeof block;
        type.pbFormat = block;
    }
    return MediaType(type);
}

}  // namespace

FakeMediaTypeEnumerator::FakeMediaTypeEnumerator(const std::vector<GUID>& majorTypes, size_t position)
    : majorTypes_(majorTypes), position_(std::min(position, majorTypes.size())) {
    for (const GUID& major : majorTypes_) types_.push_back(TypeFor(major));
}

HRESULT FakeMediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (fetched) *fetched = 0;
    if (!types) return E_POINTER;
    // Without a fetched pointer, the caller may ask for only one type.
    if (!fetched && count != 1) return E_INVALIDARG;
    ULONG given = 0;
    for (; given < count && position_ < types_.size(); ++given, ++position_) {
        types[given] = CreateMediaType(types_[position_].get());
        if (!types[given]) {
            while (given > 0) DeleteMediaType(types[--given]);
            return E_OUTOFMEMORY;
        }
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
}

HRESULT FakeMediaTypeEnumerator::Skip(ULONG count) {
    // Skipping past the end stops at the end and returns S_FALSE. For example, with 3 types at
    // position 1, Skip(5) lands on 3.
    size_t left = types_.size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
}

HRESULT FakeMediaTypeEnumerator::Reset() {
    position_ = 0;
    return S_OK;
}

HRESULT FakeMediaTypeEnumerator::Clone(IEnumMediaTypes** copy) {
    if (!copy) return E_POINTER;
    *copy = MakeComObject<FakeMediaTypeEnumerator>(majorTypes_, position_).detach();
    return S_OK;
}

}  // namespace tarnelo::testing
