// Snapshots, the frame-rate dialog, the path dialogs and the pin pages' rebuild, driven through the menu.
#include <cstdio>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>

#include "devices/pages/stream_format_page.h"
#include "devices/virtual/virtual_camera.h"
#include "devices/virtual/virtual_camera_pin.h"
#include "shell_fixture.h"
#include "support/pattern_features.h"

namespace tarnelo::testing {
namespace {

using ::testing::ElementsAre;

// A file that cannot be opened leaves the stream failed, so the iterators meet at once and the
// vector comes back empty.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes as a little-endian value. The top byte is widened to uint32_t before the shift
// by 24, because a byte of 0x80 or more promoted to int and shifted that far would not fit a
// signed int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

class ShellDialogsTest : public ShellTest {
protected:
    // Opens the video-path dialog from the menu, types the path over the edit's text and confirms
    // with OK, as three steps of the script.
    void SetVideoPathByDialog(const std::u16string& path) {
        user->ChooseMenu(CMD_SET_VIDEO_PATH);
        user->TypeText(EDIT_VIDEO_PATH, path);
        user->PressButton(IDOK);
    }
    void SetSnapPatternByDialog(const std::u16string& pattern) {
        user->ChooseMenu(CMD_SET_SNAP_PATH);
        user->TypeText(EDIT_SNAP_PATH, pattern);
        user->PressButton(IDOK);
    }
    // Each char becomes one char16_t of the same value.
    std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    // Null when the context's camera is not a VirtualCamera.
    static VirtualCamera* Camera() { return dynamic_cast<VirtualCamera*>(g_cameraContext.camera); }
};

// The header is copied inside the script because grabFormat belongs to the running program. Three
// frames are awaited first so that the grabber has a sample to save.
TEST_F(ShellDialogsTest, ASnapshotIsTheCurrentTestPictureWithTheGrabbersHeaders) {
    BITMAPINFOHEADER header{};
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(3);
    user->ChooseMenu(CMD_SNAP);
    user->Do([&] {
        header = g_cameraContext.grabFormat->bmiHeader;
        EXPECT_EQ(g_cameraContext.snapCount, 1);
    });
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(user->messageBoxes().empty());

    // The count starts at 0, so the first snapshot takes the number 0.
    std::string path = pictures + "/TarneloSnap0.BMP";
    std::vector<uint8_t> file = ReadFile(path);
    // 640 × 480 × 3 = 921600 bytes of 24-bit pixels, plus 54 bytes of headers (a 14-byte file
    // header and a 40-byte info header), gives 921654.
    ASSERT_EQ(file.size(), 921654u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // Offset 2 is the file size, offset 6 holds the two reserved words, and offset 10 is the
    // offset of the pixels (14 + 40 = 54).
    EXPECT_EQ(Le32(file, 2), 921654u);
    EXPECT_EQ(Le32(file, 6), 0u) << "both reserved words";
    EXPECT_EQ(Le32(file, 10), 54u);
    EXPECT_EQ(std::memcmp(file.data() + 14, &header, 40), 0) << "the info header as the grabber connected";
    EXPECT_EQ(header.biWidth, 640);
    EXPECT_EQ(header.biHeight, 480);
    EXPECT_EQ(header.biBitCount, 24);

    EXPECT_EQ(PatternFeatureFaults(path), "ok\n") << "the snapshot is the camera's picture, upright";
}

// A pattern without a %d sends both snapshots to one name. Confirming the path dialog resets the
// count to 0, so the 1 after the failed snap into a missing folder counts that attempt alone.
TEST_F(ShellDialogsTest, PatternsWithoutPlaceholderMissingFoldersAndNoGrabber) {
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(1);
    SetSnapPatternByDialog(Wide(pictures + "/same.bmp"));
    user->ChooseMenu(CMD_SNAP);
    user->ChooseMenu(CMD_SNAP);
    user->Do([] { EXPECT_EQ(g_cameraContext.snapCount, 2); });
    SetSnapPatternByDialog(Wide(pictures + "/missing/x%d.bmp"));
    user->ChooseMenu(CMD_SNAP);
    user->AnswerMessageBox();
    user->Do([] { EXPECT_EQ(g_cameraContext.snapCount, 1); });
    // Preview off and the pin pages: the rebuilt graph has no grabber, and Snap fails once Preview is back.
    user->ChooseMenu(CMD_PREVIEW);
    user->ChooseMenu(CMD_PIN_SETTINGS);
    user->ChooseMenu(CMD_PREVIEW);
    user->Do([] {
        EXPECT_EQ(g_cameraContext.grabber, nullptr);
        EXPECT_EQ(g_cameraContext.grabberWanted, 1);
        // 0 means neither checked nor greyed: Snap is offered even though this graph has no
        // grabber, which is why the next snap fails with a box.
        EXPECT_EQ(MenuState(CMD_SNAP), 0u);
    });
    user->ChooseMenu(CMD_SNAP);
    user->AnswerMessageBox();
    user->Do([] { EXPECT_EQ(g_cameraContext.snapCount, 2); });
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);

    // The second snapshot to the same name replaced the first.
    EXPECT_EQ(ReadFile(pictures + "/same.bmp").size(), 921654u);
    // The second snapshot made no numbered copy beside the first.
    EXPECT_FALSE(std::filesystem::exists(pictures + "/same (1).bmp"));
    EXPECT_FALSE(std::filesystem::exists(pictures + "/missing"));
    // ElementsAre needs exactly these two boxes, in this order: the missing folder's, then the
    // missing grabber's.
    EXPECT_THAT(Captions(), ElementsAre(u"Snap Failed!", u"Snap Failed!"));
    EXPECT_NE(user->messageBoxes()[0].text.find(u"The folder does not exist."), std::u16string::npos);
    EXPECT_EQ(user->messageBoxes()[1].text, u"Snap failed.");
}

// Each case gives the typed text, the boxes it raises and the rate expected afterwards. "30fps" is
// accepted as 30, and 7.5 is cut down to 7 with a notice.
TEST_F(ShellDialogsTest, TheFrameRateDialogSetsCheckedRatesAndWordsEveryRefusal) {
    const struct {
        std::u16string typed;
        std::vector<std::u16string> messages;
        float rate;
    } cases[] = {
        {u"30", {}, 30.0f},
        {u"7.5", {u"FPS Value Has Modified to 7 Due to Camera Limitation."}, 7.0f},
        {u"30fps", {}, 30.0f},
        {u"15", {}, 15.0f},
    };
    for (const auto& c : cases) {
        user->ChooseMenu(CMD_SET_FRAME_RATE);
        user->TypeText(EDIT_FRAME_RATE, c.typed);
        user->PressButton(BTN_FRAME_RATE_OK);
        // One answer per expected box, scripted before the check so that the dialog can finish
        // first.
        for (size_t i = 0; i < c.messages.size(); ++i) user->AnswerMessageBox();
        user->Do([&] {
            ASSERT_FALSE(user->dialogs().empty());
            EXPECT_EQ(user->dialogs().back().caption, u"FPS Setting");
            EXPECT_TRUE(user->dialogs().back().ended) << c.typed.size() << " units typed: the dialog closed by itself";
            // Exact float comparison is sound here because every expected rate is a whole number.
            EXPECT_EQ(GetFrameRate(), c.rate);
        });
    }
    // Refused values keep the dialog open; Enter does not end it, for it has no default button.
    user->ChooseMenu(CMD_SET_FRAME_RATE);
    // Each refused value raises one "Invalid FPS value." box; the dialog stays open after each
    // answer.
    for (const char16_t* typed : {u"0", u"-1", u"letters"}) {
        user->TypeText(EDIT_FRAME_RATE, typed);
        user->PressButton(BTN_FRAME_RATE_OK);
        user->AnswerMessageBox();
    }
    user->TypeText(EDIT_FRAME_RATE, u"25");
    user->PressEnter();
    user->Do([&] {
        EXPECT_EQ(user->modals().size(), 1u) << "still open";
        // Still 15, the last case's rate, because the typed 25 was never submitted.
        EXPECT_EQ(GetFrameRate(), 15.0f);
    });
    user->PressEscape();
    user->Do([] {
        FrameFormat format;
        REFERENCE_TIME duration = 0;
        Camera()->pin()->Current(&format, &duration);
        // REFERENCE_TIME counts 100-ns units: 10,000,000 / 15 = 666666.67, truncated to 666666.
        EXPECT_EQ(duration, 666666) << "the camera streams at the rate set last";
    });
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    std::vector<std::u16string> texts;
    for (const auto& box : user->messageBoxes()) texts.push_back(box.text);
    // One notice for 7.5, then the three refusals of 0, -1 and letters.
    EXPECT_THAT(texts, ElementsAre(u"FPS Value Has Modified to 7 Due to Camera Limitation.", u"Invalid FPS value.",
                                   u"Invalid FPS value.", u"Invalid FPS value."));
}

TEST_F(ShellDialogsTest, AnUnreadableRateOnOpeningIsReportedAndTheDialogCloses) {
    // Clearing the path inside the script changes the running program's state before the rebuild.
    user->Do([] { g_cameraContext.videoPath[0] = 0; });
    user->ChooseMenu(CMD_PIN_SETTINGS);  // the rebuild fails for the empty path: no builder, no rate
    user->ChooseMenu(CMD_SET_FRAME_RATE);
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_THAT(Captions(), ElementsAre(u"Acquire Value Failed"));
    EXPECT_EQ(user->messageBoxes()[0].text, u"Cannot Get FPS value.");
    // The dialog ended during its own initialisation, so it was never recorded as shown.
    for (const auto& dialog : user->dialogs()) EXPECT_NE(dialog.caption, u"FPS Setting") << "it never waited for input";
}

// Escape keeps both the pattern and the count. OK with the text left as it was keeps the pattern
// but still resets the count.
TEST_F(ShellDialogsTest, PathDialogsResetTheCounterOnOkAndChangeNothingOnCancel) {
    std::u16string pattern;
    user->ChooseMenu(CMD_PREVIEW);
    WaitForFrames(1);
    user->ChooseMenu(CMD_SNAP);
    user->ChooseMenu(CMD_SNAP);
    user->Do([&] {
        pattern = g_cameraContext.snapPattern;
        EXPECT_EQ(g_cameraContext.snapCount, 2);
    });
    user->ChooseMenu(CMD_SET_SNAP_PATH);
    user->TypeText(EDIT_SNAP_PATH, u"ignored");
    user->PressEscape();
    user->Do([&] {
        EXPECT_EQ(std::u16string(g_cameraContext.snapPattern), pattern);
        EXPECT_EQ(g_cameraContext.snapCount, 2);
    });
    user->ChooseMenu(CMD_SET_SNAP_PATH);
    // OK pressed without typing: the edit still holds the current pattern.
    user->PressButton(IDOK);
    user->Do([&] {
        EXPECT_EQ(std::u16string(g_cameraContext.snapPattern), pattern);
        EXPECT_EQ(g_cameraContext.snapCount, 0);
    });
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(user->messageBoxes().empty());
}

TEST_F(ShellDialogsTest, ThePinPagesRebuildAndResumeThePreviewEvenWithoutAChange) {
    ComPtr<IGraphBuilder> before;  // held, so that the new graph cannot take its address
    user->ChooseMenu(CMD_PREVIEW);
    user->Do([&] { before = ComPtr<IGraphBuilder>(g_cameraContext.graph); });
    user->ChooseMenu(CMD_PIN_SETTINGS);
    user->PressEscape();  // closes the pages without a change
    user->Do([&] {
        EXPECT_NE(g_cameraContext.graph, nullptr);
        // Comparing addresses proves a new graph only because the old one is still held.
        EXPECT_NE(g_cameraContext.graph, before.get());
        EXPECT_NE(g_cameraContext.grabber, nullptr) << "preview was on: grabber wanted";
    });
    WaitForFrames(2);  // running again
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    // Drops the last reference to the old graph.
    before = nullptr;
}

}  // namespace
}  // namespace tarnelo::testing

namespace tarnelo::testing {
namespace {

// Choosing 320 x 240 on the stream-format page and confirming must rebuild the graph at that size
// and fit the window's client area to it.
TEST_F(ShellDialogsTest, ANewSizeFromThePinPagesResizesTheWindowAndThePreviewResumesInIt) {
    user->ChooseMenu(CMD_PREVIEW);
    user->ChooseMenu(CMD_PIN_SETTINGS);
    user->SelectItem(StreamFormatPage::kSizeId, u"320 x 240");
    user->PressButton(IDOK);
    user->Do([] {
        RECT client{};
        GetClientRect(MainWindow(), &client);
        EXPECT_EQ(client.right, 320);
        EXPECT_EQ(client.bottom, 240);
        ASSERT_NE(g_cameraContext.grabFormat, nullptr);
        EXPECT_EQ(g_cameraContext.grabFormat->bmiHeader.biWidth, 320);
        EXPECT_EQ(g_cameraContext.grabFormat->bmiHeader.biHeight, 240);
    });
    WaitForFrames(2);
    user->ChooseMenu(CMD_SNAP);
    user->ChooseMenu(CMD_EXIT);
    EXPECT_EQ(RunProgram(), 0);
    // 320 × 240 × 3 = 230400 bytes; each row is 960 bytes, already a multiple of 4, so there is no
    // padding, and the 54 header bytes make 230454.
    EXPECT_EQ(std::filesystem::file_size(pictures + "/TarneloSnap0.BMP"), 320u * 240 * 3 + 54);
}

}  // namespace
}  // namespace tarnelo::testing
