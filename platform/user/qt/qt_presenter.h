// The presenter that shows the window model with Qt 6 Widgets: top-level windows with their menu bars,
// dialogs and message boxes laid out from the model, and video windows that draw their surface's frames.
// The model is the one source of truth: keys go to it, and it gives them to its focus window; Qt's focus
// only follows the model's, except where the user clicks a control. Every function is for the GUI thread,
// except Wake.
#ifndef TARNELO_PLATFORM_USER_QT_PRESENTER_H
#define TARNELO_PLATFORM_USER_QT_PRESENTER_H

#include <QObject>

#include <memory>
#include <unordered_map>

#include "user/presenter.h"

class QAbstractEventDispatcher;
class QKeyEvent;
class QWidget;

namespace tarnelo {

class QtTopWindow;

class QtPresenter : public QObject, public Presenter {
public:
    QtPresenter();
    ~QtPresenter() override;

    void WindowCreated(HWND hwnd) override;
    void WindowDestroyed(HWND hwnd) override;
    void WindowChanged(HWND hwnd, unsigned changes) override;
    void MenuChanged(HMENU menu) override;
    void Invalidated(HWND hwnd) override;
    void SurfaceAttached(HWND hwnd, const std::shared_ptr<VideoSurface>& surface) override;
    // Runs Qt's events until one arrives; the model then looks at its queue again.
    void WaitForInput() override;
    void Wake() override;

    // The widget that shows a window (a top-level window's whole widget), and the other way round.
    QWidget* WidgetFor(HWND hwnd) const;
    HWND WindowFor(const QWidget* widget) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where a window's children go: a top-level window's client area, or the child itself.
    QWidget* ContainerFor(HWND hwnd) const;
    void ApplyText(HWND hwnd);
    void ApplyGeometry(HWND hwnd);
    void ApplyItems(HWND hwnd);
    void ApplyCheck(HWND hwnd);
    void ApplyCaret(HWND hwnd);
    // Gives Qt's focus to the widget of the model's focus window.
    void ApplyFocus();
    // Every key typed into one of the model's windows goes to the model, which gives it to its focus window.
    bool KeyTyped(const QKeyEvent& key, const QtTopWindow& top);

    std::unordered_map<HWND, QWidget*> widgets_;
    std::unordered_map<const QWidget*, HWND> windows_;
    QAbstractEventDispatcher* dispatcher_;
};

// Makes the Qt presenter the model's presenter, creating the application object when there is none.
// GUI thread, once, before the first window. False when Qt cannot start (no display, say).
bool InstallQtPresenter(int& argc, char** argv);

}  // namespace tarnelo

#endif
