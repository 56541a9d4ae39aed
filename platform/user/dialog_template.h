// A dialog template as a resource compiler writes it (DIALOG or DIALOGEX), read into plain fields.
#ifndef TARNELO_PLATFORM_USER_DIALOG_TEMPLATE_H
#define TARNELO_PLATFORM_USER_DIALOG_TEMPLATE_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <windows.h>

#include "wide_string.h"

namespace tarnelo {

struct DialogControlTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    int id = 0;
    // Predefined classes come as atoms: 0x80 button, 0x81 edit, 0x82 static.
    WORD classAtom = 0;
    WString className;
    WORD textId = 0;  // a resource id instead of text (icons of SS_ICON statics)
    WString text;
};

struct DialogTemplate {
    bool extended = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WString caption;
    bool hasFont = false;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    WString fontName;
    std::vector<DialogControlTemplate> controls;
};

// Empty on a malformed template.
std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes);

}  // namespace tarnelo

#endif
