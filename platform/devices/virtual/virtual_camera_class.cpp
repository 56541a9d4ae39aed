// The virtual camera as a class of our COM runtime.
#include "com/class_registry.h"
#include "devices/virtual/virtual_camera.h"
#include "dshow/platform_clsids.h"

namespace tarnelo {

void RegisterVirtualCamera() {
    RegisterComClass(CLSID_TarneloVirtualCamera, [](REFIID riid, void** ppv) {
        return CreateVirtualCamera(VirtualCameraOptionsFromEnvironment(), riid, ppv);
    });
}

}  // namespace tarnelo
