// The COM core: creation from the class registry, interface lookup, reference and live-object counts,
// initialisation per thread, task memory.
#include <thread>

#include <gtest/gtest.h>

#include "com/class_registry.h"
#include "com/com_library.h"
#include "testing/fake_filter.h"
#include "testing/live_objects.h"

using tarnelo::ComPtr;
using tarnelo::MakeComObject;
using tarnelo::ScopedComClass;
using tarnelo::testing::FakeFilter;
using tarnelo::testing::RefCount;

namespace {

// This class is registered only inside the ScopedComClass blocks of the test below.
TARNELO_GUID(kTestClass, 0x1D6C8A30, 0x5E21, 0x4F6B, 0x9A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77);

// Each call makes a new FakeFilter and asks it for the requested interface. The temporary from
// MakeComObject lets go of its reference at the end of the statement. If QueryInterface fails,
// nothing else holds the filter, and it goes away.
HRESULT MakeFilter(REFIID riid, void** ppv) { return MakeComObject<FakeFilter>(u"made")->QueryInterface(riid, ppv); }

TEST(ComLibrary, CreatesRegisteredClassesOnly) {
    // The pointer is seeded with a non-null value to show that a failed creation clears it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    long live = tarnelo::LiveObjectCount();
    {
        ScopedComClass scoped(kTestClass, MakeFilter);
        IBaseFilter* filter = nullptr;
        ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC, IID_IBaseFilter, (void**)&filter), S_OK);
        EXPECT_EQ(tarnelo::LiveObjectCount(), live + 1);
        EXPECT_EQ(RefCount(filter), 1u);
        // Release returns the new count. Zero means the filter was destroyed, which the
        // live-object count confirms.
        EXPECT_EQ(filter->Release(), 0u);
        EXPECT_EQ(tarnelo::LiveObjectCount(), live);

        EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC, IID_IPin, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(tarnelo::LiveObjectCount(), live) << "the object that lacked the interface is gone";
        // Any outer object is refused, whatever it is.
        auto outer = MakeComObject<FakeFilter>(u"outer");
        EXPECT_EQ(CoCreateInstance(kTestClass, outer.get(), CLSCTX_INPROC, IID_IBaseFilter, &object),
                  CLASS_E_NOAGGREGATION);
        // Only in-process creation is served, so a local-server request finds no class.
        EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_LOCAL_SERVER, IID_IBaseFilter, &object),
                  REGDB_E_CLASSNOTREG);
        {
            // An empty factory hides the registration while it is in scope. When the scope ends,
            // the outer one comes back.
            ScopedComClass removed(kTestClass, {});
            EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC, IID_IBaseFilter, &object),
                      REGDB_E_CLASSNOTREG);
        }
        EXPECT_TRUE(tarnelo::FindComClass(kTestClass)) << "the inner scope restores the outer one";
    }
    EXPECT_FALSE(tarnelo::FindComClass(kTestClass));
    // A null output pointer gives E_POINTER even though the class is no longer registered, so the
    // pointer is checked before the registry.
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC, IID_IBaseFilter, nullptr), E_POINTER);
}

TEST(ComLibrary, InterfaceLookupAnswersTheInterfacesAndTheirBases) {
    auto filter = MakeComObject<FakeFilter>(u"f");
    // IUnknown and every base interface of IBaseFilter resolve to the same IBaseFilter pointer.
    for (const IID* iid : {&IID_IUnknown, &IID_IPersist, &IID_IMediaFilter, &IID_IBaseFilter}) {
        void* p = nullptr;
        EXPECT_EQ(filter->QueryInterface(*iid, &p), S_OK);
        EXPECT_EQ(p, static_cast<IBaseFilter*>(filter.get()));
        // Each successful lookup added a reference, and releasing it here keeps the count at the 1
        // checked below.
        static_cast<IUnknown*>(p)->Release();
    }
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(filter->QueryInterface(IID_IPin, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(filter->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(RefCount(filter.get()), 1u);
}

TEST(ComLibrary, InitialisationIsCountedPerThread) {
    int base = tarnelo::ComInitCount();
    // The count is per thread and may start above zero if this thread was initialised earlier.
    // Only the first call from zero gives S_OK, and later calls give S_FALSE while still counting.
    EXPECT_EQ(CoInitialize(nullptr), base == 0 ? S_OK : S_FALSE);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(tarnelo::ComInitCount(), base + 2);
    // A new thread starts with its own count at zero, whatever the main thread holds.
    std::thread([] {
        EXPECT_EQ(tarnelo::ComInitCount(), 0);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many changes nothing
    EXPECT_EQ(tarnelo::ComInitCount(), base);
}

TEST(ComLibrary, TaskMemoryIsCounted) {
    long blocks = tarnelo::TaskMemoryBlockCount();
    // Even a zero-byte request returns a block that is counted.
    void* a = CoTaskMemAlloc(0);
    ASSERT_NE(a, nullptr) << "a zero-sized block is still a block";
    // Reallocating null allocates a new block.
    void* b = CoTaskMemRealloc(nullptr, 16);
    EXPECT_EQ(tarnelo::TaskMemoryBlockCount(), blocks + 2);
    // Growing a block replaces it rather than adding one, so the count stays the same.
    b = CoTaskMemRealloc(b, 4096);
    EXPECT_EQ(tarnelo::TaskMemoryBlockCount(), blocks + 2);
    CoTaskMemFree(a);
    CoTaskMemFree(b);
    // Freeing null is allowed and changes no count.
    CoTaskMemFree(nullptr);
    EXPECT_EQ(tarnelo::TaskMemoryBlockCount(), blocks);
}

}  // namespace
