/*
 * Turns the bytes of a DIALOG or DIALOGEX template into a DialogTemplate with one
 * DialogControlTemplate per control item. A single ByteReader walks the header, then the optional
 * font block, then each control in order. Fields the model does not keep, such as help ids, the
 * menu and the window class, are read and dropped. A read past the end anywhere fails the whole
 * parse rather than giving a partial template.
 */
#include "user/dialog_template.h"

#include "user/byte_reader.h"

namespace tarnelo {

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> bytes) {
    ByteReader c(bytes);
    DialogTemplate t;
    uint16_t version = c.Read<uint16_t>();
    uint16_t signature = c.Read<uint16_t>();
    // A DIALOGEX header begins with version 1 and signature 0xFFFF; anything else is read as a
    // classic header.
    t.extended = version == 1 && signature == 0xFFFF;
    WORD count = 0;
    if (t.extended) {
        c.Read<uint32_t>();  // help id
        t.exStyle = c.Read<uint32_t>();
        t.style = c.Read<uint32_t>();
    } else {
        // In a classic template those two words are the low and high halves of the style.
        t.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
        t.exStyle = c.Read<uint32_t>();
    }
    count = c.Read<uint16_t>();
    t.x = c.Read<int16_t>();
    t.y = c.Read<int16_t>();
    t.cx = c.Read<int16_t>();
    t.cy = c.Read<int16_t>();
    WORD unusedOrdinal = 0;
    std::u16string unusedName;
    c.NameOrOrdinal(unusedOrdinal, unusedName);  // menu
    c.NameOrOrdinal(unusedOrdinal, unusedName);  // window class
    t.caption = c.String();
    if (t.style & DS_SETFONT) {
        t.hasFont = true;
        t.pointSize = c.Read<uint16_t>();
        if (t.extended) {
            t.weight = c.Read<uint16_t>();
            t.italic = c.Read<uint8_t>();
            t.charset = c.Read<uint8_t>();
        }
        t.fontName = c.String();
    }
    for (WORD i = 0; i < count && c.ok(); ++i) {
        // Each control item starts on a 4-byte boundary counted from the start of the span.
        c.AlignDword();
        DialogControlTemplate ct;
        if (t.extended) {
            c.Read<uint32_t>();  // help id
            ct.exStyle = c.Read<uint32_t>();
            ct.style = c.Read<uint32_t>();
        } else {
            ct.style = c.Read<uint32_t>();
            ct.exStyle = c.Read<uint32_t>();
        }
        ct.x = c.Read<int16_t>();
        ct.y = c.Read<int16_t>();
        ct.cx = c.Read<int16_t>();
        ct.cy = c.Read<int16_t>();
        ct.id = t.extended ? static_cast<int>(c.Read<int32_t>()) : static_cast<int>(c.Read<int16_t>());
        c.NameOrOrdinal(ct.classAtom, ct.className);
        c.NameOrOrdinal(ct.textId, ct.text);
        uint16_t extra = c.Read<uint16_t>();
        c.Skip(extra);
        t.controls.push_back(std::move(ct));
    }
    if (!c.ok()) return std::nullopt;
    return t;
}

}  // namespace tarnelo
