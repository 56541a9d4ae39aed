// Module handles: the program is the one module, as the platform links everything into it.
#include <windows.h>

namespace {
// Its address is the program's instance handle: unique and never null.
const char g_programModule = 0;
}  // namespace

// Any thread. Null names the program; other names are not modules here.
HMODULE WINAPI GetModuleHandleW(LPCWSTR name) {
    if (name) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(const_cast<char*>(&g_programModule));
}
