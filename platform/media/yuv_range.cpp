/*
 * Rescales 8-bit luma or chroma planes in place between studio and full range through 256-entry
 * lookup tables. Each table is built once per direction and kind, on first use, and is then
 * shared. MakeTable applies the linear range formula to every possible byte, then rounds and
 * clamps the result; Apply replaces each byte of a width-by-height region, stepping rows by
 * stride.
 */
#include "media/yuv_range.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace tarnelo {
namespace {

using Table = std::array<uint8_t, 256>;

Table MakeTable(bool toFull, bool chroma) {
    Table t{};
    for (int i = 0; i < 256; ++i) {
        double v;
        if (chroma)
            v = toFull ? 128 + (i - 128) * 255.0 / 224.0 : 128 + (i - 128) * 224.0 / 255.0;
        else
            v = toFull ? (i - 16) * 255.0 / 219.0 : 16 + i * 219.0 / 255.0;
        // Values outside the nominal range overshoot and are clamped. For luma to full range, 16
        // gives 0 and 235 gives 255, while 240 gives (240 - 16) * 255 / 219 = 260.8, which rounds
        // to 261 and clamps to 255.
        t[i] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    }
    return t;
}

void Apply(const Table& t, uint8_t* plane, int stride, int width, int height) {
    for (int y = 0; y < height; ++y) {
        uint8_t* p = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) p[x] = t[p[x]];
    }
}

}  // namespace

void StudioToFullRange(uint8_t* plane, int stride, int width, int height, bool chroma) {
    // Function-local statics are initialised once, on the first call, and the language makes that
    // initialisation thread-safe.
    static const Table luma = MakeTable(true, false), chromaTable = MakeTable(true, true);
    Apply(chroma ? chromaTable : luma, plane, stride, width, height);
}

void FullToStudioRange(uint8_t* plane, int stride, int width, int height, bool chroma) {
    static const Table luma = MakeTable(false, false), chromaTable = MakeTable(false, true);
    Apply(chroma ? chromaTable : luma, plane, stride, width, height);
}

}  // namespace tarnelo
