// Hand-built archive blocks for the hostile-input tests and fuzz harnesses:
// every field is set by the caller, so a block can say whatever a damaged or
// malicious file would say. Only the header CRC is computed (unless asked not to).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoders/crc32.h"

namespace zbx::hostile {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Reproducible bytes that do not compress (a linear congruential generator).
inline Bytes noise(size_t size, uint32_t seed) {
    Bytes out(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = uint8_t(seed >> 16);
    }
    return out;
}

inline uint32_t dataCrc(const Bytes& data) {
    return crc32Update(0xFFFFFFFFu, data.data(), data.size());
}

// A block: 7-byte common header (CRC, type, flags, size) and `body`.
// `declaredSize` overrides the size field (0 = the real size).
inline Bytes block(uint8_t type, uint32_t flags, const Bytes& body, uint32_t declaredSize = 0) {
    Bytes b(7 + body.size(), 0);
    b[2] = type;
    put16(b, 3, flags);
    for (size_t i = 0; i < body.size(); ++i) b[7 + i] = body[i];
    put16(b, 5, declaredSize ? declaredSize : uint32_t(b.size()));
    if (b.size() >= 2) put16(b, 0, headerCrc(b.data(), b.size()));
    return b;
}

inline Bytes mainHeader(uint32_t flags = 0) {
    Bytes body = {'-', 'z', 'b', 'r', '-', 11};
    body.insert(body.end(), 12, 0);
    return block('R', flags, body);
}

inline Bytes endBlock() {
    return block('S', 0, {});
}

struct FileFields {
    std::string name = "a.txt";
    uint32_t flags = 0;
    uint8_t filterHeader = 0;  // the byte after the common header
    uint32_t method = 0;
    uint32_t version = 20;
    uint32_t attributes = 0x20;
    uint32_t time = 0x348B2A81;
    uint64_t packedSize = ~uint64_t(0);    // ~0 = the data's size
    uint64_t unpackedSize = ~uint64_t(0);  // ~0 = the data's size
    uint32_t crc = 0;
    bool crcOfData = true;  // the CRC of `data` instead of `crc`
};

// A file header (flag 0x80 gives the 64-bit size fields) and its data.
inline Bytes fileEntry(const FileFields& f, const Bytes& data) {
    const bool large = f.flags & 0x80;
    const uint64_t packed = f.packedSize == ~uint64_t(0) ? data.size() : f.packedSize;
    const uint64_t unpacked = f.unpackedSize == ~uint64_t(0) ? data.size() : f.unpackedSize;
    Bytes body(large ? 36 : 28, 0);
    body[0] = f.filterHeader;
    body[3] = 20;
    body[4] = uint8_t(f.version);
    body[5] = uint8_t(f.method);
    put32(body, 6, f.crcOfData ? dataCrc(data) : f.crc);
    put32(body, 10, f.attributes);
    put32(body, 14, f.time);
    put32(body, 18, uint32_t(packed));
    put32(body, 22, uint32_t(unpacked));
    size_t at = 26;
    if (large) {
        put32(body, 26, uint32_t(packed >> 32));
        put32(body, 30, uint32_t(unpacked >> 32));
        at = 34;
    }
    put16(body, at, uint32_t(f.name.size()));
    body.insert(body.end(), f.name.begin(), f.name.end());
    Bytes out = block('D', f.flags, body);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline Bytes folderEntry(const std::string& name, uint32_t flags = 0) {
    Bytes body(6, 0);
    put32(body, 0, 0x10);
    put16(body, 4, uint32_t(name.size()));
    body.insert(body.end(), name.begin(), name.end());
    return block('V', flags, body);
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace zbx::hostile
