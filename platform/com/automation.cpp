// BSTR and VARIANT: strings carry their byte length before the first unit.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <objbase.h>

#include "com/com_library.h"

namespace {
// Counts BSTRs allocated and not yet freed; LiveStringCount reads it so tests can check that every
// string was released.
std::atomic<long> g_liveStrings{0};
}

long tarnelo::LiveStringCount() { return g_liveStrings.load(); }

// The block holds a 32-bit byte count, then length units, then one zero unit that the count leaves
// out. The returned pointer points past the count, so SysStringLen and SysFreeString step back
// sizeof(uint32_t) bytes from it.
BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The length prefix counts bytes in 32 bits.
    if (length > (UINT32_MAX - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
    auto* block =
        static_cast<BYTE*>(std::malloc(sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR)));
    if (!block) return nullptr;
    g_liveStrings.fetch_add(1, std::memory_order_relaxed);
    uint32_t bytes = length * sizeof(OLECHAR);
    std::memcpy(block, &bytes, sizeof bytes);
    auto* s = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
    // With null text the string still has length units, all of them zero.
    if (text)
        std::memcpy(s, text, bytes);
    else
        std::memset(s, 0, bytes);
    s[length] = 0;
    return s;
}

BSTR WINAPI SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    UINT n = 0;
    while (text[n]) ++n;
    // Null text gives null, not an empty string; the length stops at the first zero unit.
    return SysAllocStringLen(text, n);
}

void WINAPI SysFreeString(BSTR text) {
    if (!text) return;
    g_liveStrings.fetch_sub(1, std::memory_order_relaxed);
    std::free(reinterpret_cast<BYTE*>(text) - sizeof(uint32_t));
}

UINT WINAPI SysStringLen(BSTR text) {
    if (!text) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<BYTE*>(text) - sizeof(uint32_t), sizeof bytes);
    // Returns units, not bytes, and counts embedded zero units because it reads the prefix.
    return bytes / sizeof(OLECHAR);
}

void WINAPI VariantInit(VARIANT* v) {
    if (v) std::memset(v, 0, sizeof *v);
}

// Only a BSTR or an interface is owned and freed; any other type is just zeroed, which leaves vt
// as VT_EMPTY.
HRESULT WINAPI VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    else if (v->vt == VT_UNKNOWN && v->punkVal)
        v->punkVal->Release();
    std::memset(v, 0, sizeof *v);
    return S_OK;
}

HRESULT WINAPI VariantCopy(VARIANT* dst, const VARIANT* src) {
    if (!dst || !src) return E_INVALIDARG;
    VariantClear(dst);
    *dst = *src;
    if (src->vt == VT_BSTR) {
        // A BSTR is copied deeply so that both variants can be cleared independently; an interface
        // gains a reference instead.
        dst->bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        // On failure dst is left VT_EMPTY rather than a BSTR variant holding null.
        if (src->bstrVal && !dst->bstrVal) {
            dst->vt = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
    } else if (src->vt == VT_UNKNOWN && src->punkVal) {
        src->punkVal->AddRef();
    }
    return S_OK;
}
