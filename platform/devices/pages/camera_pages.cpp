#include "devices/pages/camera_pages.h"

#include "com/class_registry.h"
#include "devices/pages/camera_control_page.h"
#include "devices/pages/device_controls_page.h"
#include "devices/pages/stream_format_page.h"
#include "devices/pages/video_proc_amp_page.h"
#include "dshow/platform_clsids.h"

namespace tarnelo {
namespace {

template <class Page>
HRESULT MakePage(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return MakeComObject<Page>()->QueryInterface(riid, ppv);
}

}  // namespace

void RegisterCameraPages() {
    RegisterComClass(CLSID_TarneloImagePropertyPage, &MakePage<VideoProcAmpPage>);
    RegisterComClass(CLSID_TarneloStreamFormatPropertyPage, &MakePage<StreamFormatPage>);
    RegisterComClass(CLSID_TarneloCameraControlPropertyPage, &MakePage<CameraControlPage>);
    RegisterComClass(CLSID_TarneloDeviceControlsPropertyPage, &MakePage<DeviceControlsPage>);
}

}  // namespace tarnelo
