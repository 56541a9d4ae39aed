// Entry point, main window, start-up and teardown, and the message loop.
#include "shell/shell.h"
#include "resource.h"

// Set once in wWinMain, just before the window is created.
HINSTANCE g_instance = NULL;
// Loaded from the string table before registration, because the class is registered and the window
// created under this name.
WCHAR g_windowTitle[SHELL_NAME_UNITS];
WCHAR g_windowClass[SHELL_NAME_UNITS];

static ATOM RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass;
    ZeroMemory(&windowClass, sizeof(windowClass));
    windowClass.cbSize = sizeof(windowClass);
    // Redraw the whole client area when the window is resized in either direction.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(ICON_LARGE));
    windowClass.hCursor = LoadCursorW(NULL, IDC_ARROW);
    // System-colour brushes are given as the colour index plus one.
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEW(MENU_MAIN);
    windowClass.lpszClassName = g_windowClass;
    windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(ICON_SMALL));
    return RegisterClassExW(&windowClass);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
    LoadStringW(instance, STR_TITLE, g_windowTitle, SHELL_NAME_UNITS);
    LoadStringW(instance, STR_CLASS, g_windowClass, SHELL_NAME_UNITS);
    // The result is not checked; a failed registration shows up as CreateWindowExW returning NULL.
    RegisterMainWindowClass(instance);
    g_instance = instance;

    HWND window = CreateWindowExW(0, g_windowClass, g_windowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT,
                                  0, NULL, NULL, instance, NULL);
    // Also NULL when OnCreate destroyed the window inside its own creation; the program then
    // returns without running the message loop.
    if (window == NULL) return 0;
    ShowWindow(window, show);
    UpdateWindow(window);

    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(ACCEL_MAIN));
    MSG message;
    ZeroMemory(&message, sizeof(message));
    BOOL got;
    // GetMessageW returns 0 for WM_QUIT, -1 on error and nonzero otherwise.
    while ((got = GetMessageW(&message, NULL, 0, 0)) != 0) {
        // -1: the queue cannot be read, now or later; looping on it would spin for ever.
        if (got == -1) break;
        // A key in the accelerator table is turned into WM_COMMAND by this call and must not be
        // translated or dispatched a second time.
        if (!TranslateAcceleratorW(message.hwnd, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // got keeps the value that ended the loop, so only an error exit comes here.
    if (got == -1) {
        // Ends as Exit does, so that a recording is finished and the camera released.
        if (IsWindow(window)) DestroyWindow(window);
        return 0;
    }
    // WM_QUIT carries the code given to PostQuitMessage, which is 0 from WM_DESTROY.
    return (int)message.wParam;
}

// Start-up: find the camera and build the first graph, stopped. On failure the window destroys itself
// inside its own creation, with the quit message posted, and is never shown.
static LRESULT OnCreate(HWND window) {
    // Every flag starts off before the camera search, so a failure leaves nothing marked as
    // previewing, recording or ready.
    CameraContext* context = &g_cameraContext;
    context->previewOn = 0;
    context->grabberWanted = 0;
    context->captureMode = 0;
    context->recording = 0;
    context->cameraReady = 0;
    HMENU menu = GetMenu(window);
    // Nothing in this function enables these two items again.
    EnableMenuItem(menu, CMD_CAPTURE_VIDEO, MF_BYCOMMAND | MF_DISABLED);
    EnableMenuItem(menu, CMD_SNAP, MF_BYCOMMAND | MF_DISABLED);

    LPCWSTR caption = NULL;
    LPCWSTR text = NULL;
    if (!FindCamera(context)) {
        caption = TEXT("Connect to Camera Failed!");
        text = TEXT("Cannot Connect to camera.\nPress OK to exit program.");
    } else {
        context->cameraReady = 1;
        // The first graph is built with the grabber branch.
        context->grabberWanted = 1;
        GraphResult result = BuildCaptureGraph(context, window);
        // Either way the graph was built; the result differs only in whether an encoder is in it.
        if (result == GraphOkEncoder || result == GraphOkNoEncoder) return 0;
        caption = TEXT("Render Graph Failed!");
        text = TEXT("DirectShow components initial failed.\nPress OK to exit program.");
    }
    MessageBoxW(window, text, caption, MB_OK);
    // Released here, and WM_DESTROY then runs StopGraph and ReleaseAll again on the same context.
    ReleaseAll(context);
    DestroyWindow(window);
    PostQuitMessage(0);
    return 0;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: return OnCreate(window);
        case WM_COMMAND: return HandleCommand(window, message, wParam, lParam);
        case WM_GRAPH_EVENT: HandleGraphEvents(window, &g_cameraContext); return 0;
        // BeginPaint validates the update region; without it the system would keep sending
        // WM_PAINT.
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window, &paint);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_DESTROY:
            // Stopped before release, the same order the tests use in TearDown.
            StopGraph(&g_cameraContext);
            ReleaseAll(&g_cameraContext);
            PostQuitMessage(0);
            return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}
