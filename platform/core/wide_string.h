// The platform's wide strings: UTF-16 units of WCHAR, which is char16_t on our headers and wchar_t on the
// real ones, so that the code the Windows build shares names them one way (literals with TEXT()).
#ifndef TARNELO_PLATFORM_WIDE_STRING_H
#define TARNELO_PLATFORM_WIDE_STRING_H

#include <string>

#include <windows.h>

namespace tarnelo {

using WString = std::basic_string<WCHAR>;

}  // namespace tarnelo

#endif
