// What graph construction and control do before there is anything to work on.
#include <gtest/gtest.h>

#include "camera/camera_context.h"
#include "com/com_object.h"

namespace {

class GraphPreconditions : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts from an all-zero global context, so the video path is empty and no
        // camera or graph is set.
        ZeroMemory(&g_cameraContext, sizeof g_cameraContext);
        // Taken after zeroing, so the teardown check catches any object that a failed call created
        // and kept.
        baseline_ = tarnelo::LiveObjectCount();
    }
    void TearDown() override { EXPECT_EQ(tarnelo::LiveObjectCount(), baseline_); }
    long baseline_ = 0;
};

TEST_F(GraphPreconditions, AnEmptyVideoPathFailsEveryModeBeforeAnythingIsCreated) {
    // The modes combine the grabber, capture and recording flags; an empty path must fail in every
    // combination.
    const struct { INT grabberWanted, captureMode, recording; } modes[] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {0, 0, 0}};
    for (const auto& m : modes) {
        g_cameraContext.grabberWanted = m.grabberWanted;
        g_cameraContext.captureMode = m.captureMode;
        g_cameraContext.recording = m.recording;
        // The missing file name is reported before any graph, builder or grabber is created.
        EXPECT_EQ(BuildCaptureGraph(&g_cameraContext, nullptr), GraphNoFileName);
        EXPECT_EQ(g_cameraContext.graph, nullptr);
        EXPECT_EQ(g_cameraContext.builder, nullptr);
        EXPECT_EQ(g_cameraContext.grabberFilter, nullptr);
        EXPECT_EQ(g_cameraContext.grabber, nullptr);
    }
}

TEST_F(GraphPreconditions, NoCameraGivesSixteenWithAPath) {
    // A non-empty path gets past the file name check, so the missing camera is what fails.
    lstrcpyW(g_cameraContext.videoPath, TEXT("/tmp/x.avi"));
    g_cameraContext.grabberWanted = 1;
    EXPECT_EQ(BuildCaptureGraph(&g_cameraContext, nullptr), GraphNoCamera);
    EXPECT_EQ(g_cameraContext.grabberFilter, nullptr);
    EXPECT_EQ(g_cameraContext.graph, nullptr);
}

TEST_F(GraphPreconditions, ControlWithoutAGraphTouchesNothing) {
    // With no graph, stopping and releasing report success, while running reports failure.
    EXPECT_EQ(StopGraph(&g_cameraContext), 1);
    EXPECT_EQ(RunGraph(&g_cameraContext), 0);
    EXPECT_EQ(ReleaseGraph(&g_cameraContext), 1);
    RemoveDownstream(&g_cameraContext, nullptr);
    ReleaseAll(&g_cameraContext);
    // A second ReleaseAll on an empty context must also be harmless.
    ReleaseAll(&g_cameraContext);
    CameraContext zero;
    ZeroMemory(&zero, sizeof zero);
    // The whole context, byte for byte, must still be zero.
    EXPECT_EQ(memcmp(&zero, &g_cameraContext, sizeof zero), 0);
}

}  // namespace
