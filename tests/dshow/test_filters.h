// Small transforms for the engine's tests, and what the tests read back from a graph. Sources and the sink
// are the test harness's (platform/testing/).
#ifndef TARNELO_TESTS_DSHOW_TEST_FILTERS_H
#define TARNELO_TESTS_DSHOW_TEST_FILTERS_H

#include <string>
#include <vector>

#include "dshow/base/transform_filter.h"

namespace tarnelo::testing {

inline constexpr GUID CLSID_TestInvert = {0x7e570003, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Inverts each byte; output type = input type.
class TestInvert final : public TransformFilter {
public:
    TestInvert() : TransformFilter(CLSID_TestInvert) {}
    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    bool GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
};

// Turns video of subtype `from` into `to` (same size); counts the instances made.
class TestConverter final : public TransformFilter {
public:
    TestConverter(REFCLSID clsid, GUID from, GUID to) : TransformFilter(clsid), from_(from), to_(to) {}
    HRESULT CheckInputType(const AM_MEDIA_TYPE& type) override;
    bool GetOutputType(const AM_MEDIA_TYPE& input, int index, MediaType* type) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

private:
    GUID from_, to_;
};

MediaType VideoType(REFGUID subtype, LONG width = 8, LONG height = 4);

// The names of the graph's filters, in the graph's order.
std::vector<std::u16string> FilterNames(IGraphBuilder* graph);

}  // namespace tarnelo::testing

#endif
