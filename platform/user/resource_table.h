// The program's resources in the standard binary resource format (what a resource compiler writes as a
// .res file), linked into the executable and looked up by type and name.
#ifndef TARNELO_PLATFORM_USER_RESOURCE_TABLE_H
#define TARNELO_PLATFORM_USER_RESOURCE_TABLE_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <windows.h>

namespace tarnelo {

class ResourceTable {
public:
    // The table of the running program; empty until RegisterLinkedResources.
    static ResourceTable& Linked();

    // Any thread, before the GUI starts. Reads every entry; false (and the table unchanged) on a
    // malformed file.
    bool Load(std::span<const uint8_t> bytes);
    // Type and name are integer resources (MAKEINTRESOURCE) or strings; "#123" names id 123.
    // Empty when there is no such resource.
    std::span<const uint8_t> Find(LPCWSTR type, LPCWSTR name) const;
    size_t size() const { return entries_.size(); }

private:
    struct Key {
        WORD id = 0;          // when name is empty
        std::u16string name;  // upper case
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key type;
        Key name;
        WORD language = 0;
        std::span<const uint8_t> data;
    };
    static Key KeyOf(LPCWSTR typeOrName);

    std::vector<Entry> entries_;
};

}  // namespace tarnelo

// Called once by the program's linked resource object with its bytes, which must outlive the process.
extern "C" void TarneloRegisterLinkedResources(const unsigned char* data, size_t size);

#endif
