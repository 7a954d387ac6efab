/*
 * Clamps the wanted length to the entry's size before reading, so a short entry is no failure.
 */
#include "writer/entry_stream.h"

#include <algorithm>
#include <cstring>

namespace zbx {

bool readPrefix(EntrySource& source, size_t limit, std::vector<uint8_t>& out) {
    out.resize(size_t(std::min<uint64_t>(limit, source.size())));
    return source.read(0, out.data(), out.size());
}

}  // namespace zbx
