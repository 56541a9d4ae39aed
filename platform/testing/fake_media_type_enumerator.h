// Enumerates one media type per major type, each handed out in task memory with its format block.
#ifndef TARNELO_TESTING_FAKE_MEDIA_TYPE_ENUMERATOR_H
#define TARNELO_TESTING_FAKE_MEDIA_TYPE_ENUMERATOR_H

#include <vector>

#include "com/com_object.h"
#include "dshow/media_type.h"

namespace tarnelo::testing {

class FakeMediaTypeEnumerator : public ComObject<IEnumMediaTypes> {
public:
    explicit FakeMediaTypeEnumerator(const std::vector<GUID>& majorTypes, size_t position = 0);

    STDMETHOD(Next)(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    STDMETHOD(Skip)(ULONG count) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumMediaTypes** copy) override;

private:
    std::vector<GUID> majorTypes_;
    std::vector<MediaType> types_;
    size_t position_;
};

}  // namespace tarnelo::testing

#endif
