/*
 * A cursor over a fixed vector of media types: Next copies types out from position_ onward, Skip
 * and Reset move the cursor, and Clone copies both the list and the position.
 */
#include "dshow/base/media_type_enumerator.h"

#include <algorithm>

namespace tarnelo {

HRESULT MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) {
    // fetched may be null only when exactly one item is asked for.
    if (!out || (!fetched && count != 1)) return E_POINTER;
    ULONG n = 0;
    while (n < count && position_ < types_.size()) {
        AM_MEDIA_TYPE* copy = CreateMediaType(types_[position_].get());
        // When a copy fails, the cursor stays on that type and the call returns S_FALSE with the
        // count already fetched.
        if (!copy) break;
        out[n++] = copy;
        ++position_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Skip(ULONG count) {
    size_t left = types_.size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Reset() {
    position_ = 0;
    return S_OK;
}

HRESULT MediaTypeEnumerator::Clone(IEnumMediaTypes** copy) {
    if (!copy) return E_POINTER;
    *copy = MakeComObject<MediaTypeEnumerator>(types_, position_).detach();
    return S_OK;
}

}  // namespace tarnelo
