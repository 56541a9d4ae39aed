/*
 * Keeps the process-wide device registry: one hardware camera source and a stack of test
 * overrides, both behind one mutex. Enumeration walks the overrides for the asked category
 * innermost first, collecting their factories, and stops at the first Replace. Unless stopped, it
 * appends the platform devices for the category. Each override carries an id, so a scope's
 * destructor removes only its own entry.
 */
#include "dshow/device_registry.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "com/com_object.h"
#include "dshow/moniker.h"
#include "dshow/platform_clsids.h"
#include "log.h"

namespace tarnelo {
namespace {

struct Override {
    unsigned long id;
    CLSID category;
    std::vector<MonikerFactory> devices;
    ScopedDeviceCategory::Placement placement;
};

struct Registry {
    std::mutex mutex;
    CameraSource hardwareCameras;
    std::vector<Override> overrides;  // innermost last
    unsigned long nextId = 1;
};

Registry& registry() {
    // A function-local static, built on first use.
    static Registry r;
    return r;
}

bool EnvironmentFlag(const char* name) {
    const char* value = std::getenv(name);
    // Only the exact value "1" sets a flag.
    return value && std::strcmp(value, "1") == 0;
}

std::vector<DeviceEntry> PlatformDevices(REFCLSID category, const CameraSource& hardwareCameras) {
    std::vector<DeviceEntry> devices;
    if (category == CLSID_VideoInputDeviceCategory) {
        if (hardwareCameras) devices = hardwareCameras();
        // After the real devices, so that an attached camera of the same name wins.
        if (EnvironmentFlag("TARNELO_VIRTUAL_CAMERA"))
            devices.push_back(ClassDevice(u"KRV-M482CAM", CLSID_TarneloVirtualCamera));
    } else if (category == CLSID_MediaEncoderCategory) {
        // Encoders are listed unless the flag is set.
        if (!EnvironmentFlag("TARNELO_NO_ENCODERS"))
            devices.push_back(ClassDevice(u"MPEG-2 Video Encoder", CLSID_TarneloMpeg2Encoder));
    }
    return devices;
}

}  // namespace

DeviceEntry ClassDevice(std::u16string friendlyName, REFCLSID clsid) {
    // The CLSID is copied into the lambda, since the referenced one need not outlive the entry.
    CLSID id = clsid;
    return {std::move(friendlyName),
            [id](REFIID riid, void** ppv) { return CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, riid, ppv); }};
}

CameraSource SetHardwareCameraSource(CameraSource source) {
    std::lock_guard lock(registry().mutex);
    // Hands back the previous source to the caller.
    return std::exchange(registry().hardwareCameras, std::move(source));
}

std::vector<ComPtr<IMoniker>> EnumerateDeviceMonikers(REFCLSID category) {
    std::vector<MonikerFactory> factories;
    CameraSource hardwareCameras;
    bool platformToo = true;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // With [A Prepend, B Replace] for one category, only B's devices come out; with [A
        // Replace, B Prepend], B's then A's, and no platform devices.
        for (auto it = r.overrides.rbegin(); it != r.overrides.rend() && platformToo; ++it) {
            if (it->category != category) continue;
            factories.insert(factories.end(), it->devices.begin(), it->devices.end());
            platformToo = it->placement == ScopedDeviceCategory::Placement::Prepend;
        }
        // Copied under the lock so the camera source can run outside it.
        hardwareCameras = r.hardwareCameras;
    }
    // Factories run outside the lock: they may create objects that enumerate in turn.
    std::vector<ComPtr<IMoniker>> monikers;
    for (const auto& make : factories)
        if (auto moniker = make()) monikers.push_back(std::move(moniker));
    if (platformToo)
        for (auto& device : PlatformDevices(category, hardwareCameras))
            monikers.push_back(MakeComObject<Moniker>(std::move(device)));
    return monikers;
}

ScopedDeviceCategory::ScopedDeviceCategory(REFCLSID category, std::vector<MonikerFactory> devices,
                                           Placement placement) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Ids keep increasing, so they stay unique even when scopes end out of order.
    id_ = r.nextId++;
    r.overrides.push_back({id_, category, std::move(devices), placement});
}

ScopedDeviceCategory::~ScopedDeviceCategory() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Removal by id rather than position lets scopes end in any order.
    std::erase_if(r.overrides, [this](const Override& o) { return o.id == id_; });
}

}  // namespace tarnelo
