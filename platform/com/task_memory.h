// Strings handed to a caller in task memory, which the caller frees with CoTaskMemFree.
#ifndef TARNELO_COM_TASK_MEMORY_H
#define TARNELO_COM_TASK_MEMORY_H

#include <cstring>
#include <string_view>

#include <objbase.h>

namespace tarnelo {

// Any thread. A NUL-terminated copy of text in task memory; null when out of memory.
inline LPWSTR TaskMemoryString(std::basic_string_view<WCHAR> text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
    copy[text.size()] = 0;
    return copy;
}

}  // namespace tarnelo

#endif
