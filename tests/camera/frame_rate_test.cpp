// Reading and writing the capture pin's frame rate through its stream configuration.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "camera/camera_context.h"
#include "com/com_object.h"
#include "testing/fake_stream_config.h"

using tarnelo::LiveObjectCount;
using tarnelo::MediaType;
using tarnelo::testing::FakeCaptureBuilder;
using tarnelo::testing::FakeStreamConfig;

namespace {

// The functions under test work on the global g_cameraContext, whose builder is a fake that hands
// out the fixture's stream configuration.
class FrameRateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the configuration and the builder exist, so TearDown checks that both and
        // every configuration handed out are gone.
        baseline_ = LiveObjectCount();
        // Durations are in 100-nanosecond units: 333333 is the duration for 30 frames a second.
        config_ = tarnelo::MakeComObject<FakeStreamConfig>(MediaType::Video(MEDIASUBTYPE_YUY2, 640, 480, 333333));
        UseBuilder(config_.get());
    }
    void TearDown() override {
        if (g_cameraContext.builder) g_cameraContext.builder->Release();
        g_cameraContext.builder = nullptr;
        config_ = nullptr;
        EXPECT_EQ(LiveObjectCount(), baseline_) << "every stream configuration obtained is released";
    }
    void UseBuilder(IAMStreamConfig* config) {
        if (g_cameraContext.builder) g_cameraContext.builder->Release();
        // Any earlier builder is released first; detach passes the new builder's only reference to
        // the global, which TearDown releases.
        g_cameraContext.builder = tarnelo::MakeComObject<FakeCaptureBuilder>(config).detach();
    }
    // Reads the frame duration of the configuration's current format.
    REFERENCE_TIME duration() const { return config_->format().videoInfo()->AvgTimePerFrame; }
    void SetDuration(REFERENCE_TIME d) {
        MediaType type = MediaType::Video(MEDIASUBTYPE_YUY2, 640, 480, d);
        // Sets the format directly on the fake, bypassing SetFrameRate.
        config_->SetFormat(type.ptr());
    }

    long baseline_ = 0;
    tarnelo::ComPtr<FakeStreamConfig> config_;
};

TEST_F(FrameRateTest, SetWritesTheTruncatedDurationAndReadsBackWholeRates) {
    const struct {
        const char* name;
        float rate;
        REFERENCE_TIME written;
        float readBack;
    } cases[] = {
        {"30", 30.0f, 333333, 30.0f},
        {"7.5", 7.5f, 1333333, 7.0f},
        {"0.5", 0.5f, 20000000, 0.0f},
        {"1", 1.0f, 10000000, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetFrameRate(c.rate), 1);
        EXPECT_EQ(duration(), c.written);
        EXPECT_EQ(GetFrameRate(), c.readBack);
    }
}

TEST_F(FrameRateTest, ReadTruncatesTowardZero) {
    const struct {
        REFERENCE_TIME duration;
        float rate;
    } cases[] = {{333667, 29.0f}, {333333, 30.0f}, {10000001, 0.0f}, {50000000, 0.0f}, {1, 10000000.0f}};
    for (const auto& c : cases) {
        SetDuration(c.duration);
        EXPECT_EQ(GetFrameRate(), c.rate) << c.duration;
    }
}

TEST_F(FrameRateTest, ADurationOfZeroOrLessCannotBeRead) {
    // A zero duration and a negative one both read as -1.
    SetDuration(0);
    EXPECT_EQ(GetFrameRate(), -1.0f);
    SetDuration(-5);
    EXPECT_EQ(GetFrameRate(), -1.0f);
}

TEST_F(FrameRateTest, RatesWithoutAWritableDurationAreRefusedUntouched) {
    // None of these gives a positive duration from 10,000,000 / rate: zero divides to infinity,
    // the infinities give zero, the smallest denormal overflows, and NaN stays NaN.
    const float rates[] = {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::infinity(), std::nanf("")};
    for (float rate : rates) {
        EXPECT_EQ(SetFrameRate(rate), 0) << rate;
        EXPECT_EQ(duration(), 333333);
    }
    // Each rate is refused before the format is written.
    EXPECT_EQ(config_->setFormatCalls(), 0);
}

TEST_F(FrameRateTest, AnotherFormatTypeReadsAsUnknownAndAcceptsEverySetUnchanged) {
    MediaType other = MediaType::Video(MEDIASUBTYPE_YUY2, 640, 480, 333333);
    other.ptr()->formattype = FORMAT_VideoInfo2;
    config_->SetFormat(other.ptr());
    // Calls are counted after this direct write, so any write by SetFrameRate would show.
    int calls = config_->setFormatCalls();
    EXPECT_EQ(GetFrameRate(), -1.0f);
    // SetFrameRate reports success for a format it does not handle, but writes nothing.
    EXPECT_EQ(SetFrameRate(15.0f), 1);
    EXPECT_EQ(config_->setFormatCalls(), calls);
}

TEST_F(FrameRateTest, FailuresOfTheStreamConfiguration) {
    // Reading the format fails, so the read gives -1 and the write is refused, since it needs the
    // current format first.
    config_->failGetFormat = true;
    EXPECT_EQ(GetFrameRate(), -1.0f);
    EXPECT_EQ(SetFrameRate(30.0f), 0);
    config_->failGetFormat = false;

    config_->failSetFormat = true;
    EXPECT_EQ(SetFrameRate(15.0f), 0);
    config_->failSetFormat = false;

    // The builder exists but offers no stream configuration.
    UseBuilder(nullptr);  // the builder finds no stream configuration
    EXPECT_EQ(GetFrameRate(), -1.0f);
    EXPECT_EQ(SetFrameRate(30.0f), 0);

    // With no builder at all, both calls fail the same way.
    g_cameraContext.builder->Release();
    g_cameraContext.builder = nullptr;
    EXPECT_EQ(GetFrameRate(), -1.0f);
    EXPECT_EQ(SetFrameRate(30.0f), 0);
}

TEST_F(FrameRateTest, TheCameraSettlesOnARateItSupports) {
    // The fake keeps only durations it supports: 20 frames a second is requested, and the camera
    // settles on 666666, which reads back as 10,000,000 / 666666 = 15.00002, truncated to 15.
    config_->supportedDurations = {333333, 666666};
    EXPECT_EQ(SetFrameRate(20.0f), 1);
    EXPECT_EQ(GetFrameRate(), 15.0f);
}

}  // namespace
