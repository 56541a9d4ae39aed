// Every format and size a camera lists, chosen on the "Stream Format" page of the whole program, previews
// and snaps at that size; the first mode of each format also records a file that ffprobe reads at its size.
// Run on an emulated camera made from the description named by TARNELO_CAMERA_DESCRIPTION; what the page must
// offer is read from that description, not from the platform.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "devices/pages/stream_format_page.h"
#include "shell/shell_fixture.h"
#include "support/pattern_features.h"
#include "user/window.h"

namespace tarnelo::testing {
namespace {

struct Mode {
    std::u16string size;    // as the page shows it, "640 x 480"
    std::u16string format;  // "YUY2", "MJPG", ...
    int width = 0, height = 0;
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The pixel formats the graph gets for each V4L2 code; other codes are not streamed.
const std::map<std::string, std::u16string> kStreamed = {
    {"YUYV", u"YUY2"}, {"MJPG", u"MJPG"}, {"NV12", u"I420"}, {"H264", u"H264"}};

// The modes of the description's first node, in its order, each once (real cameras list some twice).
std::vector<Mode> ModesOf(const std::string& description) {
    std::ifstream in(description);
    std::vector<Mode> modes;
    std::set<std::pair<std::u16string, std::u16string>> seen;
    bool inFormats = false;
    for (std::string text; std::getline(in, text);) {
        if (text.rfind("formats:", 0) == 0) {
            if (!modes.empty() || inFormats) break;  // a second node's formats
            inFormats = true;
            continue;
        }
        if (!inFormats) continue;
        if (!text.empty() && !std::isspace(static_cast<unsigned char>(text[0]))) break;  // the next section
        // "  FOURCC WxH @ rates"
        std::istringstream words(text);
        std::string fourcc, size, at;
        int width = 0, height = 0;
        if (!(words >> fourcc >> size >> at) || at != "@" || std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2)
            continue;
        auto streamed = kStreamed.find(fourcc);
        if (streamed == kStreamed.end()) continue;
        Mode mode{Wide(std::to_string(width) + " x " + std::to_string(height)), streamed->second, width, height};
        if (seen.insert({mode.size, mode.format}).second) modes.push_back(mode);
    }
    return modes;
}

// Codec, width and height of a recording's video stream as ffprobe reads it ("mpeg2video,640,480").
std::string Probe(const std::string& file) {
    // Without a camera emulator the test may run under: ffprobe is a process of its own.
    std::string command =
        "env -u LD_PRELOAD ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,codec_name -of csv=p=0 '" +
        file + "' 2>&1";
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return "cannot run " + command;
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    // The first line, without the empty fields a program stream adds.
    out = out.substr(0, out.find('\n'));
    while (!out.empty() && out.back() == ',') out.pop_back();
    return out;
}

// Waits, woken by each write to the file, until it holds at least `bytes`; false at the timeout.
bool WaitUntilFileHolds(const std::string& file, uintmax_t bytes, std::chrono::milliseconds timeout) {
    int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, file.c_str(), IN_MODIFY) < 0) {
        if (watch >= 0) ::close(watch);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::error_code error;
    bool holds = false;
    while (!(holds = std::filesystem::file_size(file, error) >= bytes && !error)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{watch, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char events[4096];
        if (::read(watch, events, sizeof events) <= 0) break;
    }
    ::close(watch);
    return holds;
}

// A control of the dialog or of a page inside it, by id.
Window* ControlOf(HWND dialog, int id) {
    UserModel& model = UserModel::Get();
    Window* d = model.Find(dialog);
    if (!d) return nullptr;
    for (HWND c : d->children) {
        Window* child = model.Find(c);
        if (!child) continue;
        if (child->id == id && child->kind != WindowKind::Dialog) return child;
        if (child->kind == WindowKind::Dialog && child->visible())
            if (Window* found = ControlOf(c, id)) return found;
    }
    return nullptr;
}

class StreamFormatsTest : public ShellTest {
protected:
    ScopedEnvironment realCameraOnly{"TARNELO_VIRTUAL_CAMERA", nullptr};

    std::vector<std::u16string> ItemsOf(int id) {
        Window* combo = user->modals().empty() ? nullptr : ControlOf(user->modals().back(), id);
        return combo ? combo->items : std::vector<std::u16string>{};
    }
};

TEST_F(StreamFormatsTest, EachListedFormatAndSizeIsOfferedPreviewsAndSnapsAtThatSizeAndEachFormatRecords) {
    const char* description = std::getenv("TARNELO_CAMERA_DESCRIPTION");
    if (!description) GTEST_SKIP() << "run by scripts/emulate-camera.sh with TARNELO_CAMERA_DESCRIPTION set";
    const std::vector<Mode> modes = ModesOf(description);
    ASSERT_FALSE(modes.empty()) << description;

    // What the page offers: its sizes, and for each size its pixel formats.
    std::vector<std::u16string> offeredSizes;
    std::set<std::pair<std::u16string, std::u16string>> offered;
    user->ChooseMenu(CMD_PREVIEW);
    user->ChooseMenu(CMD_PIN_SETTINGS);
    user->Do([&] { offeredSizes = ItemsOf(StreamFormatPage::kSizeId); });
    std::set<std::u16string> sizes;
    for (const Mode& mode : modes) {
        if (!sizes.insert(mode.size).second) continue;
        user->SelectItem(StreamFormatPage::kSizeId, mode.size);
        user->Do([&, size = mode.size] {
            for (const std::u16string& format : ItemsOf(StreamFormatPage::kPixelFormatId))
                offered.insert({size, format});
        });
    }
    user->PressEscape();

    // Each mode chosen in turn, then a snapshot once a frame of it has come; the first mode of each format
    // also records until its file has grown.
    std::map<std::u16string, const Mode*> recorded;
    for (const Mode& mode : modes) {
        user->ChooseMenu(CMD_PIN_SETTINGS);
        user->SelectItem(StreamFormatPage::kSizeId, mode.size);
        user->SelectItem(StreamFormatPage::kPixelFormatId, mode.format);
        user->PressButton(IDOK);
        WaitForFrames(1);
        user->ChooseMenu(CMD_SNAP);
        if (!recorded.emplace(mode.format, &mode).second) continue;
        const std::string file = pictures + "/" + std::string(mode.format.begin(), mode.format.end()) + ".mpg";
        user->Do([path = Wide(file)] {
            std::char_traits<char16_t>::copy(g_cameraContext.videoPath, path.c_str(), path.size() + 1);
        });
        user->ChooseMenu(CMD_CAPTURE_VIDEO);
        user->Do([file] { EXPECT_TRUE(WaitUntilFileHolds(file, 20000, std::chrono::seconds(30))) << file; });
        user->ChooseMenu(CMD_CAPTURE_VIDEO);
        WaitForFrames(1);  // the preview again, with its grabber for the next snapshot
    }
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    // A take may lose frames on a loaded machine, and says so; nothing else is told.
    for (const auto& box : user->messageBoxes())
        EXPECT_EQ(box.text.rfind(u"The recording is kept, but ", 0), 0u) << Captions().size() << " message boxes";

    std::set<std::pair<std::u16string, std::u16string>> listed;
    for (const Mode& mode : modes) listed.insert({mode.size, mode.format});
    EXPECT_EQ(offered, listed) << "the page offers the camera's formats for each of its sizes";
    EXPECT_EQ(std::set<std::u16string>(offeredSizes.begin(), offeredSizes.end()), sizes);

    for (const auto& [format, mode] : recorded) {
        const std::string file = pictures + "/" + std::string(format.begin(), format.end()) + ".mpg";
        EXPECT_EQ(Probe(file), "mpeg2video," + std::to_string(mode->width) + "," + std::to_string(mode->height))
            << "the recording of " << std::string(format.begin(), format.end());
    }
    for (size_t i = 0; i < modes.size(); ++i) {
        const Mode& mode = modes[i];
        std::string snap = pictures + "/TarneloSnap" + std::to_string(i) + ".BMP";
        SCOPED_TRACE(std::string(mode.format.begin(), mode.format.end()) + " " + std::to_string(mode.width) + "x" +
                     std::to_string(mode.height));
        ASSERT_TRUE(std::filesystem::exists(snap)) << snap;
        uintmax_t stride = (static_cast<uintmax_t>(mode.width) * 3 + 3) / 4 * 4;
        EXPECT_EQ(std::filesystem::file_size(snap), 54 + stride * mode.height);
        EXPECT_EQ(PatternFeatureFaults(snap), "ok\n");
    }
}

}  // namespace
}  // namespace tarnelo::testing
