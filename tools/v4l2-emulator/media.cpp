/*
 * Answers the media controller requests on a camera's media node from a fixed three-entity chain
 * that is built afresh for each request. MediaRequest takes the instance's mutex and answers
 * ENODEV for a lost device. It rejects unknown requests with ENOTTY and a null argument with
 * EFAULT, then builds the Topology with Make and hands it to one handler per request. Pad ids are
 * not stored: PadId computes them from entity order and PadOf maps them back, so the pad lists in
 * Make and the pad ids in its links must agree. Arrays go into the program's memory only after a
 * mincore check that their pages are mapped.
 */
#include "media.h"

#include <linux/media.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device.h"
#include "emulator.h"

namespace v4l2emu {

namespace {

// Object ids as the kernel makes them: a type in the top byte, a serial number below.
constexpr uint32_t kPad = 1u << 24, kLink = 2u << 24, kInterface = 3u << 24;

// One entity of the graph. padFlags holds one MEDIA_PAD_FL_* value per pad in index order, and its
// size also shifts the pad ids of every later entity.
struct Entity {
    uint32_t id;
    std::string name;
    uint32_t function;
    uint32_t flags;
    std::vector<uint32_t> padFlags;
};
struct Link {
    uint32_t id, source, sink;  // pad ids; for an interface link, the interface and the entity
    // Includes the link type bits. The v2 topology reports them as they are, while the legacy link
    // listing and SetupLink compare and report the flags without them.
    uint32_t flags;
};
// The whole graph plus its single video interface. videoNode is the number reported as the minor
// of the interface's and the V4L entity's devnode.
struct Topology {
    std::vector<Entity> entities;
    std::vector<Link> links;
    uint32_t interfaceId;
    int videoNode;
};

// Camera terminal -> processing unit -> the capture node's entity, whose interface is /dev/videoN.
Topology Make(const Device& d) {
    Topology t;
    // The first of the device's node numbers is taken as the capture node, so d.numbers is
    // expected to hold at least one.
    t.videoNode = d.numbers.front();
    // Entity ids 1 to 3 come first, so pad ids start at 4 and link and interface ids carry on from
    // 7.
    t.entities = {
        {1, "Camera 1", MEDIA_ENT_F_CAM_SENSOR, 0, {MEDIA_PAD_FL_SOURCE}},
        {2, "Processing 2", MEDIA_ENT_F_PROC_VIDEO_PIXEL_FORMATTER, 0, {MEDIA_PAD_FL_SINK, MEDIA_PAD_FL_SOURCE}},
        {3, d.card, MEDIA_ENT_F_IO_V4L, MEDIA_ENT_FL_DEFAULT, {MEDIA_PAD_FL_SINK}}};
    const uint32_t data = MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE | MEDIA_LNK_FL_DATA_LINK;
    // These pad ids must match PadId. Camera source 4 feeds processing sink 5, and processing
    // source 6 feeds the node's sink 7.
    t.links = {{kLink | 7, kPad | 4, kPad | 5, data}, {kLink | 8, kPad | 6, kPad | 7, data}};
    t.interfaceId = kInterface | 9;
    // An interface link joins interface 9 to entity id 3 directly, not to a pad.
    t.links.push_back(
        {kLink | 10, t.interfaceId, 3, MEDIA_LNK_FL_ENABLED | MEDIA_LNK_FL_IMMUTABLE | MEDIA_LNK_FL_INTERFACE_LINK});
    return t;
}

// Pad ids in entity order: 4 (camera's source), 5 and 6 (processing's sink and source), 7 (node's sink).
uint32_t PadId(const Topology& t, size_t entity, size_t index) {
    uint32_t id = kPad | 4;
    // Skips the pads of all earlier entities. Example: entity 2, index 0 gives 4 + 1 (camera) + 2
    // (processing) = 7.
    for (size_t e = 0; e < entity; ++e) id += static_cast<uint32_t>(t.entities[e].padFlags.size());
    return id + static_cast<uint32_t>(index);
}

// Tries every pad in turn. Returns false for an id that belongs to no pad, such as the interface
// id or an entity id.
bool PadOf(const Topology& t, uint32_t pad, size_t* entity, size_t* index) {
    for (size_t e = 0; e < t.entities.size(); ++e)
        for (size_t i = 0; i < t.entities[e].padFlags.size(); ++i)
            if (PadId(t, e, i) == pad) return *entity = e, *index = i, true;
    return false;
}

// snprintf keeps at most size-1 characters and ends with a NUL for any size above zero, so long
// names are cut to fit the field.
void Copy(char* to, size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

int DeviceInfo(const Device& d, media_device_info* info) {
    *info = media_device_info{};
    // An empty driver name in the description falls back to uvcvideo.
    Copy(info->driver, sizeof info->driver, d.desc.driver.empty() ? "uvcvideo" : d.desc.driver);
    Copy(info->model, sizeof info->model, d.card);
    Copy(info->serial, sizeof info->serial, d.desc.serial);
    Copy(info->bus_info, sizeof info->bus_info, d.busInfo);
    // Both versions take the description's driverVersion, or a fixed packed version when that is
    // 0.
    info->media_version = info->driver_version = d.desc.driverVersion ? d.desc.driverVersion : (6u << 16) | (1u << 8);
    return 0;
}

// Whether the program's memory is there to be written, as copy_to_user finds it (EFAULT where not).
bool Writable(uint64_t address, size_t length) {
    // mincore needs a page-aligned start, so the range is widened down to a page boundary, with
    // one result byte per page. Example with 4096-byte pages: address 5000 and length 100 give
    // start 4096 and (5100-4096+4095)/4096 = 1 page.
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE)), start = address / page * page;
    std::vector<unsigned char> resident((address + length - start + page - 1) / page);
    // mincore fails when any page in the range is not mapped.
    return mincore(reinterpret_cast<void*>(start), address + length - start, resident.data()) == 0;
}

// Copies the items where the program asked (if it did and made room).
template <class T>
int Fill(uint64_t pointer, uint32_t given, const std::vector<T>& items) {
    // A zero pointer means the program asked only for the counts, so nothing is copied and there
    // is no error.
    if (!pointer) return 0;
    // Given a count smaller than needed, ENOSPC is returned. The caller still writes back the real
    // counts so the program can size its arrays.
    if (given < items.size()) return ENOSPC;
    if (!Writable(pointer, items.size() * sizeof(T))) return EFAULT;
    std::memcpy(reinterpret_cast<void*>(pointer), items.data(), items.size() * sizeof(T));
    return 0;
}

// Builds the v2 arrays in entity order, with each entity's pads right after it, before copying
// anything out.
int GetTopology(const Topology& t, media_v2_topology* topology) {
    std::vector<media_v2_entity> entities;
    std::vector<media_v2_pad> pads;
    for (size_t e = 0; e < t.entities.size(); ++e) {
        media_v2_entity entity{};
        entity.id = t.entities[e].id;
        Copy(entity.name, sizeof entity.name, t.entities[e].name);
        entity.function = t.entities[e].function;
        entity.flags = t.entities[e].flags;
        entities.push_back(entity);
        for (size_t i = 0; i < t.entities[e].padFlags.size(); ++i) {
            media_v2_pad pad{};
            pad.id = PadId(t, e, i);
            pad.entity_id = t.entities[e].id;
            pad.flags = t.entities[e].padFlags[i];
            pad.index = static_cast<uint32_t>(i);
            pads.push_back(pad);
        }
    }
    media_v2_interface interface {};
    interface.id = t.interfaceId;
    interface.intf_type = MEDIA_INTF_T_V4L_VIDEO;
    interface.devnode = {kVideoMajor, static_cast<uint32_t>(t.videoNode)};
    std::vector<media_v2_link> links;
    for (const Link& l : t.links) {
        media_v2_link link{};
        link.id = l.id, link.source_id = l.source, link.sink_id = l.sink, link.flags = l.flags;
        links.push_back(link);
    }
    // The graph never changes between calls, so its version stays 1.
    topology->topology_version = 1;
    // Arrays are copied in the order entities, interfaces, pads, links, and copying stops at the
    // first error. The counts below are written back in every case.
    int error = Fill(topology->ptr_entities, topology->num_entities, entities);
    if (!error) error = Fill(topology->ptr_interfaces, topology->num_interfaces, std::vector{interface});
    if (!error) error = Fill(topology->ptr_pads, topology->num_pads, pads);
    if (!error) error = Fill(topology->ptr_links, topology->num_links, links);
    topology->num_entities = static_cast<uint32_t>(entities.size());
    topology->num_interfaces = 1;
    topology->num_pads = static_cast<uint32_t>(pads.size());
    topology->num_links = static_cast<uint32_t>(links.size());
    topology->reserved1 = topology->reserved2 = topology->reserved3 = topology->reserved4 = 0;
    return error;
}

// With MEDIA_ENT_ID_FLAG_NEXT set, takes the first entity whose id is above the one given; this
// relies on entities being in ascending id order. Example: 0|NEXT gives entity 1 and 3|NEXT gives
// EINVAL. Without the flag it takes the entity with exactly that id.
int EnumEntities(const Topology& t, media_entity_desc* desc) {
    uint32_t id = desc->id;
    const bool next = id & MEDIA_ENT_ID_FLAG_NEXT;
    id &= ~MEDIA_ENT_ID_FLAG_NEXT;
    for (size_t e = 0; e < t.entities.size(); ++e) {
        const Entity& entity = t.entities[e];
        if (next ? entity.id <= id : entity.id != id) continue;
        *desc = media_entity_desc{};
        desc->id = entity.id;
        Copy(desc->name, sizeof desc->name, entity.name);
        desc->type = entity.function;
        desc->flags = entity.flags;
        desc->pads = static_cast<uint16_t>(entity.padFlags.size());
        // Counts only data links leaving this entity's pads, so camera and processing each get 1
        // and the video node 0. The interface link never counts because its source is no pad.
        desc->links = static_cast<uint16_t>(std::count_if(t.links.begin(), t.links.end(), [&](const Link& l) {
            size_t from, index;
            return (l.flags & MEDIA_LNK_FL_LINK_TYPE) == MEDIA_LNK_FL_DATA_LINK && PadOf(t, l.source, &from, &index) &&
                   from == e;
        }));
        // Only the V4L I/O entity carries a device number, that of the capture node.
        if (entity.function == MEDIA_ENT_F_IO_V4L) desc->dev = {kVideoMajor, static_cast<uint32_t>(t.videoNode)};
        return 0;
    }
    return EINVAL;
}

// Fills one entity's pad and link arrays, which the program has sized from the counts EnumEntities
// gives.
int EnumLinks(const Topology& t, media_links_enum* links) {
    auto e = std::find_if(t.entities.begin(), t.entities.end(), [&](const Entity& x) { return x.id == links->entity; });
    if (e == t.entities.end()) return EINVAL;
    const size_t entity = static_cast<size_t>(e - t.entities.begin());
    media_entity_desc desc{};
    desc.id = e->id;
    // The counts come from EnumEntities so the sizes checked here match what the program was told.
    EnumEntities(t, &desc);
    if ((links->pads && !Writable(reinterpret_cast<uintptr_t>(links->pads), desc.pads * sizeof(media_pad_desc))) ||
        (links->links && !Writable(reinterpret_cast<uintptr_t>(links->links), desc.links * sizeof(media_link_desc))))
        return EFAULT;
    // Each pad is written at its own index.
    if (links->pads)
        for (size_t i = 0; i < e->padFlags.size(); ++i)
            links->pads[i] = {e->id, static_cast<uint16_t>(i), e->padFlags[i], {}};
    if (links->links) {
        media_link_desc* out = links->links;
        for (const Link& l : t.links) {
            size_t from, fromIndex, to, toIndex;
            // Lists only the data links whose source pad belongs to this entity, which are its
            // outgoing links. Each is written without its type bits, leaving enabled and
            // immutable.
            if ((l.flags & MEDIA_LNK_FL_LINK_TYPE) != MEDIA_LNK_FL_DATA_LINK ||
                !PadOf(t, l.source, &from, &fromIndex) || from != entity || !PadOf(t, l.sink, &to, &toIndex))
                continue;
            *out++ = {{t.entities[from].id, static_cast<uint16_t>(fromIndex), MEDIA_PAD_FL_SOURCE, {}},
                      {t.entities[to].id, static_cast<uint16_t>(toIndex), MEDIA_PAD_FL_SINK, {}},
                      l.flags & ~MEDIA_LNK_FL_LINK_TYPE,
                      {}};
        }
    }
    std::memset(links->reserved, 0, sizeof links->reserved);
    return 0;
}

// Every link is immutable: setting one as it is succeeds, anything else is refused.
int SetupLink(const Topology& t, media_link_desc* desc) {
    // reserved is cleared before the search, so it is zeroed even when the request fails.
    std::memset(desc->reserved, 0, sizeof desc->reserved);
    for (const Link& l : t.links) {
        size_t from, fromIndex, to, toIndex;
        if ((l.flags & MEDIA_LNK_FL_LINK_TYPE) != MEDIA_LNK_FL_DATA_LINK || !PadOf(t, l.source, &from, &fromIndex) ||
            !PadOf(t, l.sink, &to, &toIndex))
            continue;
        if (t.entities[from].id != desc->source.entity || fromIndex != desc->source.index ||
            t.entities[to].id != desc->sink.entity || toIndex != desc->sink.index)
            continue;
        // The flags asked for must equal the link's own flags without the type bits. A pair of
        // pads with no data link between them also fails with EINVAL.
        return desc->flags == (l.flags & ~MEDIA_LNK_FL_LINK_TYPE) ? 0 : EINVAL;
    }
    return EINVAL;
}

}  // namespace

// The instance mutex is held for the whole request.
int MediaRequest(OpenFile& f, unsigned long request, void* arg) {
    Instance& in = *f.instance;
    std::unique_lock lock(in.mutex);
    if (in.lost) return ENODEV;
    switch (request) {
        case MEDIA_IOC_DEVICE_INFO:
        case MEDIA_IOC_G_TOPOLOGY:
        case MEDIA_IOC_ENUM_ENTITIES:
        case MEDIA_IOC_ENUM_LINKS:
        case MEDIA_IOC_SETUP_LINK: break;
        default: return ENOTTY;
    }
    if (!arg) return EFAULT;
    // Rebuilt from the device for each request, so the card name and node number are those current
    // at the call.
    const Topology t = Make(in.device);
    switch (request) {
        case MEDIA_IOC_DEVICE_INFO: return DeviceInfo(in.device, static_cast<media_device_info*>(arg));
        case MEDIA_IOC_G_TOPOLOGY: return GetTopology(t, static_cast<media_v2_topology*>(arg));
        case MEDIA_IOC_ENUM_ENTITIES: return EnumEntities(t, static_cast<media_entity_desc*>(arg));
        case MEDIA_IOC_ENUM_LINKS: return EnumLinks(t, static_cast<media_links_enum*>(arg));
        default: return SetupLink(t, static_cast<media_link_desc*>(arg));
    }
}

}  // namespace v4l2emu
