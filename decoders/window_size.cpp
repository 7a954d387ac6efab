/*
 * Sizes a history window by doubling from 32 KiB, and tells whether an existing size still serves.
 */
#include "decoders/window_size.h"

namespace zbx {

uint32_t windowBytesFor(uint32_t declared, uint64_t reach) {
    if (reach >= declared) return declared;
    // Reach 32768 gives 65536, because the size must exceed it.
    uint32_t size = 32768;
    while (size <= reach && size < declared) size <<= 1;
    return size < declared ? size : declared;
}

bool windowServes(uint32_t size, uint32_t declared, uint64_t reach) {
    return size == declared || (size > reach && size < declared);
}

}  // namespace zbx
