// Dialog templates written in code, for the frame and the pages that have no resource of their own.
#ifndef TARNELO_PLATFORM_OLE_TEMPLATE_CONTROLS_H
#define TARNELO_PLATFORM_OLE_TEMPLATE_CONTROLS_H

#include <string>
#include <utility>

#include "user/dialog_template.h"

namespace tarnelo {

// The predefined control classes, as a template names them.
enum ControlClassAtom : WORD { kButtonClass = 0x80, kEditClass = 0x81, kStaticClass = 0x82, kComboBoxClass = 0x85 };

// A template in the shell dialog font, 8 point, which the pages' pixel sizes assume.
inline DialogTemplate ShellFontTemplate(DWORD style, short cx, short cy, WString caption = {}) {
    DialogTemplate t;
    t.extended = true;
    t.style = style | DS_SETFONT;
    t.cx = cx;
    t.cy = cy;
    t.caption = std::move(caption);
    t.hasFont = true;
    t.pointSize = 8;
    t.fontName = TEXT("MS Shell Dlg");
    return t;
}

// Appends a visible child control; positions in dialog units.
inline void AddControl(DialogTemplate& t, WORD classAtom, int id, DWORD style, short x, short y, short cx, short cy,
                       WString text = {}) {
    DialogControlTemplate c;
    c.style = style | WS_CHILD | WS_VISIBLE;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    c.id = id;
    c.classAtom = classAtom;
    c.text = std::move(text);
    t.controls.push_back(std::move(c));
}

}  // namespace tarnelo

#endif
