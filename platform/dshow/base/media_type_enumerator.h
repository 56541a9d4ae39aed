// IEnumMediaTypes over a snapshot of a pin's preferred types; Next hands out task-memory copies.
#ifndef TARNELO_DSHOW_BASE_MEDIA_TYPE_ENUMERATOR_H
#define TARNELO_DSHOW_BASE_MEDIA_TYPE_ENUMERATOR_H

#include <vector>

#include "com/com_object.h"
#include "dshow/media_type.h"

namespace tarnelo {

// Any thread, one at a time.
class MediaTypeEnumerator final : public ComObject<IEnumMediaTypes> {
public:
    explicit MediaTypeEnumerator(std::vector<MediaType> types, size_t position = 0)
        : types_(std::move(types)), position_(position) {}

    STDMETHOD(Next)(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override;
    STDMETHOD(Skip)(ULONG count) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumMediaTypes** copy) override;

private:
    std::vector<MediaType> types_;
    size_t position_;
};

}  // namespace tarnelo

#endif
