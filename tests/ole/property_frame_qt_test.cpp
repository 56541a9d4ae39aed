// The property frame shown by the Qt presenter on Qt's offscreen platform: a person picks a format in the
// page's lists with the mouse and presses OK.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

#include "devices/virtual/virtual_camera.h"
#include "devices/virtual/virtual_camera_pin.h"
#include "dshow/filters/video_format.h"
#include "dshow/media_type.h"
#include "dshow/platform_clsids.h"
#include "user/qt/qt_presenter.h"
#include "user/user_model.h"

namespace tarnelo::testing {
namespace {

// Finds a button by its caption, or null if there is none.
QPushButton* Button(QWidget* frame, const QString& text) {
    for (QPushButton* b : frame->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

TEST(PropertyFrameQt, FormatChosenInTheListsIsSetByOk) {
    UserModel::Get().Reset();
    // An overwrite flag of 0 keeps any platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps referring to argc and argv for its whole life, so they are static.
    static int argc = 1;
    static char name[] = "test_ole";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(InstallQtPresenter(argc, argv));
    // Checks that the installed presenter really is the Qt one, so WidgetFor can be called.
    auto* presenter = dynamic_cast<QtPresenter*>(&UserModel::Get().presenter());
    ASSERT_NE(presenter, nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"QtOwner";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    HWND owner = CreateWindowExW(0, u"QtOwner", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 656, 539, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);

    auto camera = MakeComObject<VirtualCamera>(VirtualCameraOptions{false});
    auto config = ComPtr<IPin>(static_cast<IPin*>(camera->pin())).as<IAMStreamConfig>();
    QStringList sizes;
    bool shown = false;
    // Runs once the frame waits for the user.
    QTimer::singleShot(0, [&] {
        // The open frame is the front of the z-order.
        HWND frame = UserModel::Get().zOrder().front();
        QWidget* widget = presenter->WidgetFor(frame);
        ASSERT_NE(widget, nullptr);
        shown = widget->isVisible();
        auto combos = widget->findChildren<QComboBox*>();
        // Three lists: size, pixel format and frame rate.
        ASSERT_EQ(combos.size(), 3);
        for (int i = 0; i < combos[0]->count(); ++i) sizes << combos[0]->itemText(i);
        // Index 2 is "1280 x 720". setCurrentIndex does not emit activated, which Qt emits only
        // for user picks, so the test emits it to act as the person.
        combos[0]->setCurrentIndex(2);
        emit combos[0]->activated(2);
        if (const char* dir = std::getenv("TARNELO_SCREENSHOT_DIR"))
            widget->grab().save(QString::fromLocal8Bit(dir) + "/property_frame.png");
        // The OK click is left for a later pass of the event loop, after the selection above.
        QTimer::singleShot(0, [widget] { Button(widget, "OK")->click(); });
    });
    IUnknown* object = config.get();
    const CLSID page = CLSID_TarneloStreamFormatPropertyPage;
    EXPECT_EQ(OleCreatePropertyFrame(owner, 30, 30, nullptr, 1, &object, 1, &page, 0, 0, nullptr), S_OK);

    EXPECT_TRUE(shown);
    EXPECT_EQ(sizes, (QStringList{"640 x 480", "320 x 240", "1280 x 720", "1920 x 1080"}));
    AM_MEDIA_TYPE* t = nullptr;
    ASSERT_EQ(config->GetFormat(&t), S_OK);
    MediaType now(*t);
    DeleteMediaType(t);
    // Only the size changed, so the format stays YUY2 at 333333, that is 30 fps.
    EXPECT_EQ(now, VideoTypeFor({PixelFormat::Yuy2, 1280, 720, false}, 333333));

    // The picture page shows the filter's values in its edits.
    QStringList values;
    // A second timer drives the second frame. It collects every line edit's text in child order,
    // then cancels.
    QTimer::singleShot(0, [&] {
        QWidget* widget = presenter->WidgetFor(UserModel::Get().zOrder().front());
        for (QLineEdit* edit : widget->findChildren<QLineEdit*>()) values << edit->text();
        if (const char* dir = std::getenv("TARNELO_SCREENSHOT_DIR"))
            widget->grab().save(QString::fromLocal8Bit(dir) + "/video_proc_amp.png");
        Button(widget, "Cancel")->click();
    });
    object = static_cast<IBaseFilter*>(camera.get());
    const CLSID imagePage = CLSID_TarneloImagePropertyPage;
    EXPECT_EQ(OleCreatePropertyFrame(owner, 30, 30, nullptr, 1, &object, 1, &imagePage, 0, 0, nullptr), S_OK);
    auto amp = ComPtr<IBaseFilter>(camera.get()).as<IAMVideoProcAmp>();
    QStringList expected;
    // In the order the edits are expected to appear: brightness, contrast, hue, saturation.
    for (LONG p : {VideoProcAmp_Brightness, VideoProcAmp_Contrast, VideoProcAmp_Hue, VideoProcAmp_Saturation}) {
        LONG v = 0, flags = 0;
        amp->Get(p, &v, &flags);
        expected << QString::number(v);
    }
    EXPECT_EQ(values, expected);
    // Resetting clears the frames' windows from the model so they do not reach later tests.
    UserModel::Get().Reset();
}

}  // namespace
}  // namespace tarnelo::testing
