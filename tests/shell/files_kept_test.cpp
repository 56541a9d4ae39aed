// Recordings and snapshots that cannot be made are reported and leave nothing behind; files that are
// already there are never replaced.
#include <cctype>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>

#include "devices/virtual/virtual_camera.h"
#include "shell_fixture.h"
#include "support/pattern_features.h"

namespace tarnelo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr UINT kChecked = MF_CHECKED;

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// The messages here are ASCII; matchers take narrow strings.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class FilesKeptTest : public ShellTest {
protected:
    void SetPath(UINT command, int edit, const std::string& path) {
        user->ChooseMenu(command);
        user->TypeText(edit, Wide(path));
        user->PressButton(IDOK);
    }
    // Snapshots and recordings are complete once the program has ended.
    void PreviewRecordStopExit(int recordings) {
        user->ChooseMenu(CMD_PREVIEW);
        for (int i = 0; i < recordings; ++i) {
            user->ChooseMenu(CMD_CAPTURE_VIDEO);
            user->AnswerMessageBox();  // the AVI notice; the graph runs once it is answered
            WaitForRecordedFrames();
            user->ChooseMenu(CMD_CAPTURE_VIDEO);
        }
        user->ChooseMenu(CMD_EXIT);
        EXPECT_EQ(RunProgram(), 0);
    }
};

struct UnusableTarget {
    const char* name;
    std::string (*path)(const std::string& pictures);  // prepares the place and gives the video path
    const char* reason;
};

void PrintTo(const UnusableTarget& target, std::ostream* out) { *out << target.name; }

const UnusableTarget kUnusableTargets[] = {
    {"missing folder", [](const std::string& p) { return p + "/missing/clip.avi"; }, "The folder does not exist."},
    {"a file as the folder",
     [](const std::string& p) {
         WriteBytes(p + "/plain", "not a folder");
         return p + "/plain/clip.avi";
     },
     "The folder does not exist."},
    // Refused to root as well.
    {"folder not writable", [](const std::string&) { return std::string("/sys/clip.avi"); },
     "Writing to that folder is not allowed."},
};

class UnusableTargetTest : public FilesKeptTest,
                           public ::testing::WithParamInterface<std::tuple<UnusableTarget, bool>> {};

TEST_P(UnusableTargetTest, ARecordingThatCannotBeMadeIsReportedAndThePreviewGoesOn) {
    const auto& [target, encoder] = GetParam();
    ScopedEnvironment encoders("TARNELO_NO_ENCODERS", encoder ? nullptr : "1");
    std::string path = target.path(pictures);
    std::string written = encoder ? path.substr(0, path.size() - 3) + "mpg" : path;

    SetPath(CMD_SET_VIDEO_PATH, EDIT_VIDEO_PATH, path);
    user->ChooseMenu(CMD_PREVIEW);
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    user->Do([] {
        EXPECT_EQ(g_cameraContext.recording, 0);
        EXPECT_EQ(MenuState(CMD_CAPTURE_VIDEO), 0u) << "not left checked";
        EXPECT_EQ(MenuState(CMD_PREVIEW), kChecked);
        EXPECT_EQ(MenuState(CMD_SNAP), 0u);
    });
    WaitForFrames(2);  // the preview runs again, with its grabber
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);

    EXPECT_THAT(Captions(), ElementsAre(u"Capture Video Failed!")) << "no AVI notice for a file never made";
    if (!user->messageBoxes().empty()) {
        const std::u16string& text = user->messageBoxes()[0].text;
        EXPECT_THAT(Narrow(text), HasSubstr(written)) << "names the file";
        EXPECT_THAT(Narrow(text), HasSubstr(target.reason));
    }
    EXPECT_FALSE(std::filesystem::exists(written));
}

INSTANTIATE_TEST_SUITE_P(AviAndMpeg, UnusableTargetTest,
                         ::testing::Combine(::testing::ValuesIn(kUnusableTargets), ::testing::Bool()),
                         [](const auto& info) {
                             std::string name = std::string(std::get<0>(info.param).name) +
                                                (std::get<1>(info.param) ? "_mpeg" : "_avi");
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

class OutOfSpaceTest : public FilesKeptTest, public ::testing::WithParamInterface<bool> {};

// Any free space is too little: the file branch's first look at the disk ends the recording.
TEST_P(OutOfSpaceTest, ARecordingThatRunsOutOfSpaceEndsAndSaysSoAndThePreviewComesBack) {
    const bool encoder = GetParam();
    ScopedEnvironment encoders("TARNELO_NO_ENCODERS", encoder ? nullptr : "1");
    ScopedEnvironment noSpace("TARNELO_MIN_FREE_BYTES", "9223372036854775807");
    std::string file =
        pictures + (encoder ? "\\UVC_Capture.mpg" : "\\UVC_Capture.avi");  // the default path's own separator
    user->ChooseMenu(CMD_PREVIEW);
    user->ChooseMenu(CMD_CAPTURE_VIDEO);
    if (!encoder) user->AnswerMessageBox();  // the AVI notice
    user->Do([] {
        // The file branch looks at the disk with its first write and tells the graph, which keeps the event
        // queued for the window's message. When the window has taken it already, this runs under its message.
        if (g_cameraContext.recording == 0) return;
        ComPtr<IMediaEventEx> events;
        ASSERT_EQ(g_cameraContext.graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events)), S_OK);
        long code = 0;
        EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
        EXPECT_EQ(code, EC_ERRORABORT);
        // The graph posts its message just after queueing the event; one more, posted here, makes sure the
        // next step finds the event handled (the later of the two finds the queue empty).
        PostMessageW(MainWindow(), WM_GRAPH_EVENT, 0, 0);
    });
    user->AnswerMessageBox();  // the failure, shown once the preview is back
    user->Do([] {
        EXPECT_EQ(g_cameraContext.recording, 0);
        EXPECT_EQ(MenuState(CMD_CAPTURE_VIDEO), 0u);
        EXPECT_NE(g_cameraContext.grabber, nullptr) << "the preview graph is back";
    });
    WaitForFrames(2);
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);

    ASSERT_FALSE(user->messageBoxes().empty());
    const auto& failure = user->messageBoxes().back();
    EXPECT_EQ(Narrow(failure.caption), "Capture Video Failed!");
    EXPECT_THAT(Narrow(failure.text), HasSubstr(file));
    EXPECT_THAT(Narrow(failure.text), HasSubstr("There is not enough free space on the disk."));
    std::string onDisk = file;
    std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
    if (std::filesystem::exists(onDisk)) {
        std::string read =
            testing_media::RunCommand("ffprobe -v error -show_entries stream=width -of csv=p=0 '" + onDisk + "'");
        EXPECT_THAT(read, ::testing::StartsWith("640")) << "a file left behind is a readable video";
    }
}

INSTANTIATE_TEST_SUITE_P(AviAndMpeg, OutOfSpaceTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "mpeg" : "avi"); });

TEST_F(FilesKeptTest, RecordingsTakeTheNextFreeNameAndLeaveEarlierFilesAsTheyWere) {
    ScopedEnvironment noEncoders("TARNELO_NO_ENCODERS", "1");
    WriteBytes(pictures + "/UVC_Capture.avi", "an earlier recording");
    PreviewRecordStopExit(2);
    std::ifstream earlier(pictures + "/UVC_Capture.avi");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier recording");
    EXPECT_THAT(FilesIn(pictures), ElementsAre("UVC_Capture (1).avi", "UVC_Capture (2).avi", "UVC_Capture.avi"));
    for (const char* name : {"/UVC_Capture (1).avi", "/UVC_Capture (2).avi"}) {
        std::string frames = testing_media::RunCommand(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,width -of csv=p=0 "
            "'" +
            pictures + name + "'");
        EXPECT_THAT(frames, ::testing::StartsWith("640,")) << name << " is a readable video";
    }
}

// A numbered pattern never replaces a file: the counter starts again at 0 in every run.
TEST_F(FilesKeptTest, NumberedSnapshotsSkipTakenNamesAndNeverReplaceAFile) {
    WriteBytes(pictures + "/TarneloSnap0.BMP", "a snapshot of the last run");
    WriteBytes(pictures + "/TarneloSnap2.BMP", "another one");
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(1);
    user->ChooseMenu(CMD_SNAP);
    user->ChooseMenu(CMD_SNAP);
    user->Do([] { EXPECT_EQ(g_cameraContext.snapCount, 4) << "counted past the names taken"; });
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(user->messageBoxes().empty());

    std::ifstream first(pictures + "/TarneloSnap0.BMP");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "a snapshot of the last run");
    EXPECT_THAT(FilesIn(pictures),
                ElementsAre("TarneloSnap0.BMP", "TarneloSnap1.BMP", "TarneloSnap2.BMP", "TarneloSnap3.BMP"));
    for (const char* name : {"/TarneloSnap1.BMP", "/TarneloSnap3.BMP"})
        EXPECT_EQ(PatternFeatureFaults(pictures + name), "ok\n") << name;
}

// A pattern without %d names one file, as for another program that reads it: each snapshot replaces it whole
// with the newest picture, and nothing else is left in the folder.
TEST_F(FilesKeptTest, APatternWithoutCounterKeepsOneWholeFileWithTheLastPicture) {
    const std::string same = pictures + "/same.bmp";
    std::vector<std::vector<char>> taken;
    SetPath(CMD_SET_SNAP_PATH, EDIT_SNAP_PATH, same);
    user->ChooseMenu(CMD_PREVIEW);
    for (int i = 0; i < 3; ++i) {
        WaitForFrames(3);  // a newer frame each time: the counter in the picture moves on
        user->ChooseMenu(CMD_SNAP);
        user->Do([&] {
            std::ifstream in(same, std::ios::binary);
            taken.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
    }
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(user->messageBoxes().empty());

    EXPECT_THAT(FilesIn(pictures), ElementsAre("same.bmp")) << "no numbered or temporary file beside it";
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_NE(taken[0], taken[2]) << "each snapshot replaced the one before";
    std::ifstream in(same, std::ios::binary);
    EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(in), {}), taken[2]);
    EXPECT_EQ(PatternFeatureFaults(same), "ok\n") << "a whole picture, upright";
}

// A snapshot cut short by a crash leaves its temporary file: the next snapshot takes its place instead of
// adding another beside it. One that is being written right now (fresh) is left alone.
TEST_F(FilesKeptTest, TemporaryFilesLeftByAnEarlierRunDoNotPileUp) {
    const std::string left = pictures + "/~TarneloSnap.tmp";
    WriteBytes(left, "cut short");
    std::filesystem::last_write_time(left, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(1);
    user->ChooseMenu(CMD_SNAP);
    user->Do([&] {
        EXPECT_FALSE(std::filesystem::exists(left)) << "the one left behind was taken and moved into place";
        WriteBytes(left, "being written by another viewer");
    });
    user->ChooseMenu(CMD_SNAP);
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(user->messageBoxes().empty());
    EXPECT_THAT(FilesIn(pictures), ElementsAre("TarneloSnap0.BMP", "TarneloSnap1.BMP", "~TarneloSnap.tmp"));
    std::ifstream fresh(left);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(fresh), {}), "being written by another viewer");
}

TEST_F(FilesKeptTest, ASnapshotThatCannotBeWrittenSaysWhyAndLeavesNoFile) {
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(1);
    SetPath(CMD_SET_SNAP_PATH, EDIT_SNAP_PATH, pictures + "/missing/x%d.bmp");
    user->ChooseMenu(CMD_SNAP);
    user->AnswerMessageBox();
    SetPath(CMD_SET_SNAP_PATH, EDIT_SNAP_PATH, "/sys/x%d.bmp");
    user->ChooseMenu(CMD_SNAP);
    user->AnswerMessageBox();
    user->Do([] { EXPECT_EQ(g_cameraContext.snapCount, 1); });
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre(u"Snap Failed!", u"Snap Failed!"));
    ASSERT_EQ(user->messageBoxes().size(), 2u);
    EXPECT_EQ(user->messageBoxes()[0].text, u"Snap failed. Nothing was written to:\n" + Wide(pictures) +
                                                u"/missing/x0.bmp\nThe folder does not exist.");
    EXPECT_THAT(Narrow(user->messageBoxes()[1].text), HasSubstr("Writing to that folder is not allowed."));
    EXPECT_THAT(FilesIn(pictures), ::testing::IsEmpty()) << "no partial or temporary file";
}

TEST_F(FilesKeptTest, SnapRightAfterPreviewGivesACompletePictureOrNoFile) {
    for (int i = 0; i < 100; ++i) {
        user->ChooseMenu(CMD_PREVIEW);
        user->ChooseMenu(CMD_SNAP);
        user->ChooseMenu(CMD_PREVIEW);
    }
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    for (const auto& box : user->messageBoxes())
        EXPECT_THAT(Narrow(box.text), HasSubstr("No picture has come from the camera yet."));
    for (const std::string& name : FilesIn(pictures))
        EXPECT_EQ(std::filesystem::file_size(pictures + "/" + name), 921654u) << name;
}

TEST_F(FilesKeptTest, PathDialogsRefuseWhatCannotWorkAndStayOpen) {
    const std::string tooLong(260, 'a');
    user->ChooseMenu(CMD_SET_VIDEO_PATH);
    user->TypeText(EDIT_VIDEO_PATH, u"");
    user->PressButton(IDOK);
    user->AnswerMessageBox();
    user->TypeText(EDIT_VIDEO_PATH, Wide(tooLong));  // reaches the edit only while the dialog is still open
    user->PressButton(IDOK);
    user->AnswerMessageBox();
    user->PressEscape();
    user->Do([] { EXPECT_NE(g_cameraContext.videoPath[0], 0) << "the video path was kept"; });
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre(u"Invalid Path", u"Invalid Path"));
    ASSERT_EQ(user->messageBoxes().size(), 2u);
    EXPECT_EQ(user->messageBoxes()[0].text, u"Please enter a path and file name.");
    EXPECT_THAT(Narrow(user->messageBoxes()[1].text), HasSubstr("at most 259 characters"));
}

// A pattern of the longest length is taken: its names fit while the counter has at most two digits, and the
// snapshot that would need a longer name is refused by Snap, which says so and writes nothing.
TEST_F(FilesKeptTest, ALongestSnapshotPatternWorksUntilItsNameNoLongerFits) {
    const std::string folder = pictures + "/";
    const std::string pattern = folder + std::string(259 - folder.size() - 6, 'b') + "%d.bmp";
    ASSERT_EQ(pattern.size(), 259u);
    SetPath(CMD_SET_SNAP_PATH, EDIT_SNAP_PATH, pattern);
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(1);
    user->ChooseMenu(CMD_SNAP);
    user->Do([] { g_cameraContext.snapCount = 100; });
    user->ChooseMenu(CMD_SNAP);
    user->AnswerMessageBox();
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre(u"Snap Failed!")) << "the dialog took the pattern";
    ASSERT_EQ(user->messageBoxes().size(), 1u);
    EXPECT_EQ(user->messageBoxes()[0].text,
              u"Snap failed. Nothing was written to:\n" + Wide(pattern) + u"\nThe path is too long.");
    std::string first = pattern;
    first.replace(first.find("%d"), 2, "0");
    EXPECT_THAT(FilesIn(pictures), ElementsAre(first.substr(folder.size())));
}

}  // namespace
}  // namespace tarnelo::testing
