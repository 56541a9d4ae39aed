// The property pages' dialogs on the real USER: a template written in code is laid out as the extended
// in-memory template that CreateDialogIndirectParamW takes, and dialog units are this system's, measured.
#include <windows.h>

#include <cstring>
#include <vector>

#include "ole/template_controls.h"
#include "user/dialog_manager.h"
#include "user/dialog_template.h"
#include "user/user_metrics.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace tarnelo {
namespace {

class TemplateWriter {
public:
    template <class T>
    void Put(T value) {
        const auto* bytes = reinterpret_cast<const BYTE*>(&value);
        bytes_.insert(bytes_.end(), bytes, bytes + sizeof value);
    }
    void PutText(const WString& text) {
        for (WCHAR c : text) Put<WORD>(c);
        Put<WORD>(0);
    }
    // A class or a text: a predefined atom, or a string.
    void PutAtomOrText(WORD atom, const WString& text) {
        if (atom) {
            Put<WORD>(0xFFFF);
            Put<WORD>(atom);
        } else {
            PutText(text);
        }
    }
    void AlignToDword() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }
    std::vector<BYTE> bytes_;
};

HWND CreateFromTemplate(const DialogTemplate& t, DWORD style, HWND parent, DLGPROC proc, LPARAM param,
                        HINSTANCE instance) {
    TemplateWriter w;
    style |= t.hasFont ? DS_SETFONT : 0;
    w.Put<WORD>(1);       // version
    w.Put<WORD>(0xFFFF);  // extended
    w.Put<DWORD>(0);      // help id
    w.Put<DWORD>(t.exStyle | WS_EX_CONTROLPARENT);
    w.Put<DWORD>(style);
    w.Put<WORD>(static_cast<WORD>(t.controls.size()));
    w.Put<short>(t.x);
    w.Put<short>(t.y);
    w.Put<short>(t.cx);
    w.Put<short>(t.cy);
    w.Put<WORD>(0);  // no menu
    w.Put<WORD>(0);  // the dialog class
    w.PutText(t.caption);
    if (t.hasFont) {
        w.Put<WORD>(t.pointSize);
        w.Put<WORD>(t.weight);
        w.Put<BYTE>(t.italic);
        w.Put<BYTE>(t.charset);
        w.PutText(t.fontName);
    }
    for (const DialogControlTemplate& c : t.controls) {
        w.AlignToDword();
        w.Put<DWORD>(0);  // help id
        w.Put<DWORD>(c.exStyle);
        w.Put<DWORD>(c.style);
        w.Put<short>(c.x);
        w.Put<short>(c.y);
        w.Put<short>(c.cx);
        w.Put<short>(c.cy);
        w.Put<DWORD>(static_cast<DWORD>(c.id));
        w.PutAtomOrText(c.classAtom, c.className);
        w.PutAtomOrText(c.textId, c.text);
        w.Put<WORD>(0);  // no creation data
    }
    HINSTANCE module = instance ? instance : reinterpret_cast<HINSTANCE>(&__ImageBase);
    return CreateDialogIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(w.bytes_.data()), parent, proc, param);
}

INT_PTR CALLBACK MeasureProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The pixels of 4 x 8 dialog units in the pages' font (the shell font at 8 points) on this system, whose
// fonts are not our dialog manager's: measured once on a hidden dialog.
SIZE ShellFontBaseUnits() {
    static const SIZE base = [] {
        SIZE measured{metrics::kDialogBaseX8pt, metrics::kDialogBaseY8pt};
        DialogTemplate t = ShellFontTemplate(WS_POPUP, 4, 8);
        if (HWND dialog = CreateFromTemplate(t, t.style, nullptr, &MeasureProc, 0, nullptr)) {
            RECT r{0, 0, 4, 8};
            if (MapDialogRect(dialog, &r)) measured = SIZE{r.right, r.bottom};
            DestroyWindow(dialog);
        }
        return measured;
    }();
    return base;
}

}  // namespace

int DialogUnitsToPixelsX(int units, int baseX) {
    return MulDiv(units, ShellFontBaseUnits().cx * baseX, 4 * metrics::kDialogBaseX8pt);
}
int DialogUnitsToPixelsY(int units, int baseY) {
    return MulDiv(units, ShellFontBaseUnits().cy * baseY, 8 * metrics::kDialogBaseY8pt);
}

// A dialog inside another dialog: DS_CONTROL lets the keyboard move between its controls and the frame's.
HWND CreateChildDialog(const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param, HINSTANCE instance) {
    return CreateFromTemplate(t, t.style | DS_CONTROL, parent, proc, param, instance);
}

}  // namespace tarnelo
