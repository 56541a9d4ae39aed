// One contract for every enumerator, whatever it hands out: interfaces with a reference each, or media
// types in task memory.
#include <vector>

#include <gtest/gtest.h>

#include "com/enumerator.h"
#include "dshow/base/media_type_enumerator.h"
#include "testing/fake_pin.h"
#include "testing/live_objects.h"

namespace tarnelo {
namespace {

// Three items in each enumerator; free gives back what Next handed out.
template <class Enum, class Item, class Free>
void ExpectTheContract(ComPtr<Enum> e, Free free) {
    // Four slots so the Next(4) below fits; zero-initialised so no slot holds a stray pointer.
    Item items[4] = {};
    // Preset to 99 so a Next that failed to write the count would show up as 99 rather than 0.
    ULONG fetched = 99;
    EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
    EXPECT_EQ(fetched, 0u) << "set on failure too";
    EXPECT_EQ(e->Next(2, items, nullptr), E_INVALIDARG) << "more than one needs a count";
    // After this the enumerator has handed out one of its three items, so its position is 1.
    EXPECT_EQ(e->Next(1, items, nullptr), S_OK) << "one may come without a count";
    free(items[0]);

    ComPtr<Enum> clone;
    // The clone is taken at position 1, so it should see exactly the two items the original still
    // has.
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    fetched = 99;
    // From position 1 only two of three items remain, so asking for four yields two and S_FALSE.
    EXPECT_EQ(e->Next(4, items, &fetched), S_FALSE) << "fewer than asked";
    ASSERT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i) free(items[i]);
    fetched = 99;
    // At the end, Next yields nothing, still returns S_FALSE rather than an error, and sets the
    // count to 0.
    EXPECT_EQ(e->Next(1, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    // The clone starts at 1: Skip(1) reaches 2, and Skip(2) finds only one item left, so it
    // returns S_FALSE.
    EXPECT_EQ(clone->Skip(1), S_OK) << "the clone kept its place after the first";
    EXPECT_EQ(clone->Skip(2), S_FALSE);
    EXPECT_EQ(clone->Reset(), S_OK);
    // Reset puts the clone back at 0, so all three items come back with S_OK.
    EXPECT_EQ(clone->Next(3, items, &fetched), S_OK);
    EXPECT_EQ(fetched, 3u);
    for (ULONG i = 0; i < fetched; ++i) free(items[i]);
}

TEST(Enumerator, InterfacesAndMediaTypesKeepOneContract) {
    // Taken before the inner scope so every ComPtr made inside has released before the count is
    // compared.
    const long before = LiveObjectCount();
    {
        std::vector<ComPtr<IPin>> pins;
        for (int i = 0; i < 3; ++i)
            pins.emplace_back(MakeComObject<testing::FakePin>(nullptr, testing::FakePinSetup{}));
        // Each pin handed out carries its own reference, which the lambda releases.
        ExpectTheContract<IEnumPins, IPin*>(ComPtr<IEnumPins>(MakeComObject<PinEnumerator>(pins)),
                                            [](IPin* pin) { pin->Release(); });

        std::vector<MediaType> types;
        for (LONG width : {160, 320, 640}) types.push_back(MediaType::Video(MEDIASUBTYPE_YUY2, width, 120, 333333));
        ExpectTheContract<IEnumMediaTypes, AM_MEDIA_TYPE*>(
            ComPtr<IEnumMediaTypes>(MakeComObject<MediaTypeEnumerator>(types)), [](AM_MEDIA_TYPE* t) {
                // DeleteMediaType frees the format block and the structure itself, since each type
                // was handed out in task memory.
                EXPECT_NE(t->pbFormat, nullptr) << "handed out with its format block";
                DeleteMediaType(t);
            });
    }
    EXPECT_EQ(LiveObjectCount(), before) << "every reference handed out was given back";
}

}  // namespace
}  // namespace tarnelo
