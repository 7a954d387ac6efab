// The archive format's CRC-32: reflected, polynomial 0xEDB88320, register
// started at 0xFFFFFFFF by the caller and never inverted here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

uint32_t crc32Update(uint32_t reg, const void* data, size_t length);

// 0 keeps to the portable tables, 1 (the default) uses carry-less multiply
// where the CPU has it (tests and benchmarks compare the two).
void crc32UseCpuExtensions(int use);

// Low 16 bits of the register over a block header's bytes 2..size-1.
inline uint16_t headerCrc(const uint8_t* header, size_t size) {
    return static_cast<uint16_t>(crc32Update(0xFFFFFFFFu, header + 2, size - 2) & 0xFFFF);
}

}  // namespace zbx
