// Replaces the images of the stub's program icon (the first icon group) in
// place: each new image goes into the room of one of the stub's own images.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zbx {
namespace {

struct Reader {
    const std::vector<uint8_t>& b;
    bool ok = true;
    uint32_t u16(size_t at) {
        if (at + 2 > b.size()) return ok = false, 0;
        return uint32_t(b[at] | b[at + 1] << 8);
    }
    uint32_t u32(size_t at) { return u16(at) | u16(at + 2) << 16; }
};

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

struct Resources {
    Reader r;
    size_t sectionTable = 0, sections = 0, root = 0;
    bool valid = false;

    explicit Resources(const std::vector<uint8_t>& b) : r{b} {
        size_t pe = r.u32(0x3C);
        if (!r.ok || r.u32(pe) != 0x4550) return;
        sections = r.u16(pe + 6);
        size_t optional = pe + 24, optionalSize = r.u16(pe + 20);
        if (r.u16(optional) != 0x10B) return;  // PE32 only: the stub is 32-bit
        sectionTable = optional + optionalSize;
        root = offsetOf(r.u32(optional + 96 + 2 * 8));
        valid = r.ok && root != 0;
    }
    // File offset of a relative virtual address; 0 when outside the sections.
    size_t offsetOf(uint32_t rva) {
        for (size_t i = 0; i < sections; ++i) {
            size_t s = sectionTable + i * 40;
            uint32_t va = r.u32(s + 12), raw = r.u32(s + 16), at = r.u32(s + 20);
            if (rva >= va && rva < va + raw) return at + (rva - va);
        }
        return 0;
    }
    // The entry of `id` (any id when id is 0) in the directory at `dir`
    // (an offset below the resource root); the entry's offset or 0.
    size_t entry(size_t dir, uint32_t id) {
        size_t at = root + dir;
        size_t named = r.u16(at + 12), ids = r.u16(at + 14);
        for (size_t i = 0; i < named + ids && r.ok && i < 4096; ++i) {
            size_t e = at + 16 + i * 8;
            uint32_t name = r.u32(e);
            if (i >= named && (id == 0 || name == id)) return e;
        }
        return 0;
    }
    // The data entry (offset of {rva, size}) of type/id, the first language.
    size_t data(uint32_t type, uint32_t id) {
        size_t t = entry(0, type);
        if (!t || !(r.u32(t + 4) & 0x80000000u)) return 0;
        size_t n = entry(r.u32(t + 4) & 0x7FFFFFFF, id);
        if (!n || !(r.u32(n + 4) & 0x80000000u)) return 0;
        size_t l = entry(r.u32(n + 4) & 0x7FFFFFFF, 0);
        if (!l || (r.u32(l + 4) & 0x80000000u)) return 0;
        return root + (r.u32(l + 4) & 0x7FFFFFFF);
    }
};

struct Image {
    size_t entry;  // offset of its 16-byte entry in the .ico
    uint32_t size, offset;
};

struct Slot {
    uint32_t id, room;
    size_t dataEntry, at;
};

}  // namespace

bool replaceProgramIcon(std::vector<uint8_t>& b, const std::vector<uint8_t>& icon,
                        std::string& error) {
    Reader ico{icon};
    size_t count = ico.u16(4);
    if (ico.u16(0) != 0 || ico.u16(2) != 1 || count == 0 || !ico.ok) {
        error = "--icon needs a Windows .ico file";
        return false;
    }
    std::vector<Image> images;
    for (size_t i = 0; i < count; ++i) {
        size_t e = 6 + i * 16;
        Image im{e, ico.u32(e + 8), ico.u32(e + 12)};
        if (!ico.ok || im.size == 0 || im.offset > icon.size() ||
            im.size > icon.size() - im.offset) {
            error = "--icon: the .ico file is cut off or damaged";
            return false;
        }
        images.push_back(im);
    }
    Resources res(b);
    size_t group = res.valid ? res.data(14, 0) : 0;  // RT_GROUP_ICON, the first: the program's
    size_t groupAt = group ? res.offsetOf(res.r.u32(group)) : 0;
    if (!groupAt || !res.r.ok) {
        error = "the stub has no program icon to replace";
        return false;
    }
    size_t slots = res.r.u16(groupAt + 4);
    std::vector<Slot> room;
    for (size_t i = 0; i < slots; ++i) {
        uint32_t id = res.r.u16(groupAt + 6 + i * 14 + 12);
        size_t d = res.data(3, id);  // RT_ICON
        size_t at = d ? res.offsetOf(res.r.u32(d)) : 0;
        if (!at || !res.r.ok) continue;
        room.push_back({id, res.r.u32(d + 4), d, at});
    }
    // The largest image into the largest room, and so on.
    std::vector<size_t> order(images.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t x, size_t y) { return images[x].size > images[y].size; });
    std::sort(room.begin(), room.end(),
              [](const Slot& x, const Slot& y) { return x.room > y.room; });
    std::string rooms;
    for (const Slot& s : room) rooms += (rooms.empty() ? "" : ", ") + std::to_string(s.room);
    bool fits = images.size() <= room.size();
    for (size_t k = 0; fits && k < order.size(); ++k) fits = images[order[k]].size <= room[k].room;
    if (!fits) {
        error = "--icon does not fit the stub's icon room: at most " + std::to_string(room.size()) +
                " images of at most " + rooms + " bytes (e.g. 32x32 and 16x16 at 32 bits)";
        return false;
    }
    for (size_t k = 0; k < order.size(); ++k) {
        const Image& im = images[order[k]];
        const Slot& s = room[k];
        std::memset(b.data() + s.at, 0, s.room);
        std::memcpy(b.data() + s.at, icon.data() + im.offset, im.size);
        put32(b, s.dataEntry + 4, im.size);
        // The group's entry k: the .ico entry's first 12 bytes, then the id.
        size_t g = groupAt + 6 + k * 14;
        std::memcpy(b.data() + g, icon.data() + im.entry, 12);
        put16(b, g + 12, s.id);
    }
    put16(b, groupAt + 4, uint32_t(order.size()));
    put32(b, group + 4, uint32_t(6 + order.size() * 14));
    return true;
}

}  // namespace zbx
