/*
 * Shows the window model through Qt widgets and feeds Qt's input back into the model. Two maps
 * link each model window to its widget and back; WindowCreated builds a widget by the window's
 * kind, and WindowChanged applies only the parts named by its change bits. Widget signals call the
 * model's input functions (clicks, edits, combo choices). An application-wide event filter takes
 * key presses from the top-level windows and posts them to the model as keys and characters. It
 * also keeps Qt's focus in line with the model's. WaitForInput runs the Qt event loop until an
 * event arrives, and Wake interrupts that wait from any thread.
 */
#include "user/qt/qt_presenter.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "log.h"
#include "user/qt/qt_top_window.h"
#include "user/qt/qt_video_widget.h"
#include "user/user_input.h"
#include "user/user_model.h"
#include "user/user_resources.h"

namespace tarnelo {
namespace {

// The length is passed explicitly, so the conversion does not depend on a terminator.
QString ToQString(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// A group with no icon data yields a null pixmap, which callers check or pass on as an empty icon.
QPixmap IconPixmap(WORD group) {
    std::vector<uint8_t> file = IconFileOf(group);
    QPixmap pixmap;
    if (!file.empty()) pixmap.loadFromData(file.data(), static_cast<uint>(file.size()), "ICO");
    return pixmap;
}

// The template's font at the size its dialog units were computed for. The shell dialog font is a
// logical name; the faces below have close enough metrics that the templates' texts fit their controls.
QFont DialogFont(const Window& dialog) {
    // The static initializer runs once per process, registering the substitutes before the first
    // dialog font is built.
    static const bool substituted = [] {
        QFont::insertSubstitutions(
            QStringLiteral("MS Shell Dlg"),
            {QStringLiteral("Tahoma"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
             QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans Condensed")});
        return true;
    }();
    (void)substituted;
    QFont font = QApplication::font();
    // Without a template font size, the application's font is used unchanged.
    if (!dialog.dialog || dialog.dialog->pointSize <= 0) return font;
    font = QFont(ToQString(dialog.dialog->fontName));
    // Points become pixels at 96 per inch, rounded: 8 points gives (768 + 36) / 72 = 11 pixels.
    font.setPixelSize((dialog.dialog->pointSize * 96 + 36) / 72);
    // The substitutes run a little wider than the face the templates were designed with.
    font.setStretch(92);
    // The template's weight is kept within 100 to 900, the range of QFont weights.
    if (dialog.dialog->fontWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(dialog.dialog->fontWeight, 100, 900)));
    return font;
}

}  // namespace

// The event dispatcher is taken from the constructing thread, the GUI thread, so that Wake can
// reach it from other threads. The filter on the application sees events before the widgets do.
QtPresenter::QtPresenter() : dispatcher_(QAbstractEventDispatcher::instance()) { qApp->installEventFilter(this); }

// Only top-level widgets are deleted here, because deleting one also deletes the child widgets
// under it.
QtPresenter::~QtPresenter() {
    if (qApp) qApp->removeEventFilter(this);
    // Top-level widgets own the rest.
    for (auto& [hwnd, widget] : widgets_)
        if (widget->isWindow()) delete widget;
}

QWidget* QtPresenter::WidgetFor(HWND hwnd) const {
    auto it = widgets_.find(hwnd);
    return it == widgets_.end() ? nullptr : it->second;
}

HWND QtPresenter::WindowFor(const QWidget* widget) const {
    auto it = windows_.find(widget);
    return it == windows_.end() ? nullptr : it->second;
}

// A top-level window places its children in its client area, not directly on itself.
QWidget* QtPresenter::ContainerFor(HWND hwnd) const {
    QWidget* widget = WidgetFor(hwnd);
    if (auto* top = dynamic_cast<QtTopWindow*>(widget)) return top->client();
    return widget;
}

void QtPresenter::WindowCreated(HWND hwnd) {
    UserModel& model = UserModel::Get();
    Window* w = model.Find(hwnd);
    if (!w) return;
    QWidget* widget = nullptr;
    if (!w->isChild()) {
        auto* top = new QtTopWindow(hwnd, WidgetFor(w->owner), w->kind == WindowKind::Dialog);
        if (Menu* menu = model.FindMenu(w->menu)) top->SetMenu(menu);
        if (w->windowClass) {
            if (auto group = IconGroupOf(w->windowClass->icon)) top->setWindowIcon(QIcon(IconPixmap(*group)));
        }
        widget = top;
    } else {
        // When the parent has no widget, the child gets none either and is not entered in the
        // maps, so later updates for it find nothing.
        QWidget* parent = ContainerFor(w->parent);
        if (!parent) return;
        Window* parentWindow = model.Find(w->parent);
        switch (w->kind) {
            case WindowKind::Button: {
                if (w->isCheckBox()) {
                    auto* box = new QCheckBox(parent);
                    // The model decides the state; Qt's own toggle is replaced by the model's.
                    QObject::connect(box, &QCheckBox::clicked, this, [hwnd] { ClickButton(hwnd); });
                    widget = box;
                    break;
                }
                auto* button = new QPushButton(parent);
                // Qt must not make whichever button has the focus the default one; only the
                // BS_DEFPUSHBUTTON type in the style's low bits does.
                button->setAutoDefault(false);
                button->setDefault((w->style & 0x0F) == BS_DEFPUSHBUTTON);
                QObject::connect(button, &QPushButton::clicked, this, [hwnd] { ClickButton(hwnd); });
                widget = button;
                break;
            }
            case WindowKind::Edit: {
                auto* edit = new QLineEdit(parent);
                // Keys reach the model, not the edit; the mouse still edits (paste from its menu) and places
                // the caret.
                QObject::connect(edit, &QLineEdit::textEdited, this, [hwnd](const QString& text) {
                    TypeIntoEdit(hwnd, std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                                                      static_cast<size_t>(text.size())));
                });
                // Reports the caret position, and whether the whole text is selected; a partial
                // selection is reported as no selection.
                auto placed = [hwnd, edit] {
                    PlaceEditCaret(hwnd, static_cast<size_t>(edit->cursorPosition()),
                                   edit->hasSelectedText() && edit->selectedText() == edit->text());
                };
                QObject::connect(edit, &QLineEdit::cursorPositionChanged, this, placed);
                QObject::connect(edit, &QLineEdit::selectionChanged, this, placed);
                widget = edit;
                break;
            }
            case WindowKind::Static: {
                auto* label = new QLabel(parent);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setTextFormat(Qt::PlainText);
                widget = label;
                break;
            }
            case WindowKind::ComboBox: {
                auto* combo = new QComboBox(parent);
                QObject::connect(combo, &QComboBox::activated, this,
                                 [hwnd](int index) { SelectComboItem(hwnd, index); });
                widget = combo;
                break;
            }
            case WindowKind::Dialog:
                // A page inside a dialog: a plain area for its controls.
                widget = new QWidget(parent);
                break;
            // Every other kind, Plain included, is shown by a video widget.
            default: widget = new QtVideoWidget(parent); break;
        }
        // Without WS_TABSTOP, a control can be focused by a click but not by Tab; a Static can
        // never take focus.
        if (!(w->style & WS_TABSTOP) && w->kind != WindowKind::Plain) widget->setFocusPolicy(Qt::ClickFocus);
        if (w->kind == WindowKind::Static) widget->setFocusPolicy(Qt::NoFocus);
        // Controls on a dialog use the dialog template's font and size.
        if (parentWindow && parentWindow->kind == WindowKind::Dialog) widget->setFont(DialogFont(*parentWindow));
    }
    // The widget is registered before the Apply calls below, because each of them finds it through
    // widgets_.
    widgets_[hwnd] = widget;
    windows_[widget] = hwnd;
    TLOG_DEBUG("user", "qt: window %p (kind %d, %s) shown by %s", static_cast<void*>(hwnd), static_cast<int>(w->kind),
               w->isChild() ? "child" : "top-level", widget->metaObject()->className());
    ApplyText(hwnd);
    ApplyItems(hwnd);
    ApplyCheck(hwnd);
    ApplyGeometry(hwnd);
    // A top-level widget is always enabled, and its visibility is left to a later
    // kChangeVisibility.
    widget->setEnabled(w->isChild() ? w->enabled() : true);
    if (w->isChild()) widget->setVisible(w->visible());
}

// Children are reported before their parent, so their entries are already gone when the parent's
// delete takes their widgets with it.
void QtPresenter::WindowDestroyed(HWND hwnd) {
    QWidget* widget = WidgetFor(hwnd);
    if (!widget) return;
    windows_.erase(widget);
    widgets_.erase(hwnd);
    widget->hide();
    delete widget;
}

void QtPresenter::ApplyText(HWND hwnd) {
    Window* w = UserModel::Get().Find(hwnd);
    QWidget* widget = WidgetFor(hwnd);
    if (!w || !widget) return;
    QString text = ToQString(w->text);
    if (!w->isChild()) {
        widget->setWindowTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // The edit is set only when its text differs, because setting the text moves the caret and
        // would report a new caret to the model.
        if (edit->text() != text) edit->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if ((w->style & 0x1F) == SS_ICON) {
            QPixmap pixmap = IconPixmap(static_cast<WORD>(w->iconId));
            if (!pixmap.isNull()) label->setPixmap(pixmap);
        } else {
            // Without SS_NOPREFIX a static shows & as the underline of the next letter.
            if (!(w->style & SS_NOPREFIX))
                text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
            label->setText(text);
        }
    }
}

void QtPresenter::ApplyItems(HWND hwnd) {
    Window* w = UserModel::Get().Find(hwnd);
    auto* combo = qobject_cast<QComboBox*>(WidgetFor(hwnd));
    if (!w || !combo) return;
    // Signals are blocked, so rebuilding the list sends nothing back to the model.
    QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::u16string& item : w->items) combo->addItem(ToQString(item));
    // A selection of -1 leaves no item chosen.
    combo->setCurrentIndex(w->selection);
}

void QtPresenter::ApplyCheck(HWND hwnd) {
    Window* w = UserModel::Get().Find(hwnd);
    auto* box = qobject_cast<QCheckBox*>(WidgetFor(hwnd));
    if (!w || !box) return;
    // Signals are blocked, so the model's own state is not echoed back to it as a new state.
    QSignalBlocker quiet(box);
    box->setChecked(w->checkState == BST_CHECKED);
}

void QtPresenter::ApplyGeometry(HWND hwnd) {
    Window* w = UserModel::Get().Find(hwnd);
    QWidget* widget = WidgetFor(hwnd);
    if (!w || !widget) return;
    if (auto* top = dynamic_cast<QtTopWindow*>(widget)) {
        top->ApplyGeometry();
    } else {
        int height = w->rect.bottom - w->rect.top;
        // A drop-down list's height is that of its open list; closed, it is one line high.
        if (qobject_cast<QComboBox*>(widget)) height = std::min(height, widget->sizeHint().height());
        widget->setGeometry(w->rect.left, w->rect.top, w->rect.right - w->rect.left, height);
    }
}

void QtPresenter::WindowChanged(HWND hwnd, unsigned changes) {
    Window* w = UserModel::Get().Find(hwnd);
    QWidget* widget = WidgetFor(hwnd);
    if (!w || !widget) return;
    TLOG_DEBUG("user", "qt: window %p changed (%#x): %ldx%ld at %ld,%ld, %s", static_cast<void*>(hwnd), changes,
               static_cast<long>(w->rect.right - w->rect.left), static_cast<long>(w->rect.bottom - w->rect.top),
               static_cast<long>(w->rect.left), static_cast<long>(w->rect.top), w->visible() ? "visible" : "hidden");
    if (changes & kChangeText) ApplyText(hwnd);
    if (changes & kChangeItems) ApplyItems(hwnd);
    if (changes & kChangeCheck) ApplyCheck(hwnd);
    // A new text moves Qt's caret, so the model's caret and selection are applied again after it.
    if (changes & (kChangeText | kChangeSelection)) ApplyCaret(hwnd);
    if (changes & kChangeGeometry) {
        // A child may have moved to another parent.
        if (w->isChild()) {
            QWidget* container = ContainerFor(w->parent);
            if (container && widget->parentWidget() != container) widget->setParent(container);
        }
        ApplyGeometry(hwnd);
    }
    if (changes & kChangeEnabled && w->isChild()) widget->setEnabled(w->enabled());
    if (changes & kChangeVisibility) {
        if (w->isChild()) {
            widget->setVisible(w->visible());
        } else if (w->visible()) {
            ApplyGeometry(hwnd);
            widget->show();
            widget->raise();
            widget->activateWindow();
        } else {
            widget->hide();
        }
    }
    // Qt's focus is moved only when the model's focus is on this window.
    if (changes & kChangeFocus && GetFocus() == hwnd) ApplyFocus();
}

void QtPresenter::ApplyCaret(HWND hwnd) {
    Window* w = UserModel::Get().Find(hwnd);
    auto* edit = qobject_cast<QLineEdit*>(WidgetFor(hwnd));
    if (!w || !edit) return;
    // The caret is moved only when it differs or a selection is shown, so an unchanged state does
    // not set off cursorPositionChanged back into the model.
    if (w->textSelected) {
        edit->selectAll();
    } else if (edit->hasSelectedText() || edit->cursorPosition() != static_cast<int>(w->caret)) {
        edit->setCursorPosition(static_cast<int>(w->caret));
    }
}

void QtPresenter::ApplyFocus() {
    QWidget* widget = WidgetFor(GetFocus());
    if (!widget) return;
    // The focus window's top-level window becomes the active one, as an owner does when its modal dialog
    // closes. The focus widget is named first, so that activation focuses it and no other.
    if (!widget->hasFocus()) widget->setFocus(Qt::OtherFocusReason);
    // A hidden top-level window is not activated.
    if (widget->window()->isVisible() && !widget->window()->isActiveWindow()) widget->window()->activateWindow();
}

// The menu handle is ignored: every top-level window refreshes its menu bar.
void QtPresenter::MenuChanged(HMENU) {
    for (auto& [hwnd, widget] : widgets_)
        if (auto* top = dynamic_cast<QtTopWindow*>(widget)) top->RefreshMenu();
}

void QtPresenter::Invalidated(HWND hwnd) {
    if (QWidget* widget = WidgetFor(hwnd)) widget->update();
}

void QtPresenter::SurfaceAttached(HWND hwnd, const std::shared_ptr<VideoSurface>& surface) {
    if (auto* video = dynamic_cast<QtVideoWidget*>(WidgetFor(hwnd))) video->Attach(surface);
}

void QtPresenter::WaitForInput() {
    // Blocks until at least one event has been processed, which includes a wake-up from Wake.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // New frames may have woken us.
    for (auto& [hwnd, widget] : widgets_)
        if (auto* video = dynamic_cast<QtVideoWidget*>(widget)) video->TakeFrameWake();
}

void QtPresenter::Wake() {
    // Called from other threads; the dispatcher's wakeUp makes the blocked processEvents return.
    if (dispatcher_) dispatcher_->wakeUp();
}

bool QtPresenter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Every other event, and every event this filter returns false for, goes on to Qt unchanged.
    if (type != QEvent::KeyPress && type != QEvent::FocusIn) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* top = widget ? dynamic_cast<QtTopWindow*>(widget->window()) : nullptr;
    if (!top) return false;  // Qt's own windows: open menus, a combo box's list
    if (type == QEvent::FocusIn) {
        // A click gives a control the focus, in the model; any other focus Qt gives follows the model's.
        HWND hwnd = WindowFor(widget);
        if (!hwnd) return false;
        // A click moves the model's focus, if the control accepts input. Otherwise, when the
        // model's focus is another window in this same top-level window, the model's focus is
        // applied again on the next turn of the event loop, after Qt has finished its own change.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
            if (GetFocus() != hwnd && AcceptsInput(hwnd)) SetFocus(hwnd);
        } else if (HWND focus = GetFocus(); focus && focus != hwnd && TopLevelOf(focus) == top->hwnd()) {
            QTimer::singleShot(0, this, [this] { ApplyFocus(); });
        }
        return false;
    }
    // The menu bar, once Alt has given it the keyboard, steps through its menus by itself.
    if (qobject_cast<QMenuBar*>(widget)) return false;
    // A key that KeyTyped takes is consumed, so the focused widget never sees it.
    return KeyTyped(*static_cast<QKeyEvent*>(event), *top);
}

bool QtPresenter::KeyTyped(const QKeyEvent& key, const QtTopWindow& top) {
    // Modifiers alone are Qt's (the menu bar's Alt); their state comes with the keys they change.
    switch (key.key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock: return false;
        default: break;
    }
    const bool alt = (key.modifiers() & Qt::AltModifier) != 0;
    const bool shift = (key.modifiers() & Qt::ShiftModifier) != 0 || key.key() == Qt::Key_Backtab;
    UINT virtualKey = 0;
    const int k = key.key();
    // Qt's codes for letters and digits are their uppercase ASCII values, the same as the Windows
    // virtual-key codes: Qt::Key_A is 0x41.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) {
        virtualKey = static_cast<UINT>(k);
    } else {
        static const std::pair<int, UINT> keys[] = {
            {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN}, {Qt::Key_Escape, VK_ESCAPE},
            {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},  {Qt::Key_Backspace, VK_BACK},
            {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Space, VK_SPACE},  {Qt::Key_Left, VK_LEFT},
            {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Up, VK_UP},        {Qt::Key_Down, VK_DOWN},
            {Qt::Key_Home, VK_HOME},     {Qt::Key_End, VK_END},
        };
        // A key not in the table leaves virtualKey at 0.
        for (const auto& [qt, vk] : keys)
            if (qt == k) virtualKey = vk;
    }
    // The character it types, as Windows translates it: control characters included (Enter, Esc, Tab,
    // Backspace), which dialogs and edits ignore.
    char16_t ch = 0;
    if (!key.text().isEmpty()) ch = key.text().at(0).unicode();
    // With Alt, the event often has no text, so the character is taken from the key code in lower
    // case: Alt+F gives key 0x46 and character 'f'.
    if (alt && !ch && k >= 0x20 && k < 0x7F) ch = static_cast<char16_t>(QChar(k).toLower().unicode());
    // A key with no virtual key and no character is left to Qt.
    if (!virtualKey && !ch) return false;
    TLOG_DEBUG("user", "qt: key %#x (character %#x%s) typed into %p; the focus is %p", virtualKey,
               static_cast<unsigned>(ch), alt ? ", Alt" : "", static_cast<void*>(top.hwnd()),
               static_cast<void*>(GetFocus()));
    // Shift is passed only with Tab, where Backtab or Shift+Tab moves backwards.
    if (virtualKey) PostKey(top.hwnd(), virtualKey, shift && virtualKey == VK_TAB, alt);
    // Control characters typed with Alt are dropped; without Alt they are posted, such as 0x0D for
    // Enter.
    if (ch && (ch >= 0x20 || !alt)) PostChar(top.hwnd(), ch, alt);
    return true;
}

bool InstallQtPresenter(int& argc, char** argv) {
    // The model must already name the calling thread as the GUI thread, because every presenter
    // call but Wake happens there.
    if (!UserModel::Get().OnGuiThread()) {
        TLOG_ERROR("user", "the Qt presenter is installed on the GUI thread, which is named first");
        return false;
    }
    if (!QApplication::instance()) {
        // Refuses to create the application when no display or platform is named in the
        // environment.
        if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY") &&
            !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            TLOG_ERROR("user", "no display for the Qt presenter (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)");
            return false;
        }
        // The application object lives as long as the process; argc must too.
        new QApplication(argc, argv);
    }
    // The presenter is built after the application object exists, so its constructor finds qApp
    // and the thread's event dispatcher.
    UserModel::Get().SetPresenter(std::make_unique<QtPresenter>());
    return true;
}

}  // namespace tarnelo
