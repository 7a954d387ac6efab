// Whether an entry of a solid run is better stored. A stored entry never
// reaches the decoders, so their windows and models go on from the entry
// before it: storing random-looking data also keeps it from pushing useful
// history out of the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "writer/encoder.h"

namespace zbx {

// True when every 64 KiB block of the data looks random byte by byte (a
// cheap screen), and the data packed alone by a fresh encoder of `settings`
// does not shrink. Data that only the run's history would shrink (a copy
// of an earlier entry) is stored too: it costs at most the header.
bool storeInSolidRun(EntrySource& source, const std::string& name, const EncoderSettings& settings);

// The screen alone: the order-0 entropy of each block of 4 KiB or more is
// near 8 bits.
bool looksRandom(const uint8_t* data, size_t size);

}  // namespace zbx
