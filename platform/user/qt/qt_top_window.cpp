/*
 * Mirrors one model window as a Qt top-level widget, with an optional menu bar above a client
 * widget that holds the children. Geometry flows from the model through ApplyGeometry. Moves and
 * resizes made by the user flow back through SetWindowPos, and applying_ keeps the two directions
 * from feeding each other. Closing and menu commands go to the model, which decides, and
 * RefreshMenu then copies the model's check and enable states back onto the actions.
 */
#include "user/qt/qt_top_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>

#include "user/menu.h"
#include "user/user_input.h"
#include "user/user_metrics.h"
#include "user/user_model.h"
#include "user/window_geometry.h"

namespace tarnelo {
namespace {

// The length is passed explicitly, so the conversion does not depend on a terminator and keeps any
// embedded nulls.
QString ToQString(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// CustomizeWindowHint makes Qt show only the listed hints, so a dialog gets a title, a system menu
// and a close button, and nothing else. The owner becomes the Qt parent, which keeps the window
// above its owner.
QtTopWindow::QtTopWindow(HWND hwnd, QWidget* owner, bool dialog)
    : QWidget(owner, dialog ? Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                  Qt::CustomizeWindowHint
                            : Qt::Window),
      hwnd_(hwnd),
      dialog_(dialog),
      client_(new QWidget(this)) {
    if (dialog) setWindowModality(Qt::ApplicationModal);
    setFocusPolicy(Qt::StrongFocus);
    client_->setAutoFillBackground(true);
}

// The bar is rebuilt from scratch on every call. Only popup entries of the top menu become bar
// entries; plain commands at the top level are skipped. The bar is kept inside the window rather
// than made native, so that LayOut can place it at a fixed height. LayOut runs in both cases
// because adding or removing the bar moves the client area.
void QtTopWindow::SetMenu(Menu* menu) {
    delete menuBar_;
    menuBar_ = nullptr;
    if (menu) {
        menuBar_ = new QMenuBar(this);
        menuBar_->setNativeMenuBar(false);
        for (MenuItem& item : menu->items()) {
            if (item.popup) {
                AddItems(menuBar_->addMenu(ToQString(item.text)), *item.popup);
            }
        }
        menuBar_->show();
        RefreshMenu();
    }
    LayOut();
}

// Recurses into submenus. Each command's id is stored in the action's data so that RefreshMenu can
// find the model item, and it is captured by value for the model call.
void QtTopWindow::AddItems(QMenu* into, Menu& menu) {
    for (MenuItem& item : menu.items()) {
        if (item.separator) {
            into->addSeparator();
        } else if (item.popup) {
            AddItems(into->addMenu(ToQString(item.text)), *item.popup);
        } else {
            QAction* action = into->addAction(ToQString(item.text));
            UINT id = item.id;
            action->setData(id);
            QObject::connect(action, &QAction::triggered, this, [this, id] {
                ChooseMenuCommand(hwnd_, id);
                // Qt toggles a checkable action itself; the model decides.
                RefreshMenu();
            });
        }
    }
}

// findChildren searches recursively, so submenus at every depth are covered. Actions whose id the
// model no longer knows are left as they are.
void QtTopWindow::RefreshMenu() {
    if (!menuBar_) return;
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd_);
    Menu* menu = w ? model.FindMenu(w->menu) : nullptr;
    if (!menu) return;
    for (QMenu* popup : menuBar_->findChildren<QMenu*>()) {
        for (QAction* action : popup->actions()) {
            if (action->isSeparator() || action->menu()) continue;
            const MenuItem* item = menu->FindCommand(action->data().toUInt());
            if (!item) continue;
            // Only a checked item shows a mark; unchecked items look like plain commands.
            bool checked = (item->state & MF_CHECKED) != 0;
            // An action is made checkable only while it is checked; otherwise Qt would draw an
            // empty check box.
            action->setCheckable(checked);
            action->setChecked(checked);
            // Only MF_GRAYED draws grey; an MF_DISABLED item looks normal and the model refuses it.
            action->setEnabled((item->state & MF_GRAYED) == 0);
        }
    }
}

// Example: a client origin of (100,200), a size of 300x200 and a menu bar of height m place the
// widget at (100,200−m) with size 300x(200+m). applying_ makes the move and resize events raised
// during setGeometry skip the write-back to the model.
void QtTopWindow::ApplyGeometry() {
    Window* w = UserModel::Get().Find(hwnd_);
    if (!w) return;
    POINT origin = ClientScreenOrigin(*w);
    SIZE size = ClientSize(*w);
    int menuHeight = menuBar_ ? metrics::kMenuBar : 0;
    applying_ = true;
    setGeometry(origin.x, origin.y - menuHeight, size.cx, size.cy + menuHeight);
    applying_ = false;
    LayOut();
}

void QtTopWindow::LayOut() {
    int menuHeight = menuBar_ ? metrics::kMenuBar : 0;
    if (menuBar_) menuBar_->setGeometry(0, 0, width(), menuHeight);
    client_->setGeometry(0, menuHeight, width(), height() - menuHeight);
}

void QtTopWindow::closeEvent(QCloseEvent* e) {
    // The model decides whether the window goes; it tells us when it does.
    e->ignore();
    PressCloseBoxOf(hwnd_);
}

// This inverts ApplyGeometry. With the widget at (100,180), m = 20 and insets of left 4 and top
// 30, the model window goes to (96,170). An unchanged position returns early, which avoids a
// needless SetWindowPos.
void QtTopWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (applying_) return;
    // The user (or the window manager) moved the window: the model's window follows.
    Window* w = UserModel::Get().Find(hwnd_);
    if (!w) return;
    RECT insets = ClientInsets(*w);
    int menuHeight = menuBar_ ? metrics::kMenuBar : 0;
    int x = geometry().x() - insets.left, y = geometry().y() + menuHeight - insets.top;
    if (x == w->rect.left && y == w->rect.top) return;
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// LayOut runs on every resize, but only non-dialogs write their size back. AdjustWindowRect turns
// the client size (the widget's height minus the menu bar) into the model's outer size, frame
// included.
void QtTopWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayOut();
    if (applying_ || dialog_) return;
    // The user resized the window: the model's window follows, frame and menu included.
    Window* w = UserModel::Get().Find(hwnd_);
    if (!w) return;
    SIZE client = ClientSize(*w);
    int menuHeight = menuBar_ ? metrics::kMenuBar : 0;
    if (client.cx == width() && client.cy == height() - menuHeight) return;
    RECT r{0, 0, width(), height() - menuHeight};
    AdjustWindowRect(&r, w->style, w->menu != nullptr);
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

}  // namespace tarnelo
