// The emulator's reader of camera descriptions: rates become the fractions of a second a driver reports, and
// a rate no fraction can state is refused by line, never wrapped around into another rate.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "description.h"

namespace v4l2emu {
namespace {

// Parses a camera with the one format line given; the error, empty when it parses.
std::string Parse(const std::string& formatLine, Description* out) {
    char path[] = "/tmp/tarnelo-description-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return "no temporary file";
    ::close(fd);
    std::ofstream(path) << "card: Rates\nformats:\n  " << formatLine << "\n";
    std::string error;
    const bool parsed = ParseDescription(path, out, &error);
    std::remove(path);
    return parsed ? std::string() : error.empty() ? "refused" : error;
}

TEST(Description, RatesBecomeIntervalsOrAreRefused) {
    const struct {
        const char* line;
        v4l2_fract interval;  // the first; {0, 0} where the line is refused
    } cases[] = {
        {"MJPG 640x480 @ 30", {1, 30}},
        {"MJPG 640x480 @ 29.97", {100, 2997}},
        {"MJPG 640x480 @ 0.5", {2, 1}},
        {"MJPG 640x480 @ 4294967295", {1, 4294967295u}},
        {"MJPG 640x480 @ 7777777777", {0, 0}},
        {"MJPG 640x480 @ 1e300", {0, 0}},
        {"MJPG 640x480 @ 0.0001", {0, 0}},
        {"MJPG 640x480 @ 0", {0, 0}},
        {"MJPG 640x480 @ nan", {0, 0}},
        // A range's rates in parentheses are the precise ones; one out of range leaves the seconds to say it.
        {"YUYV 640x480 @ continuous 0.033s - 1.000s (1.000-7777777777 fps)", {33, 1000}},
        {"YUYV 640x480 @ continuous 1e300s - 1.000s", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Description d;
        const std::string error = Parse(c.line, &d);
        if (c.interval.denominator == 0) {
            EXPECT_NE(error, "");
            continue;
        }
        ASSERT_EQ(error, "");
        ASSERT_EQ(d.nodes.size(), 1u);
        ASSERT_EQ(d.nodes[0].sizes.size(), 1u);
        const IntervalSet& set = d.nodes[0].sizes[0].intervals;
        const v4l2_fract got = set.kind == IntervalSet::Kind::Discrete ? set.discrete.at(0) : set.min;
        EXPECT_EQ(got.numerator, c.interval.numerator);
        EXPECT_EQ(got.denominator, c.interval.denominator);
    }
}

}  // namespace
}  // namespace v4l2emu
