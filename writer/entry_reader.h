// Reads an entry front to back as the encoder codes it: through its output
// filter, one window piece at a time, so memory stays at one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "writer/entry_stream.h"
#include "writer/filter_encoders.h"

namespace zbx {

class EntryReader {
  public:
    // filterSettings.flags 0 reads the bytes as they are.
    EntryReader(EntrySource& source, const FilterSettings& filterSettings, uint32_t startPosition,
                uint32_t windowSize);
    // The next n bytes; false when the source fails or the filter cannot
    // represent the entry (unrepresentable() tells which).
    bool read(uint8_t* out, size_t n);
    bool unrepresentable() const { return unrepresentable_; }
    uint64_t position() const { return position_; }

  private:
    bool fillPiece();

    EntrySource& source_;
    std::unique_ptr<PieceFilter> filter_;
    std::vector<uint8_t> piece_;
    size_t pieceAt_ = 0;
    uint64_t sourceAt_ = 0;
    uint64_t position_ = 0;
    bool unrepresentable_ = false;
};

// Whether the filter can represent the whole entry (a pass over it for the
// x86 filter; the others always can).
bool filterRepresents(EntrySource& source, const FilterSettings& filterSettings,
                      uint32_t startPosition, uint32_t windowSize);

}  // namespace zbx
