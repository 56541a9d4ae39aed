// The graph's events: what its filters report reaches the program through GetEvent, announced by one
// window message each, from any thread; late events and late messages are harmless.
#include <gtest/gtest.h>

#include <thread>

#include "test_filters.h"
#include "testing/frame_sink.h"
#include "testing/live_objects.h"
#include "user/user_model.h"

namespace tarnelo::testing {
namespace {

// Each test gets a freshly reset window model, a plain top-level window, a filter graph with its
// IMediaEventEx face, and one FrameSink added to the graph as "Writer". The sink's NotifyEvent is
// how the tests raise events, either inline or from another thread. Notify messages are not
// dispatched. TakeNotifications drains them from the model's queue, picking only kGraphEvent, so
// the number taken is the number of announcements. GetEvent is always called with a zero timeout,
// where E_ABORT means the event queue is empty.
constexpr UINT kGraphEvent = WM_APP + 1;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class GraphEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The class is registered again in every SetUp and the registration must succeed, so the
        // model is reset before anything else.
        UserModel::Get().Reset();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = u"GraphOwner";
        ASSERT_NE(RegisterClassExW(&wc), 0);
        window = CreateWindowExW(0, u"GraphOwner", u"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(
            CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.put_void()),
            S_OK);
        events = graph.as<IMediaEventEx>();
        ASSERT_TRUE(events);
        ASSERT_EQ(graph->AddFilter(filter.get(), u"Writer"), S_OK);
    }
    void TearDown() override {
        // The graph and its event face are released before the model is reset, and that reset also
        // leaves the next test an empty model.
        graph.reset();
        events.reset();
        UserModel::Get().Reset();
    }
    // The notify messages waiting in the queue, taken.
    std::vector<MSG> TakeNotifications() {
        std::vector<MSG> out;
        MSG msg;
        // Take is called until it fails, so every queued graph notification is drained and only
        // messages matching kGraphEvent are removed.
        while (UserModel::Get().queue().Take([](const MSG& m) { return m.message == kGraphEvent; }, &msg))
            out.push_back(msg);
        return out;
    }

    HWND window = nullptr;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IMediaEventEx> events;
    ComPtr<FrameSink> filter = MakeComObject<FrameSink>();
};

TEST_F(GraphEventsTest, EachEventOfAFilterIsQueuedAndAnnouncedOnce) {
    long code = -1;
    LONG_PTR p1 = -1, p2 = -1;
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT) << "nothing queued yet";
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kGraphEvent, 42), S_OK);

    const HRESULT diskFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    // Both events are raised on another thread, and the thread is joined before draining, so both
    // posts are already queued when TakeNotifications runs.
    std::thread streaming([&] {
        filter->NotifyEvent(EC_ERRORABORT, diskFull, 0);
        filter->NotifyEvent(EC_COMPLETE, 0, 0);
    });
    streaming.join();

    std::vector<MSG> posted = TakeNotifications();
    ASSERT_EQ(posted.size(), 2u) << "one message per event";
    for (const MSG& m : posted) {
        EXPECT_EQ(m.hwnd, window);
        // 42 is the value given to SetNotifyWindow, and it is carried in every message.
        EXPECT_EQ(m.lParam, 42);
    }
    // Events come out in the order they were raised. The error event's parameters are handed back
    // through FreeEventParams.
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(p1, diskFull);
    EXPECT_EQ(events->FreeEventParams(code, p1, p2), S_OK);
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);

    // Flags that silence the messages leave the events queued.
    ASSERT_EQ(events->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY), S_OK);
    long flags = 0;
    EXPECT_EQ(events->GetNotifyFlags(&flags), S_OK);
    EXPECT_EQ(flags, AM_MEDIAEVENT_NONOTIFY);
    filter->NotifyEvent(EC_STREAM_ERROR_STOPPED, E_FAIL, 0);
    EXPECT_TRUE(TakeNotifications().empty());
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_STREAM_ERROR_STOPPED);
    // 7 sets bits other than AM_MEDIAEVENT_NONOTIFY, so it is refused.
    EXPECT_EQ(events->SetNotifyFlags(7), E_INVALIDARG);

    // The same object answers for every face of the interface.
    for (const IID* iid : {&IID_IMediaEvent, &IID_IDispatch, &IID_IMediaEventSink}) {
        ComPtr<IUnknown> face;
        EXPECT_EQ(graph->QueryInterface(*iid, face.put_void()), S_OK);
    }
}

TEST_F(GraphEventsTest, EventsBeforeTheWindowAreAnnouncedWhenItIsNamed) {
    // With no window named yet, the event is queued but nothing is posted. Naming the window
    // afterwards posts exactly one message for it.
    filter->NotifyEvent(EC_DEVICE_LOST, 0, 0);
    EXPECT_TRUE(TakeNotifications().empty());
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kGraphEvent, 0), S_OK);
    EXPECT_EQ(TakeNotifications().size(), 1u);
    long code = 0;
    EXPECT_EQ(events->WaitForCompletion(0, &code), S_OK) << "an ending event waits in the queue";
    EXPECT_EQ(code, EC_DEVICE_LOST);
}

TEST_F(GraphEventsTest, LateEventsAndLateMessagesAreHarmless) {
    const long before = LiveObjectCount();
    ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), kGraphEvent, 0), S_OK);
    // A message for a window that has gone is dropped when dispatched.
    DestroyWindow(window);
    std::thread([&] { filter->NotifyEvent(EC_ERRORABORT, E_FAIL, 0); }).join();
    std::vector<MSG> posted = TakeNotifications();
    ASSERT_EQ(posted.size(), 1u);
    // The message for the destroyed window is dispatched, and the dispatch returns 0.
    EXPECT_EQ(DispatchMessageW(&posted[0]), 0);

    // A filter out of its graph tells nobody; queued events go with the graph.
    ComPtr<FrameSink> kept = filter;
    // The EC_ERRORABORT raised above is still unread. With this event the queue holds two entries,
    // so exactly two GetEvent calls succeed below. The event raised through `kept` after
    // RemoveFilter adds none.
    filter->NotifyEvent(EC_COMPLETE, 0, 0);
    ASSERT_EQ(graph->RemoveFilter(kept.get()), S_OK);
    kept->NotifyEvent(EC_COMPLETE, 0, 0);
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT) << "nothing from the filter once it left";
    // This event is raised after the filter left the graph and just before everything is released.
    // The LiveObjectCount check then shows that nothing outlived the graph.
    filter->NotifyEvent(EC_COMPLETE, 0, 0);
    graph.reset();
    events.reset();
    filter.reset();
    kept.reset();
    EXPECT_LE(LiveObjectCount(), before);
}

}  // namespace
}  // namespace tarnelo::testing
