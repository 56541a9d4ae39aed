// The video renderer: the types it takes, its child window, and the frames it hands to that window.
#include <gtest/gtest.h>

#include <windows.h>

#include "dshow/filters/video_renderer.h"
#include "test_filters.h"
#include "testing/frame_source.h"
#include "testing/live_objects.h"
#include "user/video_surface.h"

namespace tarnelo::testing {
namespace {

// MakeOwner gives each test a visible top-level window. NewRenderer creates the renderer by class
// id and casts it to its implementation, so the tests can call input(), window() and
// LatestFrame(). The second test feeds one 5×2 RGB24 sample of 32 bytes directly. Each row is 15
// bytes padded to 16, and the rows are stored bottom-up, so the surface starts with the second
// stored row. It holds 5 pixels × 4 bytes = 20 bytes a row, and its first pixel is bytes 16, 17,
// 18 and 255. Changing the owner reparents the same child, and a zero owner destroys it.
HWND MakeOwner() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"EngineTestOwner";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, u"EngineTestOwner", u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 300, nullptr,
                           nullptr, nullptr, nullptr);
}

ComPtr<VideoRenderer> NewRenderer() {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC, IID_IBaseFilter, filter.put_void()), S_OK);
    return ComPtr<VideoRenderer>(static_cast<VideoRenderer*>(filter.get()));
}

TEST(VideoRenderer, TakesUncompressedVideoOnly) {
    MediaType zeroWidth = VideoType(MEDIASUBTYPE_RGB24, 0, 4);
    const std::pair<const char*, MediaType> cases[] = {
        {"RGB24", VideoType(MEDIASUBTYPE_RGB24)},
        {"RGB32", VideoType(MEDIASUBTYPE_RGB32)},
        {"RGB24 top-down", VideoType(MEDIASUBTYPE_RGB24, 8, -4)},
        {"YUY2", VideoType(MEDIASUBTYPE_YUY2)},
        {"I420", VideoType(MEDIASUBTYPE_I420)},
    };
    const std::pair<const char*, MediaType> refused[] = {
        {"MJPG", VideoType(MEDIASUBTYPE_MJPG)},
        {"odd-width YUY2", VideoType(MEDIASUBTYPE_YUY2, 7, 4)},
        {"no width", zeroWidth},
    };
    auto renderer = NewRenderer();
    for (auto& [name, type] : cases) EXPECT_EQ(renderer->input()->QueryAccept(&type.get()), S_OK) << name;
    for (auto& [name, type] : refused) EXPECT_EQ(renderer->input()->QueryAccept(&type.get()), S_FALSE) << name;
}

TEST(VideoRenderer, DrawsIntoAChildOfItsOwner) {
    long before = LiveObjectCount();
    HWND owner = MakeOwner();
    ASSERT_NE(owner, nullptr);
    HWND child = nullptr;
    {
        auto renderer = NewRenderer();
        auto window = ComPtr<IBaseFilter>(renderer.get()).as<IVideoWindow>();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->SetWindowForeground(OATRUE), VFW_E_NOT_CONNECTED);  // no window yet

        ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
        child = renderer->window();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GetParent(child), owner);
        EXPECT_EQ(window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS), S_OK);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE)) & (WS_CHILD | WS_CLIPSIBLINGS),
                  static_cast<DWORD>(WS_CHILD | WS_CLIPSIBLINGS));
        EXPECT_EQ(window->SetWindowPosition(0, 0, 328, 248), S_OK);
        RECT client{};
        GetClientRect(child, &client);
        EXPECT_EQ(client.right - client.left, 328);
        EXPECT_EQ(client.bottom - client.top, 248);
        EXPECT_FALSE(IsWindowVisible(child));
        EXPECT_EQ(window->SetWindowForeground(OATRUE), S_OK);
        EXPECT_EQ(window->put_Visible(OATRUE), S_OK);
        EXPECT_TRUE(IsWindowVisible(child));

        // A frame goes to the window's surface as the window system blits it: bottom-up RGB24 rows, padded
        // to four bytes, become top-down blue, green, red, 255.
        auto source =
            MakeComObject<FrameSource>(FrameSourceOptions{.types = {VideoType(MEDIASUBTYPE_RGB24, 5, 2)}, .frames = 0});
        ASSERT_EQ(source->capture()->Connect(renderer->input(), nullptr), S_OK);
        renderer->Run(0);
        ComPtr<MediaSample> sample = MediaSample::Make(32);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        for (int i = 0; i < 32; ++i) data[i] = static_cast<BYTE>(i);
        ASSERT_EQ(renderer->input()->Receive(sample.get()), S_OK);
        renderer->Stop();
        std::shared_ptr<const VideoFrame> shown = VideoSurfaceFor(child)->Latest();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->width, 5);
        EXPECT_EQ(shown->height, 2);
        EXPECT_EQ(shown->stride, 20);
        std::vector<uint8_t> upright;
        for (int row : {1, 0})
            for (int x = 0; x < 5; ++x)
                upright.insert(upright.end(),
                               {data[row * 16 + x * 3], data[row * 16 + x * 3 + 1], data[row * 16 + x * 3 + 2], 255});
        EXPECT_EQ(std::vector<uint8_t>(shown->data(), shown->data() + shown->size()), upright);
        EXPECT_EQ(renderer->LatestFrame(), shown);

        // Another owner takes the same window; no owner destroys it.
        HWND second = MakeOwner();
        ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(second)), S_OK);
        EXPECT_EQ(renderer->window(), child);
        EXPECT_EQ(GetParent(child), second);
        ASSERT_EQ(window->put_Owner(0), S_OK);
        EXPECT_FALSE(IsWindow(child));
        DestroyWindow(second);

        ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
        child = renderer->window();
        source->capture()->Disconnect();
        renderer->input()->Disconnect();
    }
    EXPECT_FALSE(IsWindow(child));  // the renderer's release took its window along
    DestroyWindow(owner);
    EXPECT_EQ(LiveObjectCount(), before);
}

}  // namespace
}  // namespace tarnelo::testing
