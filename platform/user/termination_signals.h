// SIGTERM, SIGINT and SIGHUP end the program as closing its windows does: the signal is only noted (a
// byte into a pipe); a watcher thread wakes the message loop, and GetMessageW, on the GUI thread, posts
// WM_CLOSE to every top-level window that has no owner (WM_QUIT when there is none).
#ifndef TARNELO_PLATFORM_USER_TERMINATION_SIGNALS_H
#define TARNELO_PLATFORM_USER_TERMINATION_SIGNALS_H

namespace tarnelo {

// GUI thread, once, after the presenter is installed. False (logged) when the handlers cannot be set.
bool CloseWindowsOnTerminationSignals();

// GUI thread (GetMessageW). Posts the closing messages once for each signal noted since the last call.
void PostCloseForTerminationSignals();

}  // namespace tarnelo

#endif
