/*
 * Turns SIGTERM, SIGINT and SIGHUP into the closing of windows without doing any work in the
 * signal handler: the handler writes the signal number as one byte into a non-blocking pipe. A
 * detached thread blocks reading that pipe, logs each byte, sets a shared atomic flag and wakes
 * the presenter. Later, on the GUI thread, PostCloseForTerminationSignals consumes the flag and
 * posts the messages. The pipe and the thread are made once and stay for the life of the process.
 */
#include "user/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "log.h"
#include "user/user_model.h"

namespace tarnelo {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_closeRequested{false};

extern "C" void NoteSignal(int signal) {
    int saved = errno;
    char byte = static_cast<char>(signal);
    // Async-signal-safe; a full pipe already holds a request.
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void Watch(UserModel* model) {
    for (;;) {
        char byte;
        ssize_t n = ::read(g_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error ends the watcher; while the pipe stays open it runs for
        // good.
        if (n <= 0) return;
        TLOG_INFO("user", "signal %d: closing the windows", static_cast<int>(byte));
        g_closeRequested.store(true, std::memory_order_release);
        model->WakePresenter();
    }
}

}  // namespace

bool CloseWindowsOnTerminationSignals() {
    // A second call sets up nothing new and reports success.
    if (g_pipe[0] >= 0) return true;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
        TLOG_ERROR("user", "no pipe for termination signals: %s", std::strerror(errno));
        return false;
    }
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    // The model is the GUI thread's: take it here, so the watcher never makes it its own.
    UserModel* model = &UserModel::Get();
    std::thread(Watch, model).detach();
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls that the signal interrupts on other threads resume instead of
    // failing.
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            TLOG_ERROR("user", "sigaction %d: %s", signal, std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

void PostCloseForTerminationSignals() {
    // exchange clears the flag, so several signals noted before one call give a single round of
    // closing messages.
    if (!g_closeRequested.exchange(false, std::memory_order_acq_rel)) return;
    UserModel& model = UserModel::Get();
    bool posted = false;
    for (HWND top : model.zOrder()) {
        Window* w = model.Find(top);
        if (!w || w->owner) continue;
        PostMessageW(top, WM_CLOSE, 0, 0);
        posted = true;
    }
    // With no unowned top-level window left to close, the loop is ended directly.
    if (!posted) PostQuitMessage(0);
}

}  // namespace tarnelo
