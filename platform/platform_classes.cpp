#include "com/platform_classes.h"

namespace tarnelo {

void RegisterPlatformClasses() {
    // One call per module; add yours.
}

}  // namespace tarnelo
