#include "user/qt/qt_presenter.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include "log.h"
#include "user/qt/qt_top_window.h"
#include "user/qt/qt_video_widget.h"
#include "user/user_input.h"
#include "user/user_model.h"
#include "user/user_resources.h"

namespace tarnelo {
namespace {

QString ToQString(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

QPixmap IconPixmap(WORD group) {
    std::vector<uint8_t> file = IconFileOf(group);
    QPixmap pixmap;
    if (!file.empty()) pixmap.loadFromData(file.data(), static_cast<uint>(file.size()), "ICO");
    return pixmap;
}

// The template's font at the size its dialog units were computed for. The shell dialog font is a
// logical name; the faces below have close enough metrics that the templates' texts fit their controls.
QFont DialogFont(const Window& dialog) {
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"),
                                   {QStringLiteral("Tahoma"), QStringLiteral("Microsoft Sans Serif"),
                                    QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                    QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans Condensed")});
        return true;
    }();
    (void)substituted;
    QFont font = QApplication::font();
    if (!dialog.dialog || dialog.dialog->pointSize <= 0) return font;
    font = QFont(ToQString(dialog.dialog->fontName));
    font.setPixelSize((dialog.dialog->pointSize * 96 + 36) / 72);
    // The substitutes run a little wider than the face the templates were designed with.
    font.setStretch(92);
    if (dialog.dialog->fontWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp(dialog.dialog->fontWeight, 100, 900)));
    return font;
}

}  // namespace

QtPresenter::QtPresenter() : dispatcher_(QAbstractEventDispatcher::instance()) {
    qApp->installEventFilter(this);
    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (applyingFocus_ || !now) return;
        HWND hwnd = WindowFor(now);
        if (hwnd && GetFocus() != hwnd && AcceptsInput(hwnd)) SetFocus(hwnd);
    });
}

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
                button->setAutoDefault(false);
                button->setDefault((w->style & 0x0F) == BS_DEFPUSHBUTTON);
                QObject::connect(button, &QPushButton::clicked, this, [hwnd] { ClickButton(hwnd); });
                widget = button;
                break;
            }
            case WindowKind::Edit: {
                auto* edit = new QLineEdit(parent);
                QObject::connect(edit, &QLineEdit::textEdited, this, [hwnd](const QString& text) {
                    TypeIntoEdit(hwnd, std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                                                      static_cast<size_t>(text.size())));
                });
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
                QObject::connect(combo, &QComboBox::activated, this, [hwnd](int index) { SelectComboItem(hwnd, index); });
                widget = combo;
                break;
            }
            case WindowKind::Dialog:
                // A page inside a dialog: a plain area for its controls.
                widget = new QWidget(parent);
                break;
            default:
                widget = new QtVideoWidget(parent);
                break;
        }
        if (!(w->style & WS_TABSTOP) && w->kind != WindowKind::Plain) widget->setFocusPolicy(Qt::ClickFocus);
        if (w->kind == WindowKind::Static) widget->setFocusPolicy(Qt::NoFocus);
        if (parentWindow && parentWindow->kind == WindowKind::Dialog) widget->setFont(DialogFont(*parentWindow));
    }
    widgets_[hwnd] = widget;
    windows_[widget] = hwnd;
    TLOG_DEBUG("user", "qt: window %p (kind %d, %s) shown by %s", static_cast<void*>(hwnd), static_cast<int>(w->kind),
               w->isChild() ? "child" : "top-level", widget->metaObject()->className());
    ApplyText(hwnd);
    ApplyItems(hwnd);
    ApplyCheck(hwnd);
    ApplyGeometry(hwnd);
    widget->setEnabled(w->isChild() ? w->enabled() : true);
    if (w->isChild()) widget->setVisible(w->visible());
}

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
        if (edit->text() != text) edit->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if ((w->style & 0x1F) == SS_ICON) {
            QPixmap pixmap = IconPixmap(static_cast<WORD>(w->iconId));
            if (!pixmap.isNull()) label->setPixmap(pixmap);
        } else {
            // Without SS_NOPREFIX a static shows & as the underline of the next letter.
            if (!(w->style & SS_NOPREFIX)) text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
            label->setText(text);
        }
    }
}

void QtPresenter::ApplyItems(HWND hwnd) {
    Window* w = UserModel::Get().Find(hwnd);
    auto* combo = qobject_cast<QComboBox*>(WidgetFor(hwnd));
    if (!w || !combo) return;
    QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::u16string& item : w->items) combo->addItem(ToQString(item));
    combo->setCurrentIndex(w->selection);
}

void QtPresenter::ApplyCheck(HWND hwnd) {
    Window* w = UserModel::Get().Find(hwnd);
    auto* box = qobject_cast<QCheckBox*>(WidgetFor(hwnd));
    if (!w || !box) return;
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
    if (changes & kChangeSelection && w->textSelected) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
    }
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
    if (changes & kChangeFocus && GetFocus() == hwnd) {
        applyingFocus_ = true;
        // The focus window's top-level window becomes the active one, as an owner does when its modal
        // dialog closes.
        if (widget->window()->isVisible() && !widget->window()->isActiveWindow()) widget->window()->activateWindow();
        if (!widget->hasFocus()) widget->setFocus(Qt::OtherFocusReason);
        applyingFocus_ = false;
    }
}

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
    // Held-back keys come before anything new, and a key the model must see first stops the replay.
    if (ReplayDeferredKeys()) return;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool QtPresenter::ReplayDeferredKeys() {
    bool replayed = false;
    while (!deferredKeys_.empty() && !UserModel::Get().queue().HasPosted()) {
        DeferredKey key = std::move(deferredKeys_.front());
        deferredKeys_.pop_front();
        replayed = true;
        // Like any key, it goes to the window that has the focus now: a dialog the keys before it opened
        // takes it from the window it was typed into.
        QWidget* to = WidgetFor(GetFocus());
        if (!to && key.window) to = key.window->focusWidget() ? key.window->focusWidget() : key.window.data();
        if (!to) continue;
        replayingKey_ = true;
        QApplication::sendEvent(to, key.event.get());
        replayingKey_ = false;
    }
    return replayed;
}

void QtPresenter::Wake() {
    if (dispatcher_) dispatcher_->wakeUp();
}

bool QtPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* top = widget ? dynamic_cast<QtTopWindow*>(widget->window()) : nullptr;
    if (!top) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A key typed after a Tab belongs to the control the Tab moves to, but the model moves the focus only
    // when it takes the Tab from its queue. Until it has taken what is queued, keys wait, in order.
    if (!replayingKey_ && (!deferredKeys_.empty() || UserModel::Get().queue().HasPosted())) {
        deferredKeys_.push_back(DeferredKey{top, std::unique_ptr<QKeyEvent>(key->clone())});
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    // Keys go to the window with the model's focus when it lies in this top-level window.
    HWND target = GetFocus();
    if (!target || TopLevelOf(target) != top->hwnd()) target = top->hwnd();
    if (top->isDialog()) {
        switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                PostKey(target, VK_RETURN);
                return true;
            case Qt::Key_Escape:
                PostKey(target, VK_ESCAPE);
                return true;
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                // The dialog manager keeps the template's tab order, pages included.
                PostKey(target, VK_TAB, key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier));
                return true;
            default:
                break;
        }
    }
    if (key->modifiers() & Qt::AltModifier) {
        QString text = key->text();
        char16_t ch = !text.isEmpty() ? text.at(0).unicode() : 0;
        if (!ch && key->key() >= 0x20 && key->key() < 0x7F) ch = static_cast<char16_t>(key->key());
        if (ch >= 0x20) {
            PostChar(target, ch, true);
            return true;
        }
    }
    return false;
}

bool InstallQtPresenter(int& argc, char** argv) {
    if (!QApplication::instance()) {
        if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY") &&
            !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            TLOG_ERROR("user", "no display for the Qt presenter (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)");
            return false;
        }
        // The application object lives as long as the process; argc must too.
        new QApplication(argc, argv);
    }
    UserModel::Get().SetPresenter(std::make_unique<QtPresenter>());
    return true;
}

}  // namespace tarnelo
