// Discovery: begins COM use, binds the first video input device named exactly "KRV-M482CAM", and sets the
// default output paths in My Pictures.
#include <string.h>

#include <shlobj.h>

#include "camera/camera_context.h"
#include "camera/com_use.h"

static const char kCameraName[] = "KRV-M482CAM";
static const WCHAR kSnapSuffix[] = TEXT("\\TarneloSnap%d.BMP");
static const WCHAR kVideoSuffix[] = TEXT("\\UVC_Capture.avi");

// Whether the friendly name is the camera's, whole: the terminator is the twelfth byte compared.
static int IsCameraName(const VARIANT* name) {
    char ansiName[256];
    memset(ansiName, 0, sizeof(ansiName));
    if (name->vt == VT_BSTR && name->bstrVal != NULL)
        WideCharToMultiByte(CP_ACP, 0, name->bstrVal, -1, ansiName, sizeof(ansiName), NULL, NULL);
    return memcmp(ansiName, kCameraName, sizeof(kCameraName)) == 0;
}

// Whether folder plus suffix fits a path buffer with its terminator.
static int FitsWithSuffix(LPCWSTR folder, LPCWSTR suffix) {
    return lstrlenW(folder) + lstrlenW(suffix) < CAMERA_PATH_UNITS;
}

int FindCamera(CameraContext* context) {
    ICreateDevEnum* deviceEnumerator = NULL;
    IEnumMoniker* cameras = NULL;
    IMoniker* moniker = NULL;
    WCHAR folder[MAX_PATH];

    BeginComUse();
    if (CoCreateInstance(CLSID_SystemDeviceEnum, NULL, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                         (void**)&deviceEnumerator) != S_OK ||
        deviceEnumerator == NULL) {
        if (deviceEnumerator != NULL) deviceEnumerator->Release();
        return 0;
    }
    deviceEnumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &cameras, 0);
    if (cameras == NULL) {
        deviceEnumerator->Release();
        deviceEnumerator = NULL;
        return 0;
    }

    cameras->Reset();
    while (context->camera == NULL && cameras->Next(1, &moniker, NULL) == S_OK) {
        if (moniker == NULL) continue;
        IPropertyBag* bag = NULL;
        if (moniker->BindToStorage(NULL, NULL, IID_IPropertyBag, (void**)&bag) != S_OK || bag == NULL) {
            // A device whose storage cannot be bound is not the camera; the camera may still come later.
            if (bag != NULL) bag->Release();
            moniker->Release();
            moniker = NULL;
            continue;
        }
        VARIANT name;
        VariantInit(&name);
        name.vt = VT_BSTR;
        if (bag->Read(TEXT("FriendlyName"), &name, NULL) != S_OK) {
            // Nor is one whose name cannot be read.
            moniker->Release();
            moniker = NULL;
            bag->Release();
            bag = NULL;
            continue;
        }
        int match = IsCameraName(&name);
        VariantClear(&name);
        // A failed bind leaves camera null and the search goes on.
        if (match) moniker->BindToObject(NULL, NULL, IID_IBaseFilter, (void**)&context->camera);
        moniker->Release();
        moniker = NULL;
        bag->Release();
        bag = NULL;
    }
    deviceEnumerator->Release();
    deviceEnumerator = NULL;
    cameras->Release();
    cameras = NULL;

    if (context->camera == NULL) return 0;
    context->fileSink = NULL;
    context->snapCount = 0;

    if (SHGetFolderPathW(NULL, CSIDL_MYPICTURES, NULL, SHGFP_TYPE_CURRENT, folder) != S_OK) return 0;
    // A folder too long for either path fails like one that cannot be found; the camera stays bound.
    if (!FitsWithSuffix(folder, kSnapSuffix) || !FitsWithSuffix(folder, kVideoSuffix)) return 0;
    lstrcpyW(context->snapPattern, folder);
    lstrcatW(context->snapPattern, kSnapSuffix);
    lstrcpyW(context->videoPath, folder);
    lstrcatW(context->videoPath, kVideoSuffix);
    return 1;
}
