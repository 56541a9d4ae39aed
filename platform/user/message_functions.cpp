// The message queue and the dispatch of messages to window procedures.
#include <chrono>
#include <future>

#include "log.h"
#include "user/termination_signals.h"
#include "user/user_input.h"
#include "user/user_model.h"

using tarnelo::UserModel;
using tarnelo::Window;

namespace {

DWORD TickNow() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool InFilter(const MSG& m, HWND hwnd, UINT first, UINT last) {
    if (hwnd && m.hwnd != hwnd && !IsChild(hwnd, m.hwnd)) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = UserModel::Get().Find(hwnd);
    if (!w || !w->proc) return 0;
    return w->proc(hwnd, message, wParam, lParam);
}

// Messages other threads sent to the GUI thread's windows: their senders wait for these results.
void DeliverSentMessages(UserModel& model) {
    while (auto sent = model.queue().TakeSent())
        sent->result.set_value(
            CallWindowProcedure(sent->msg.hwnd, sent->msg.message, sent->msg.wParam, sent->msg.lParam));
}

// Keys go to the window that has the focus when they are taken, else to the top-level window they were
// typed into; to no window when that one cannot take input now (gone, say), though they still count for
// GetKeyState.
HWND KeyboardTarget(HWND typedInto) {
    HWND target = GetFocus() ? GetFocus() : typedInto;
    return tarnelo::AcceptsInput(target) ? target : nullptr;
}

}  // namespace

// GUI thread. Delivers messages sent from other threads, then waits for a posted message or input; when none
// is left, delivers the quit message, then WM_PAINT for windows that need drawing, before it waits for the
// presenter's input.
BOOL WINAPI GetMessageW(LPMSG msg, HWND hwnd, UINT first, UINT last) {
    UserModel& model = UserModel::Get();
    if (!msg || !model.OnGuiThread()) {
        TLOG_ERROR("user", "GetMessageW: no message buffer, or not on the GUI thread");
        return -1;
    }
    if (hwnd && !model.Find(hwnd)) return -1;
    if (model.queueBroken) {
        TLOG_ERROR("user", "GetMessageW: the message queue cannot be read");
        return -1;
    }
    for (;;) {
        tarnelo::PostCloseForTerminationSignals();
        DeliverSentMessages(model);
        if (model.queue().Take([&](const MSG& m) { return InFilter(m, hwnd, first, last); }, msg, KeyboardTarget)) {
            model.NoteKeyboardMessage(*msg);
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        int exitCode = 0;
        if (model.queue().TakeQuit(&exitCode)) {
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = static_cast<WPARAM>(exitCode);
            msg->time = TickNow();
            return FALSE;
        }
        if (HWND paint = model.FindWindowToPaint()) {
            MSG m{};
            m.hwnd = paint;
            m.message = WM_PAINT;
            m.time = TickNow();
            if (InFilter(m, hwnd, first, last)) {
                *msg = m;
                return TRUE;
            }
        }
        model.presenter().WaitForInput();
    }
}

BOOL WINAPI PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    UserModel& model = UserModel::Get();
    // Only the GUI thread may look at the window table; other threads post blind, as the window may go
    // before the message is taken anyway.
    if (hwnd && model.OnGuiThread() && !model.Find(hwnd)) return FALSE;
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = TickNow();
    model.queue().Post(m);
    model.WakePresenter();
    return TRUE;
}

// From another thread the message goes to the GUI thread, which owns every window, and the caller waits for
// the result. Such a thread owns no window, so no message can be sent to it while it waits.
LRESULT WINAPI SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    UserModel& model = UserModel::Get();
    if (model.OnGuiThread()) return CallWindowProcedure(hwnd, message, wParam, lParam);
    if (!model.HasGuiThread()) {
        TLOG_ERROR("user", "SendMessageW: there is no GUI thread to deliver it");
        return 0;
    }
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = TickNow();
    std::future<LRESULT> result = model.queue().Send(m);
    model.WakePresenter();
    return result.get();
}

void WINAPI PostQuitMessage(int exitCode) {
    UserModel& model = UserModel::Get();
    model.queue().PostQuit(exitCode);
    model.WakePresenter();
}

SHORT WINAPI GetKeyState(int virtualKey) {
    UserModel& model = UserModel::Get();
    return virtualKey >= 0 && model.KeyDown(static_cast<UINT>(virtualKey)) ? static_cast<SHORT>(0x8000) : 0;
}

// Presenters deliver characters already translated (WM_CHAR, WM_SYSCHAR), so there is nothing to add.
BOOL WINAPI TranslateMessage(const MSG* msg) { return FALSE; }

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

int WINAPI TranslateAcceleratorW(HWND hwnd, HACCEL accel, LPMSG msg) {
    UserModel& model = UserModel::Get();
    const std::vector<ACCEL>* table = model.FindAccelerators(accel);
    if (!table || !msg || !model.Find(hwnd)) return 0;
    for (const ACCEL& a : *table) {
        bool alt = (a.fVirt & FALT) != 0;
        bool match;
        if (a.fVirt & FVIRTKEY) {
            // Only plain and Alt virtual-key entries: the presenters report no Shift or Ctrl state.
            match = !(a.fVirt & (FSHIFT | FCONTROL)) && msg->wParam == a.key &&
                    msg->message == (alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
        } else {
            match = msg->wParam == a.key && msg->message == (alt ? WM_SYSCHAR : WM_CHAR);
        }
        if (match) {
            SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return 1;
        }
    }
    return 0;
}
