// What presenters read from the program's resources besides the USER functions.
#ifndef TARNELO_PLATFORM_USER_USER_RESOURCES_H
#define TARNELO_PLATFORM_USER_USER_RESOURCES_H

#include <cstdint>
#include <optional>
#include <vector>

#include <windows.h>

namespace tarnelo {

// The icon group an HICON from LoadIconW names, unless it is a system icon.
std::optional<WORD> IconGroupOf(HICON icon);
// The images of an icon group as the bytes of an .ico file; empty when the group is missing.
std::vector<uint8_t> IconFileOf(WORD groupId);

}  // namespace tarnelo

#endif
