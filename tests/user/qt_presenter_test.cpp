// The Qt presenter on Qt's offscreen platform: menu bar states, keyboard input, dialogs laid out from
// their templates, and video drawn from the window's surface. The video tests run again in an X server
// (QT_QPA_PLATFORM=xcb), where the widget hands frames to the server itself, and in one reached over TCP,
// which cannot map them; the shots are the server's own pixels.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <thread>

#include "user/qt/qt_presenter.h"
#include "user/qt/qt_top_window.h"
#include "user/qt/qt_video_widget.h"
#include "user/user_fixture.h"
#include "user/video_surface.h"
#include "resource.h"

namespace tarnelo::testing {
namespace {

class QtPresenterTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "test_user";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(InstallQtPresenter(argc, argv));
        presenter = dynamic_cast<QtPresenter*>(&UserModel::Get().presenter());
        ASSERT_NE(presenter, nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(ICON_LARGE));
        wc.lpszMenuName = MAKEINTRESOURCEW(MENU_MAIN);
        wc.lpszClassName = u"QtMain";
        ASSERT_NE(RegisterClassExW(&wc), 0);
        main = CreateWindowExW(0, u"QtMain", u"Tarnelo", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                               nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(main, nullptr);
        RECT r{0, 0, 320, 240};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, TRUE);
        SetWindowPos(main, HWND_TOP, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE);
        ShowWindow(main, SW_SHOWNORMAL);
    }
    QtTopWindow* Top(HWND hwnd) { return dynamic_cast<QtTopWindow*>(presenter->WidgetFor(hwnd)); }
    QAction* Action(UINT id) {
        for (QAction* a : Top(main)->menuBar()->findChildren<QAction*>())
            if (!a->menu() && !a->isSeparator() && a->data().toUInt() == id) return a;
        return nullptr;
    }
    // Takes what Qt and the model have to deliver, without waiting.
    std::vector<UINT> Drain() {
        QCoreApplication::processEvents();
        std::vector<UINT> out;
        MSG msg;
        while (UserModel::Get().queue().Take([](const MSG&) { return true; }, &msg)) {
            out.push_back(msg.message == WM_COMMAND ? LOWORD(msg.wParam) : 0);
            DispatchMessageW(&msg);
        }
        return out;
    }
    // What the widget shows: on X11, the window's pixels as the server has them (read after everything
    // sent before); elsewhere Qt's rendering of the widget.
    static QImage Shot(QtVideoWidget* widget) {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return widget->grab().toImage();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
        QCoreApplication::processEvents();
        // A local X server maps the frames; one reached over the network cannot, and Qt paints them.
        EXPECT_EQ(widget->showsFramesItself(), qgetenv("TARNELO_X_SERVER_MAPS_FRAMES") != "0");
        return widget->screen()->grabWindow(widget->winId()).toImage();
    }
    QtPresenter* presenter = nullptr;
    HWND main = nullptr;
};

TEST_F(QtPresenterTest, MenuBarShowsTheMenusAndFollowsTheirStates) {
    QtTopWindow* top = Top(main);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(top->windowTitle(), QStringLiteral("Tarnelo"));
    EXPECT_FALSE(top->windowIcon().isNull()) << "the class icon, read from the resources";
    QStringList titles;
    for (QAction* a : top->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&Setting", "&Capture", "&Help"}));
    EXPECT_EQ(top->client()->size(), QSize(320, 240)) << "the client area the program asked for";

    HMENU menu = GetMenu(main);
    CheckMenuItem(menu, CMD_PREVIEW, MF_BYCOMMAND | MF_CHECKED);
    EnableMenuItem(menu, CMD_SNAP, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(menu, CMD_CAPTURE_VIDEO, MF_BYCOMMAND | MF_DISABLED);
    EXPECT_TRUE(Action(CMD_PREVIEW)->isChecked());
    EXPECT_FALSE(Action(CMD_SNAP)->isEnabled()) << "grayed";
    EXPECT_TRUE(Action(CMD_CAPTURE_VIDEO)->isEnabled()) << "disabled items are drawn normally";

    Action(CMD_CAPTURE_VIDEO)->trigger();
    Action(CMD_SNAP)->trigger();
    Action(CMD_PREVIEW)->trigger();
    EXPECT_EQ(Drain(), std::vector<UINT>{CMD_PREVIEW}) << "only the selectable item is chosen";
    EXPECT_TRUE(Action(CMD_PREVIEW)->isChecked()) << "the model, not Qt, decides the check";
    CheckMenuItem(menu, CMD_PREVIEW, MF_BYCOMMAND | MF_UNCHECKED);
    EXPECT_FALSE(Action(CMD_PREVIEW)->isChecked());
}

TEST_F(QtPresenterTest, AltWithACharacterReachesTheFocusedWindowAsASystemCharacter) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Question, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("?"));
    QApplication::sendEvent(Top(main)->client(), &press);
    Drain();
    auto it = std::find_if(received.begin(), received.end(), [](const Received& r) { return r.msg == WM_SYSCHAR; });
    ASSERT_NE(it, received.end());
    EXPECT_EQ(it->wParam, static_cast<WPARAM>(u'?'));
}

TEST_F(QtPresenterTest, VideoChildDrawsTheLatestFrameUprightWithoutBlockingThePublisher) {
    HWND video = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 328, 248, main);
    std::shared_ptr<VideoSurface> surface = VideoSurfaceFor(video);
    auto* widget = dynamic_cast<QtVideoWidget*>(presenter->WidgetFor(video));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), Top(main)->client()) << "clipped by the client area";

    // 2 x 2, top-down blue, green, red, 255: the first row in memory is the top of the picture.
    auto frame = std::make_shared<VideoFrame>();
    frame->width = 2;
    frame->height = 2;
    frame->stride = 8;
    frame->pixels = {255, 0, 0,   255, 255, 0, 0,   255,   // top row: blue
                     0,   0, 255, 255, 0,   0, 255, 255};  // bottom row: red
    std::thread streaming([&] { surface->Publish(frame); });
    streaming.join();
    presenter->WaitForInput();  // the wake-up
    QImage shot = Shot(widget);
    // The window reaches 8 rows below its parent's client area, which clips it.
    EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(Qt::blue));
    EXPECT_EQ(QColor(shot.pixel(5, 235)), QColor(Qt::red));
    EXPECT_GE(widget->framesDrawn(), 1u);
    DestroyWindow(video);
    surface->Publish(frame);  // after the window went: nothing is posted to a dead widget
    QCoreApplication::processEvents();
}

// The video window is a few pixels larger than the frame (its owner's frame thickness): the picture is
// stretched over all of it, each quarter of the frame landing where a nearest-pixel stretch puts it. The
// frame lies in frame memory, as the renderer's do, at an offset into it, and is replaced by a second one in
// the same memory, as a running stream reuses it, then by a third in ordinary memory: the window shows each.
TEST_F(QtPresenterTest, VideoChildStretchesTheFrameOverASlightlyLargerWindow) {
    HWND video = MakeWindow(WS_CHILD | WS_VISIBLE, 0, 0, 208, 158, main);
    std::shared_ptr<VideoSurface> surface = VideoSurfaceFor(video);
    auto* widget = dynamic_cast<QtVideoWidget*>(presenter->WidgetFor(video));
    ASSERT_NE(widget, nullptr);
    constexpr int kW = 200, kH = 150, kOffset = 4096;
    std::shared_ptr<FrameMemory> memory = FrameMemory::Make(kOffset + kW * 4 * kH);
    ASSERT_NE(memory, nullptr);
    // kW x kH in four quarters: top left, red over green, bottom right.
    auto publish = [&](QColor topLeft, QColor bottomRight, bool inFrameMemory) {
        auto frame = std::make_shared<VideoFrame>();
        frame->width = kW;
        frame->height = kH;
        frame->stride = kW * 4;
        if (inFrameMemory) {
            frame->LieIn(memory, kOffset);
        } else {
            frame->pixels.resize(kW * 4 * kH);
        }
        uint8_t* p = inFrameMemory ? memory->data() + kOffset : frame->pixels.data();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x, p += 4) {
                QColor c = y < kH / 2 ? (x < kW / 2 ? topLeft : Qt::red) : (x < kW / 2 ? Qt::green : bottomRight);
                p[0] = static_cast<uint8_t>(c.blue()), p[1] = static_cast<uint8_t>(c.green());
                p[2] = static_cast<uint8_t>(c.red()), p[3] = 255;
            }
        surface->Publish(frame);
        presenter->WaitForInput();  // the wake-up
    };
    // Column 100 of the frame starts at 100 * 208 / 200 = 104, row 75 at 75 * 158 / 150 = 79.
    struct Point {
        int x, y;
    };
    const Point topLeft[] = {{0, 0}, {103, 78}}, topRight[] = {{104, 78}, {207, 0}},
                bottomLeft[] = {{103, 79}, {0, 157}}, bottomRight[] = {{104, 79}, {207, 157}};
    const struct {
        QColor first, last;
        bool inFrameMemory;
    } frames[] = {{Qt::blue, Qt::white, true}, {Qt::white, Qt::blue, true}, {Qt::blue, Qt::white, false}};
    for (const auto& [first, last, inFrameMemory] : frames) {
        publish(first, last, inFrameMemory);
        QImage shot = Shot(widget);
        ASSERT_EQ(shot.size(), QSize(208, 158));
        for (const Point& p : topLeft) EXPECT_EQ(QColor(shot.pixel(p.x, p.y)), first) << "at " << p.x << "," << p.y;
        for (const Point& p : topRight)
            EXPECT_EQ(QColor(shot.pixel(p.x, p.y)), QColor(Qt::red)) << "at " << p.x << "," << p.y;
        for (const Point& p : bottomLeft)
            EXPECT_EQ(QColor(shot.pixel(p.x, p.y)), QColor(Qt::green)) << "at " << p.x << "," << p.y;
        for (const Point& p : bottomRight) EXPECT_EQ(QColor(shot.pixel(p.x, p.y)), last) << "at " << p.x << "," << p.y;
    }
    DestroyWindow(video);
}

// Runs fn once the model has taken every message posted so far (a key goes through the model's loop).
void AfterModel(std::function<void()> fn) {
    QTimer::singleShot(0, [fn = std::move(fn)]() mutable {
        if (UserModel::Get().queue().HasPosted())
            AfterModel(std::move(fn));
        else
            fn();
    });
}

void SendKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* to = modal->focusWidget() ? modal->focusWidget() : modal;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(to, &press);
}

// The video path dialog with "old" in its edit, run modally; what its edit holds when OK is pressed goes to
// *read.
INT_PTR RunVideoPathDialog(HWND owner, std::u16string* read) {
    static std::u16string* target;
    target = read;
    return DialogBoxParamW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DLG_VIDEO_PATH), owner,
        [](HWND d, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
            if (msg == WM_INITDIALOG) {
                SetDlgItemTextW(d, EDIT_VIDEO_PATH, u"old");
                return TRUE;
            }
            if (msg == WM_COMMAND && wParam == IDOK) {
                WCHAR buffer[260];
                GetDlgItemTextW(d, EDIT_VIDEO_PATH, buffer, 260);
                *target = buffer;
                EndDialog(d, 1);
            }
            return FALSE;
        },
        0);
}

TEST_F(QtPresenterTest, DialogIsLaidOutFromItsTemplateAndTakesTheKeyboard) {
    struct Seen {
        std::u16string text;
        QRect okGeometry;
        bool modal = false;
        std::vector<QString> focus;  // the focused widget's class after each Tab
        QString selectedOnTab;
    } seen;
    auto noteFocus = [&seen] {
        // The dialog's focus widget: the window itself may not be active yet on the offscreen platform.
        QWidget* f = QApplication::activeModalWidget()->focusWidget();
        seen.focus.push_back(f ? QString::fromLatin1(f->metaObject()->className()) : QString());
    };
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        seen.modal = true;
        auto buttons = dialog->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 1);
        seen.okGeometry = buttons[0]->geometry();
        noteFocus();
        // Tab from OK to the edit selects its text, so typing replaces it; Shift+Tab goes back to OK,
        // where Enter means OK.
        SendKey(Qt::Key_Tab);
        AfterModel([&] {
            noteFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(QApplication::activeModalWidget()->focusWidget()))
                seen.selectedOnTab = edit->selectedText();
            for (QChar c : QStringLiteral("/tmp/v.avi")) SendKey(Qt::Key_unknown, Qt::NoModifier, QString(c));
            SendKey(Qt::Key_Backtab, Qt::ShiftModifier);
            AfterModel([&] {
                noteFocus();
                SendKey(Qt::Key_Return);
            });
        });
    });
    INT_PTR result = RunVideoPathDialog(main, &seen.text);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.text, u"/tmp/v.avi");
    EXPECT_EQ(seen.focus, (std::vector<QString>{"QPushButton", "QLineEdit", "QPushButton"}));
    EXPECT_EQ(seen.selectedOnTab, QStringLiteral("old"));
    // OK at 136, 30, 50 x 14 dialog units, in the client area.
    EXPECT_EQ(seen.okGeometry, QRect(204, 49, 75, 23));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QtPresenterTest, KeysTypedRightAfterATabGoToTheControlItMovesTo) {
    // A fast typist: Tab, "15", Tab, Space, all before the model has taken the first Tab.
    QTimer::singleShot(0, [] {
        SendKey(Qt::Key_Tab);
        SendKey(Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        SendKey(Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
        SendKey(Qt::Key_Tab);
        SendKey(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QWidget* modal = QApplication::activeModalWidget();
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(modal->focusWidget() ? modal->focusWidget() : modal, &release);
    });
    static std::u16string read;
    read.clear();
    INT_PTR result = DialogBoxParamW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DLG_FRAME_RATE), main,
        [](HWND d, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
            if (msg == WM_INITDIALOG) {
                SetDlgItemTextW(d, EDIT_FRAME_RATE, u"30");
                return TRUE;
            }
            if (msg == WM_COMMAND && wParam == BTN_FRAME_RATE_OK) {
                WCHAR buffer[32];
                GetDlgItemTextW(d, EDIT_FRAME_RATE, buffer, 32);
                read = buffer;
                EndDialog(d, 1);
            }
            return FALSE;
        },
        0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(read, u"15");
}

// A click is the one way Qt's focus leads the model's: the edit clicked at its left end takes the focus and
// the caret there, and the keys that follow go to the model's edit, which the widget then shows.
TEST_F(QtPresenterTest, AClickGivesTheModelsFocusAndTheEditShowsTheModelsTextAndCaret) {
    struct Seen {
        QString shown;
        int caret = -1;
        std::u16string read;
    } seen;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        dialog->activateWindow();
        QCoreApplication::processEvents();
        // As the window system delivers it, so that Qt gives the focus for the click.
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(2, edit->height() / 2));
        SendKey(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        SendKey(Qt::Key_Right);
        SendKey(Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
        AfterModel([&seen, edit] {
            seen.shown = edit->text();
            seen.caret = edit->cursorPosition();
            SendKey(Qt::Key_Return);
        });
    });
    INT_PTR result = RunVideoPathDialog(main, &seen.read);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seen.read, u"xoyld");
    EXPECT_EQ(seen.shown, QStringLiteral("xoyld"));
    EXPECT_EQ(seen.caret, 3);
}

TEST_F(QtPresenterTest, KeysTypedWhileAKeyOpensADialogGoToTheDialog) {
    // Alt+O opens a dialog; Esc, typed before the model has taken Alt+O, is for that dialog.
    static INT_PTR result;
    result = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m != WM_SYSCHAR || w != u'o') return DefWindowProcW(h, m, w, l);
        result = DialogBoxParamW(
            GetModuleHandleW(nullptr), MAKEINTRESOURCEW(DLG_FRAME_RATE), h,
            [](HWND d, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
                if (msg == WM_COMMAND && wParam == IDCANCEL) EndDialog(d, 5);
                return msg == WM_INITDIALOG;
            },
            0);
        return 0;
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = u"QtOpener";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    HWND opener = CreateWindowExW(0, u"QtOpener", u"Opener", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    ShowWindow(opener, SW_SHOWNORMAL);
    SetFocus(opener);
    QWidget* typedInto = presenter->WidgetFor(opener);
    QTimer::singleShot(0, [typedInto] {
        QKeyEvent altO(QEvent::KeyPress, Qt::Key_O, Qt::AltModifier, QStringLiteral("o"));
        QApplication::sendEvent(typedInto, &altO);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(typedInto, &escape);
    });
    // Should the Esc go astray, a second one to the dialog ends the test. The timer goes with the test.
    bool strayEscape = false;
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, [&strayEscape] {
        if (!QApplication::activeModalWidget()) return;
        strayEscape = true;
        SendKey(Qt::Key_Escape);
    });
    fallback.start(3000);
    MSG msg;
    while (result == 0 && GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    EXPECT_EQ(result, 5);
    EXPECT_FALSE(strayEscape);
    DestroyWindow(opener);
}

TEST_F(QtPresenterTest, MessageBoxShowsCaptionAndTextAndEndsWithOk) {
    QString caption, text;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->findChild<QLabel*>()->text();
        box->findChild<QPushButton*>()->click();
    });
    EXPECT_EQ(
        MessageBoxW(main, u"Cannot Connect to camera.\nPress OK to exit program.", u"Connect to Camera Failed!", MB_OK),
        IDOK);
    EXPECT_EQ(caption, QStringLiteral("Connect to Camera Failed!"));
    EXPECT_EQ(text, QStringLiteral("Cannot Connect to camera.\nPress OK to exit program."));
}

}  // namespace
}  // namespace tarnelo::testing

namespace tarnelo::testing {
namespace {

// Every dialog opened over the main window, checked against its template, optionally saved as a picture
// (TARNELO_SCREENSHOT_DIR), and closed with Esc.
TEST_F(QtPresenterTest, EveryDialogMatchesItsTemplateAndClosesWithEsc) {
    struct Row {
        WORD id;
        const char* file;
        QSize client;
    } rows[] = {
        {DLG_FRAME_RATE, "dialog_frame_rate.png", QSize(173, 88)},
        {DLG_VIDEO_PATH, "dialog_video_path.png", QSize(290, 81)},
        {DLG_SNAP_PATH, "dialog_snap_path.png", QSize(368, 101)},
        {DLG_ABOUT, "dialog_about.png", QSize(255, 101)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        bool checked = false;
        QTimer::singleShot(0, [&] {
            auto* top = dynamic_cast<QtTopWindow*>(QApplication::activeModalWidget());
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(top->client()->size(), row.client);
            Window* dialog = UserModel::Get().Find(top->hwnd());
            ASSERT_NE(dialog, nullptr);
            for (HWND c : dialog->children) {
                Window* control = UserModel::Get().Find(c);
                QWidget* widget = presenter->WidgetFor(c);
                ASSERT_NE(widget, nullptr);
                EXPECT_EQ(widget->parentWidget(), top->client());
                EXPECT_EQ(widget->geometry(),
                          QRect(control->rect.left, control->rect.top, control->rect.right - control->rect.left,
                                control->rect.bottom - control->rect.top));
                EXPECT_TRUE(widget->isVisible());
                if ((control->style & 0x1F) == SS_ICON) {
                    auto* label = qobject_cast<QLabel*>(widget);
                    ASSERT_NE(label, nullptr);
                    EXPECT_FALSE(label->pixmap().isNull()) << "the icon is shown";
                }
            }
            if (const char* dir = std::getenv("TARNELO_SCREENSHOT_DIR"))
                top->grab().save(QString::fromLocal8Bit(dir) + "/" + QString::fromLatin1(row.file));
            checked = true;
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : top;
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(focus, &escape);
        });
        INT_PTR result = DialogBoxParamW(
            GetModuleHandleW(nullptr), MAKEINTRESOURCEW(row.id), main,
            [](HWND d, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
                if (msg == WM_COMMAND && wParam == IDCANCEL) EndDialog(d, 77);
                return msg == WM_INITDIALOG;
            },
            0);
        EXPECT_TRUE(checked);
        EXPECT_EQ(result, 77);
    }
}

}  // namespace
}  // namespace tarnelo::testing

// Fontconfig keeps a cache for the life of the process, which the leak checker reports when Qt lays out text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
