// A camera that sends damaged MJPEG frames now and then (a busy USB bus does): the whole program, on an
// emulated camera whose `corrupt` command damages the next frames, goes on previewing, snapping and recording
// past them. Judged by the emulator's own log of the frames it damaged, ffprobe's count of the frames in each
// recording, and the test picture's features in each snapshot.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "shell/shell_fixture.h"
#include "support/pattern_features.h"

namespace tarnelo::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFramesPerSecond = 30;  // the camera's first mode: MJPG 640x480 at 30 fps

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The frames the emulator has damaged so far with a fault, by its log.
int DamagedSoFar(const std::string& log, const std::string& fault) {
    const std::string text = ReadAll(log), line = " " + fault + "\n";
    int n = 0;
    for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at) ++n;
    return n;
}

// Waits, woken by each line the emulator logs, until it has damaged `count` frames; false after 30 s.
bool WaitUntilDamaged(const std::string& log, const std::string& fault, int count) {
    int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, log.c_str(), IN_MODIFY) < 0) {
        if (watch >= 0) ::close(watch);
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool done = false;
    while (!(done = DamagedSoFar(log, fault) >= count)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{watch, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char events[4096];
        if (::read(watch, events, sizeof events) <= 0) break;
    }
    ::close(watch);
    return done;
}

// The frames the camera has kept in this run, by its own count.
long FramesKept() {
    ComPtr<IAMDroppedFrames> counts;
    long kept = 0;
    if (!g_cameraContext.camera ||
        FAILED(g_cameraContext.camera->QueryInterface(IID_IAMDroppedFrames, counts.put_void())) ||
        FAILED(counts->GetNumNotDropped(&kept)))
        return -1;
    return kept;
}

// Waits, woken by each write into the recording's file, until the camera has kept `frames` more; false after
// 30 s.
bool WaitForFramesRecorded(long frames) {
    const long target = FramesKept() + frames;
    const std::string file(std::begin(g_cameraContext.recordingPath),
                           std::begin(g_cameraContext.recordingPath) + lstrlenW(g_cameraContext.recordingPath));
    int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, file.c_str(), IN_MODIFY) < 0) {
        if (watch >= 0) ::close(watch);
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool done = false;
    while (!(done = FramesKept() >= target)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{watch, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char events[4096];
        if (::read(watch, events, sizeof events) <= 0) break;
    }
    ::close(watch);
    return done;
}

// The frames of a recording as ffprobe counts them by decoding, or -1.
long FramesIn(const std::string& file) {
    std::string command =
        "env -u LD_PRELOAD ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 '" +
        file + "' 2>/dev/null";
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out.empty() || !std::isdigit(static_cast<unsigned char>(out[0])) ? -1 : std::stol(out);
}

class DamagedFramesTest : public ShellTest {
protected:
    ScopedEnvironment realCameraOnly{"TARNELO_VIRTUAL_CAMERA", nullptr};
    const char* control = std::getenv("V4L2_EMULATOR_CONTROL");
    const char* log = std::getenv("V4L2_EMULATOR_LOG");

    // Has the camera damage its next `count` frames (`fault`: "corrupt" bytes, or the driver's "error" flag),
    // and waits until it has.
    void Damage(int count, const char* fault = "corrupt") {
        const int before = DamagedSoFar(log, fault);
        std::ofstream(control, std::ios::app) << fault << " video0 " << count << "\n";
        EXPECT_TRUE(WaitUntilDamaged(log, fault, before + count)) << count << " damaged frames";
    }
};

TEST_F(DamagedFramesTest, PreviewSnapshotsAndRecordingsGoOnPastDamagedFrames) {
    if (!control || !log) GTEST_SKIP() << "run by scripts/emulate-camera.sh with V4L2_EMULATOR_LOG set";
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(5);
    int snaps = 0;
    for (int count : {1, 10}) {
        // Steps of the script run on the program's thread, so the damage happens while the program runs.
        user->Do([&, count] { Damage(count); });
        WaitForFrames(3);  // frames after the damaged ones reach the grabber
        user->ChooseMenu(CMD_SNAP);
        WaitForFrames(3);
        user->ChooseMenu(CMD_SNAP);
        snaps += 2;
    }
    struct Take {
        bool encoder;
        std::string file;
        Clock::time_point started{};
        double seconds = 0;
    };
    Take takes[] = {{true, pictures + "/take.mpg"}, {false, pictures + "/take.avi"}};
    for (Take& take : takes) {
        user->Do([&take] {
            ::setenv("TARNELO_NO_ENCODERS", "1", 1);
            if (take.encoder) ::unsetenv("TARNELO_NO_ENCODERS");
            const std::u16string path = Wide(take.file);
            std::char_traits<char16_t>::copy(g_cameraContext.videoPath, path.c_str(), path.size() + 1);
        });
        // The steps run later, in the program: they keep nothing of this loop's but the take.
        user->Do([&take] { take.started = Clock::now(); });
        user->ChooseMenu(CMD_CAPTURE_VIDEO);
        if (!take.encoder) user->AnswerMessageBox();  // the AVI notice
        // Good frames recorded around the damage, each stretch waited for by the camera's own count.
        user->Do([&] {
            EXPECT_TRUE(WaitForFramesRecorded(kFramesPerSecond / 2));
            Damage(1);
            EXPECT_TRUE(WaitForFramesRecorded(kFramesPerSecond / 2));
            Damage(10);
            Damage(10, "error");  // frames the driver flags as broken: lost, not only damaged
            EXPECT_TRUE(WaitForFramesRecorded(2 * kFramesPerSecond));
        });
        user->Do([&take] { take.seconds = std::chrono::duration<double>(Clock::now() - take.started).count(); });
        user->ChooseMenu(CMD_CAPTURE_VIDEO);
        WaitForFrames(2);  // the preview again, under the message that tells the frames lost
    }
    user->Do([] { ::unsetenv("TARNELO_NO_ENCODERS"); });
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    // The AVI notice, and for each take the frames it lost: at least the ten the driver flagged.
    int lossesTold = 0;
    for (const auto& box : user->messageBoxes()) {
        if (box.caption == u"MPEG Encoder Not Initialed.") continue;
        const std::string text(box.text.begin(), box.text.end());
        long lost = 0, sent = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "The recording is kept, but %ld of the camera's %ld frames", &lost, &sent),
                  2)
            << text;
        EXPECT_EQ(box.caption, u"Capture Video Failed!");
        EXPECT_GE(lost, 10) << text;
        EXPECT_NE(text.find(lossesTold == 0 ? "take.mpg" : "take.avi"), std::string::npos) << text;
        ++lossesTold;
    }
    EXPECT_EQ(lossesTold, 2);

    for (int i = 0; i < snaps; ++i) {
        const std::string snap = pictures + "/TarneloSnap" + std::to_string(i) + ".BMP";
        ASSERT_TRUE(std::filesystem::exists(snap)) << snap;
        EXPECT_EQ(PatternFeatureFaults(snap), "ok\n") << snap;
        if (i % 2 == 1) {
            EXPECT_NE(ReadAll(snap), ReadAll(pictures + "/TarneloSnap" + std::to_string(i - 1) + ".BMP"))
                << "two snapshots frames apart show two frames, not the one before the damage";
        }
    }
    for (const Take& take : takes) {
        // Frames in the file against the take's length: the eleven damaged ones missing, and a loaded machine's
        // share of lost frames, not everything after the first damaged frame.
        const long frames = FramesIn(take.file);
        const double expected = take.seconds * kFramesPerSecond;
        std::printf("%s: %ld frames in a take of %.2f s (%.0f sent)\n", take.file.c_str(), frames, take.seconds,
                    expected);
        EXPECT_GE(frames, static_cast<long>(0.8 * expected) - 11) << take.file;
    }
}

}  // namespace
}  // namespace tarnelo::testing
