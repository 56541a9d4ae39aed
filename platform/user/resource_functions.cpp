// Strings, icons, cursors, accelerator tables and menus read from the program's linked resources.
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "log.h"
#include "user/resource_table.h"
#include "user/user_model.h"
#include "user/user_resources.h"

namespace tarnelo {
namespace {

template <class T>
bool ReadAt(std::span<const uint8_t> bytes, size_t& pos, T* out) {
    if (pos + sizeof(T) > bytes.size()) return false;
    std::memcpy(out, bytes.data() + pos, sizeof(T));
    pos += sizeof(T);
    return true;
}

bool ReadString(std::span<const uint8_t> bytes, size_t& pos, std::u16string* out) {
    for (;;) {
        uint16_t c;
        if (!ReadAt(bytes, pos, &c)) return false;
        if (!c) return true;
        out->push_back(c);
    }
}

constexpr WORD kMenuEnd = 0x80;

bool ReadMenuItems(std::span<const uint8_t> bytes, size_t& pos, Menu& menu, UserModel& model) {
    for (;;) {
        uint16_t flags;
        if (!ReadAt(bytes, pos, &flags)) return false;
        MenuItem item;
        if (flags & MF_POPUP) {
            if (!ReadString(bytes, pos, &item.text)) return false;
            item.popup = std::make_unique<Menu>(model.NewMenuHandle());
            if (!ReadMenuItems(bytes, pos, *item.popup, model)) return false;
        } else {
            uint16_t id;
            if (!ReadAt(bytes, pos, &id) || !ReadString(bytes, pos, &item.text)) return false;
            item.id = id;
            item.separator = (flags & MF_SEPARATOR) || (id == 0 && item.text.empty());
        }
        item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
        menu.items().push_back(std::move(item));
        if (flags & kMenuEnd) return true;
    }
}

// Icons are handles of their group's resource id; system icons and cursors have handles of their own.
constexpr uintptr_t kIconBase = 0x40000;
constexpr uintptr_t kSystemIconBase = 0x50000;
constexpr uintptr_t kCursorBase = 0x60000;

}  // namespace

std::optional<WORD> IconGroupOf(HICON icon) {
    auto v = reinterpret_cast<uintptr_t>(icon);
    if (v > kIconBase && v <= kIconBase + 0xFFFF) return static_cast<WORD>(v - kIconBase);
    return std::nullopt;
}

std::vector<uint8_t> IconFileOf(WORD groupId) {
    const ResourceTable& table = ResourceTable::Linked();
    std::span<const uint8_t> group = table.Find(MAKEINTRESOURCEW(RT_GROUP_ICON), MAKEINTRESOURCEW(groupId));
    size_t pos = 4;
    uint16_t count = 0;
    if (!ReadAt(group, pos, &count)) return {};
    struct Image {
        std::array<uint8_t, 12> head;
        std::span<const uint8_t> data;
    };
    std::vector<Image> images;
    for (uint16_t i = 0; i < count; ++i) {
        Image image;
        uint32_t size;
        uint16_t id;
        if (pos + 12 > group.size()) return {};
        std::memcpy(image.head.data(), group.data() + pos, 12);
        pos += 8;
        if (!ReadAt(group, pos, &size) || !ReadAt(group, pos, &id)) return {};
        image.data = table.Find(MAKEINTRESOURCEW(RT_ICON), MAKEINTRESOURCEW(id));
        if (image.data.empty()) return {};
        images.push_back(image);
    }
    // An .ico file: the group's header and entries, each with the offset of its image instead of an id.
    std::vector<uint8_t> file(6 + 16 * images.size());
    std::memcpy(file.data(), group.data(), 6);
    uint32_t offset = static_cast<uint32_t>(file.size());
    for (size_t i = 0; i < images.size(); ++i) {
        uint8_t* entry = file.data() + 6 + 16 * i;
        std::memcpy(entry, images[i].head.data(), 8);
        auto size = static_cast<uint32_t>(images[i].data.size());
        std::memcpy(entry + 8, &size, 4);
        std::memcpy(entry + 12, &offset, 4);
        offset += size;
    }
    for (const Image& image : images) file.insert(file.end(), image.data.begin(), image.data.end());
    return file;
}

}  // namespace tarnelo

using tarnelo::ResourceTable;
using tarnelo::UserModel;

int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    if (!buffer) return 0;
    std::span<const uint8_t> block =
        ResourceTable::Linked().Find(MAKEINTRESOURCEW(RT_STRING), MAKEINTRESOURCEW((id >> 4) + 1));
    size_t pos = 0;
    uint16_t length = 0;
    for (UINT i = 0; i <= (id & 15); ++i) {
        if (i) pos += size_t{length} * 2;
        if (!tarnelo::ReadAt(block, pos, &length)) {
            length = 0;
            break;
        }
    }
    if (pos + size_t{length} * 2 > block.size()) length = 0;
    if (bufferMax == 0) {
        // The caller gets a pointer to the string inside the resource, which is not terminated.
        *reinterpret_cast<LPCWSTR*>(buffer) = length ? reinterpret_cast<LPCWSTR>(block.data() + pos) : nullptr;
        return length;
    }
    if (bufferMax < 0) return 0;
    int n = std::min<int>(length, bufferMax - 1);
    if (n > 0) std::memcpy(buffer, block.data() + pos, size_t(n) * 2);
    buffer[n] = 0;
    if (!length) TLOG_WARNING("user", "LoadStringW: no string %u", id);
    return n;
}

HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (!name) return nullptr;
    if (!instance) {
        if (!IS_INTRESOURCE(name)) return nullptr;
        return reinterpret_cast<HICON>(tarnelo::kSystemIconBase + LOWORD(reinterpret_cast<ULONG_PTR>(name)));
    }
    if (!IS_INTRESOURCE(name)) {
        TLOG_ERROR("user", "LoadIconW: only icons named by id are supported");
        return nullptr;
    }
    WORD id = LOWORD(reinterpret_cast<ULONG_PTR>(name));
    if (ResourceTable::Linked().Find(MAKEINTRESOURCEW(RT_GROUP_ICON), name).empty()) {
        TLOG_ERROR("user", "LoadIconW: no icon group %u", id);
        return nullptr;
    }
    return reinterpret_cast<HICON>(tarnelo::kIconBase + id);
}

HCURSOR WINAPI LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    // Only the system's cursors exist here; the presenters draw them as they like.
    if (instance || !name || !IS_INTRESOURCE(name)) return nullptr;
    return reinterpret_cast<HCURSOR>(tarnelo::kCursorBase + LOWORD(reinterpret_cast<ULONG_PTR>(name)));
}

HACCEL WINAPI LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
    std::span<const uint8_t> data = ResourceTable::Linked().Find(MAKEINTRESOURCEW(RT_ACCELERATOR), name);
    std::vector<ACCEL> table;
    for (size_t pos = 0; pos + 8 <= data.size(); pos += 8) {
        uint16_t flags, key, cmd;
        std::memcpy(&flags, data.data() + pos, 2);
        std::memcpy(&key, data.data() + pos + 2, 2);
        std::memcpy(&cmd, data.data() + pos + 4, 2);
        table.push_back(ACCEL{static_cast<BYTE>(flags & 0x7F), key, cmd});
        if (flags & tarnelo::kMenuEnd) break;
    }
    if (table.empty()) {
        TLOG_ERROR("user", "LoadAcceleratorsW: no accelerator table");
        return nullptr;
    }
    return UserModel::Get().AddAccelerators(std::move(table));
}

HMENU WINAPI LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    std::span<const uint8_t> data = ResourceTable::Linked().Find(MAKEINTRESOURCEW(RT_MENU), name);
    size_t pos = 0;
    uint16_t version = 0, headerSize = 0;
    if (!tarnelo::ReadAt(data, pos, &version) || !tarnelo::ReadAt(data, pos, &headerSize) || version != 0) {
        TLOG_ERROR("user", "LoadMenuW: no menu, or not a standard menu template");
        return nullptr;
    }
    pos += headerSize;
    UserModel& model = UserModel::Get();
    auto menu = std::make_unique<tarnelo::Menu>(model.NewMenuHandle());
    if (!tarnelo::ReadMenuItems(data, pos, *menu, model)) {
        TLOG_ERROR("user", "LoadMenuW: menu template runs past its end");
        return nullptr;
    }
    return model.AddMenu(std::move(menu));
}
