/*
 * Keeps the program's resources as a list of entries parsed from a binary resource image, each
 * with a type key, a name key, a language and a span into the registered bytes, which the list
 * never copies. Keys made from the image and keys made from a caller's arguments are built the
 * same way, so Find only compares them: names are stored upper case, so lookups ignore the case of
 * ASCII letters. Load replaces the list only when the whole image parses, so a malformed image
 * leaves the earlier entries in place.
 */
#include "user/resource_table.h"

#include "log.h"
#include "user/byte_reader.h"

namespace tarnelo {
namespace {

// Only ASCII a to z are changed; every other unit, accented letters included, stays as it is, so
// names differing only in non-ASCII case do not match.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

}  // namespace

ResourceTable& ResourceTable::Linked() {
    static ResourceTable table;
    return table;
}

ResourceTable::Key ResourceTable::KeyOf(LPCWSTR typeOrName) {
    Key key;
    if (IS_INTRESOURCE(typeOrName)) {
        key.id = LOWORD(reinterpret_cast<ULONG_PTR>(typeOrName));
        return key;
    }
    if (typeOrName[0] == u'#') {
        unsigned value = 0;
        // Reads digits up to the first non-digit: "#12a" gives id 12 and "#" alone gives id 0; the
        // value is cut to 16 bits by the cast below.
        for (LPCWSTR p = typeOrName + 1; *p >= u'0' && *p <= u'9'; ++p) value = value * 10 + (*p - u'0');
        key.id = static_cast<WORD>(value);
        return key;
    }
    for (LPCWSTR p = typeOrName; *p; ++p) key.name.push_back(Upper(*p));
    return key;
}

bool ResourceTable::Load(std::span<const uint8_t> bytes) {
    std::vector<Entry> entries;
    ByteReader r(bytes);
    auto readKey = [&r](Key& key) {
        uint16_t first = r.Read<uint16_t>();
        // 0xFFFF marks a numeric id in the next word; any other first unit is the first character
        // of a zero-terminated name, read until the zero or the end of the bytes.
        if (first == 0xFFFF) {
            key.id = r.Read<uint16_t>();
            return;
        }
        for (char16_t c = first; c && r.ok(); c = r.Read<uint16_t>()) key.name.push_back(Upper(c));
    };
    // 32 bytes is the smallest possible header, so a shorter tail, such as padding, ends the loop
    // without an error.
    while (r.ok() && r.offset() + 32 <= bytes.size()) {
        size_t start = r.offset();
        uint32_t dataSize = r.Read<uint32_t>();
        uint32_t headerSize = r.Read<uint32_t>();
        Entry e;
        readKey(e.type);
        readKey(e.name);
        r.AlignDword();
        r.Read<uint32_t>();  // data version
        r.Read<uint16_t>();  // memory flags
        e.language = r.Read<uint16_t>();
        // Any read past the end leaves the reader not ok, which this check catches, together with
        // sizes that reach beyond the image.
        if (!r.ok() || headerSize < 32 || start + headerSize + dataSize > bytes.size()) {
            TLOG_ERROR("user", "resources: entry at offset %zu runs past the end", start);
            return false;
        }
        e.data = bytes.subspan(start + headerSize, dataSize);
        // The file starts with an empty entry of type 0.
        if (!(e.type.name.empty() && e.type.id == 0)) entries.push_back(std::move(e));
        // Entries start on 4-byte boundaries: an entry at 32 with a 32-byte header and 5 data
        // bytes ends at 69, so the next one is read at 72.
        r.Seek((start + headerSize + dataSize + 3) & ~size_t{3});
    }
    entries_ = std::move(entries);
    return true;
}

std::span<const uint8_t> ResourceTable::Find(LPCWSTR type, LPCWSTR name) const {
    if (!type || !name) return {};
    Key t = KeyOf(type), n = KeyOf(name);
    // The first entry whose type and name match wins, whatever its language.
    for (const Entry& e : entries_)
        if (e.type == t && e.name == n) return e.data;
    return {};
}

}  // namespace tarnelo

extern "C" void TarneloRegisterLinkedResources(const unsigned char* data, size_t size) {
    if (!tarnelo::ResourceTable::Linked().Load(std::span<const uint8_t>(data, size)))
        TLOG_ERROR("user", "the program's linked resources are malformed");
}
