// Reads little-endian values from a span of bytes without ever reading past its end: a read or a seek past
// the end gives zeros and marks the reader failed (ok() false for good), so a parser reads on and checks once.
// The dialog template and resource table parsers share it.
#ifndef TARNELO_PLATFORM_USER_BYTE_READER_H
#define TARNELO_PLATFORM_USER_BYTE_READER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include <windows.h>

namespace tarnelo {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t offset() const { return offset_; }
    bool ok() const { return ok_; }

    template <class T>
    T Read() {
        T value{};
        if (offset_ + sizeof(T) > bytes_.size()) {
            ok_ = false;
            return value;
        }
        std::memcpy(&value, bytes_.data() + offset_, sizeof(T));
        offset_ += sizeof(T);
        return value;
    }
    // UTF-16 units up to a NUL (not kept).
    std::u16string String() {
        std::u16string s;
        for (char16_t c = Read<uint16_t>(); c && ok_; c = Read<uint16_t>()) s.push_back(c);
        return s;
    }
    // A name or an ordinal: 0 (none), 0xFFFF followed by an ordinal, or a string.
    void NameOrOrdinal(WORD& ordinal, std::u16string& name) {
        uint16_t first = Read<uint16_t>();
        if (first == 0xFFFF) {
            ordinal = Read<uint16_t>();
        } else if (first != 0) {
            name.push_back(first);
            name += String();
        }
    }
    void Seek(size_t offset) {
        if (offset > bytes_.size()) ok_ = false;
        offset_ = std::min(offset, bytes_.size());
    }
    void Skip(size_t count) {
        if (count > bytes_.size() - offset_) {
            ok_ = false;
            offset_ = bytes_.size();
        } else {
            offset_ += count;
        }
    }
    void AlignDword() { Seek((offset_ + 3) & ~size_t{3}); }

private:
    std::span<const uint8_t> bytes_;
    size_t offset_ = 0;
    bool ok_ = true;
};

}  // namespace tarnelo

#endif
