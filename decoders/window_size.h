// How much history window an entry really needs. The header declares a
// window for the whole stream, but no match can reach further back than the
// bytes the window has produced since it was last started; a smaller window
// that holds all of them decodes every byte (and every output piece) the same.
#pragma once

#include <cstdint>

namespace zbx {

// The smallest usable window for `reach` bytes (the bytes produced before
// this entry in its solid run plus the entry's unpacked size) under a
// declared window of `declared` bytes (a power of two, 32 KiB or more).
// Below the declared size the window is kept larger than the reach, so the
// write position never wraps and a later entry of the run can still grow it.
uint32_t windowBytesFor(uint32_t declared, uint64_t reach);

// Whether a window of `size` bytes decodes like the declared one for `reach`.
bool windowServes(uint32_t size, uint32_t declared, uint64_t reach);

}  // namespace zbx
