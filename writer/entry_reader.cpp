/*
 * Serves an entry's bytes in order, straight from the source or, with a filter, out of a buffer
 * that holds one transformed piece. read() copies from that buffer and has fillPiece() replace it
 * once it is used up. filterRepresents() takes the same path over a whole entry and throws the
 * output away.
 */
#include "writer/entry_reader.h"

#include <algorithm>
#include <cstring>

namespace zbx {

EntryReader::EntryReader(EntrySource& source, const FilterSettings& filterSettings,
                         uint32_t startPosition, uint32_t windowSize)
    : source_(source) {
    if (filterSettings.flags != 0)
        filter_ =
            std::make_unique<PieceFilter>(filterSettings, source.size(), startPosition, windowSize);
}

bool EntryReader::fillPiece() {
    uint32_t length = filter_->nextPiece(source_.size() - sourceAt_);
    piece_.resize(length);
    pieceAt_ = 0;
    if (!source_.read(sourceAt_, piece_.data(), length)) return false;
    sourceAt_ += length;
    if (!filter_->transform(piece_.data(), length)) {
        // Set for the filter's refusal only, which is how callers tell it from a failed source
        // read.
        unrepresentable_ = true;
        return false;
    }
    return true;
}

bool EntryReader::read(uint8_t* out, size_t n) {
    // Comparing with what is left avoids overflow in position_ + n, and ensures that fillPiece()
    // is never called at the entry's end.
    if (n > source_.size() - position_) return false;
    if (!filter_) {
        if (!source_.read(position_, out, n)) return false;
        position_ += n;
        return true;
    }
    while (n > 0) {
        if (pieceAt_ == piece_.size() && !fillPiece()) return false;
        size_t take = std::min(n, piece_.size() - pieceAt_);
        std::memcpy(out, piece_.data() + pieceAt_, take);
        pieceAt_ += take;
        out += take;
        n -= take;
        position_ += take;
    }
    return true;
}

bool filterRepresents(EntrySource& source, const FilterSettings& filterSettings,
                      uint32_t startPosition, uint32_t windowSize) {
    if (!(filterSettings.flags & kFilterX86)) return true;
    EntryReader reader(source, filterSettings, startPosition, windowSize);
    std::vector<uint8_t> scratch(1 << 20);
    for (uint64_t left = source.size(); left > 0;) {
        size_t n = size_t(std::min<uint64_t>(left, scratch.size()));
        // A failed source read still answers true; only a refusal by the filter answers false.
        if (!reader.read(scratch.data(), n)) return !reader.unrepresentable();
        left -= n;
    }
    return true;
}

}  // namespace zbx
