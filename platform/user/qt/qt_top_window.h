// A top-level window of the model shown by Qt: an optional menu bar above a client area in which the
// window's children are placed. Dialogs and message boxes are top-level windows too. GUI thread.
#ifndef TARNELO_PLATFORM_USER_QT_TOP_WINDOW_H
#define TARNELO_PLATFORM_USER_QT_TOP_WINDOW_H

#include <QWidget>

#include <windows.h>

class QMenuBar;
class QMenu;

namespace tarnelo {

class Menu;

class QtTopWindow : public QWidget {
public:
    QtTopWindow(HWND hwnd, QWidget* owner, bool dialog);

    HWND hwnd() const { return hwnd_; }
    bool isDialog() const { return dialog_; }
    QWidget* client() const { return client_; }
    QMenuBar* menuBar() const { return menuBar_; }

    // Builds the menu bar from the window's menu, or removes it.
    void SetMenu(Menu* menu);
    // Follows the check and enable states of the model's items.
    void RefreshMenu();
    // Places the window so that its client area is where the model has it.
    void ApplyGeometry();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void AddItems(QMenu* into, Menu& menu);
    void LayOut();

    HWND hwnd_;
    bool dialog_;
    bool applying_ = false;
    QMenuBar* menuBar_ = nullptr;
    QWidget* client_;
};

}  // namespace tarnelo

#endif
