// The frame hand-off between a streaming thread and the GUI.
#include <gtest/gtest.h>

#include <thread>

#include "user/video_surface.h"

namespace tarnelo::testing {
namespace {

TEST(VideoSurfaceTest, TheListenerIsCalledOutsideTheLockAndMayReadTheSurface) {
    VideoSurface surface;
    auto frame = std::make_shared<VideoFrame>();
    std::shared_ptr<const VideoFrame> seen;
    uint64_t published = 0;
    // Under the surface's lock these would never return.
    surface.SetListener([&] {
        seen = surface.Latest();
        published = surface.published();
    });
    std::thread streaming([&] { surface.Publish(frame); });
    streaming.join();
    EXPECT_EQ(seen, frame);
    EXPECT_EQ(published, 1u);
    surface.SetListener(nullptr);
    seen = nullptr;
    surface.Publish(frame);
    EXPECT_EQ(seen, nullptr) << "no listener after it was taken away";
}

}  // namespace
}  // namespace tarnelo::testing
