#include "com/platform_classes.h"

#include "dshow/device_enumerator.h"

namespace tarnelo {

void RegisterPlatformClasses() {
    // One call per module; add yours.
    RegisterDeviceEnumerator();
}

}  // namespace tarnelo
