/*
 * Walks the instance records of the first object in a performance data block and hands each
 * converted name to a visitor. Offsets and lengths come from the block itself, so they are checked
 * against its length before the bytes they lead to are read. A record that does not fit ends the
 * walk; names already visited stand, and the result is still 1.
 */
#include "launch/performance_data.h"

#include <cstring>

#include "files/shared_helpers.h"

namespace zbx {

namespace {

constexpr int kMaxInstances = 255;
constexpr int kNameSize = 260;

// Offsets of the 32-bit structures.
constexpr uint32_t kBlockHeaderLength = 24;      // PERF_DATA_BLOCK.HeaderLength
constexpr uint32_t kObjectDefinitionLength = 4;  // PERF_OBJECT_TYPE.DefinitionLength
constexpr uint32_t kObjectInstances = 40;        // PERF_OBJECT_TYPE.NumInstances
constexpr uint32_t kObjectSize = 64;
constexpr uint32_t kInstanceNameOffset = 16;  // PERF_INSTANCE_DEFINITION.NameOffset
constexpr uint32_t kInstanceNameLength = 20;
constexpr uint32_t kInstanceSize = 24;

uint32_t u32(const uint8_t* p) {
    // The cast keeps a top byte of 128 or more from being shifted into the sign bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// [at, at + size) inside [0, length)?
bool fits(uint32_t length, uint64_t at, uint64_t size) {
    // Subtracting avoids a sum that could wrap. With length 100 and at 90, size 10 fits and 11
    // does not.
    return at <= length && size <= length - at;
}

}  // namespace

int walkPerformanceProcesses(const uint8_t* block, uint32_t length, WideToAnsi convert,
                             ProcessNameVisitor visit, void* user) {
    static const uint8_t kSignature[8] = {'P', 0, 'E', 0, 'R', 0, 'F', 0};
    if (!block || length < 88 || memcmp(block, kSignature, 8) != 0) return 0;

    uint64_t object = u32(block + kBlockHeaderLength);
    if (!fits(length, object, kObjectSize)) return 1;
    int32_t instances = static_cast<int32_t>(u32(block + object + kObjectInstances));
    if (instances <= 0) return 1;
    int count = instances < kMaxInstances ? instances : kMaxInstances;
    // The sum is 64 bits wide, so two large 32-bit offsets cannot wrap back into the block.
    uint64_t at = object + u32(block + object + kObjectDefinitionLength);

    for (int i = 0; i < count; ++i) {
        if (!fits(length, at, kInstanceSize)) break;
        const uint8_t* instance = block + at;
        uint32_t instanceLength = u32(instance);
        if (instanceLength < kInstanceSize || !fits(length, at, instanceLength)) break;

        char name[kNameSize + 8];
        int converted = 0;
        uint32_t nameOffset = u32(instance + kInstanceNameOffset);
        uint32_t nameBytes = u32(instance + kInstanceNameLength);
        // The name offset counts from the start of the instance, so it is checked against the
        // instance's length, not the block's.
        if (nameOffset < instanceLength && fits(instanceLength, nameOffset, nameBytes)) {
            uint16_t wide[kNameSize];
            int wideChars = static_cast<int>(nameBytes / 2);
            if (wideChars > kNameSize) wideChars = kNameSize;
            // Copied because the name may not be aligned for 16-bit reads.
            memcpy(wide, instance + nameOffset, static_cast<size_t>(wideChars) * 2);
            while (wideChars > 0 && wide[wideChars - 1] == 0) --wideChars;  // the terminator
            if (wideChars > 0) converted = convert(wide, wideChars, name, kNameSize);
        }
        if (converted > 0) {
            name[converted < kNameSize ? converted : kNameSize - 1] = 0;
            // A name of 255 characters still gets the suffix (259 plus the terminator); one of 256
            // stays without it.
            if (strlen(name) + 4 < kNameSize) strAppend(name, kNameSize, ".exe");
        } else {
            strCopy(name, sizeof name, "unknown");
        }
        if (visit(name, user)) return 1;

        // A counter block led by its own length follows the instance. An instance at 200 of length
        // 64 with 40 bytes of counters puts the next one at 304.
        uint64_t counters = at + instanceLength;
        if (!fits(length, counters, 4)) break;
        uint32_t counterLength = u32(block + counters);
        if (counterLength < 4 || !fits(length, counters, counterLength)) break;
        at = counters + counterLength;
    }
    return 1;
}

}  // namespace zbx
