// IEnumMediaTypes over a snapshot of a pin's preferred types; Next hands out task-memory copies.
#ifndef TARNELO_DSHOW_BASE_MEDIA_TYPE_ENUMERATOR_H
#define TARNELO_DSHOW_BASE_MEDIA_TYPE_ENUMERATOR_H

#include "com/enumerator.h"
#include "dshow/media_type.h"

namespace tarnelo {

// Media types as items: each handed out as a copy in task memory, its format block with it.
struct MediaTypeItems {
    using Item = AM_MEDIA_TYPE*;
    using Held = MediaType;
    static bool CopyOut(const Held& held, Item* out) {
        *out = CreateMediaType(held.get());
        return *out != nullptr;
    }
    static void Free(Item item) { DeleteMediaType(item); }
};

using MediaTypeEnumerator = Enumerator<IEnumMediaTypes, MediaTypeItems>;

}  // namespace tarnelo

#endif
