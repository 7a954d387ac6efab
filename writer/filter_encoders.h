// Forward transforms of the output filters: what the archiver applies so that
// the decoder's filters give the original bytes back. They run over exactly
// the pieces the decoder will see (window flushes, cut where the unfiltered
// prefix ends). Shared by every method that writes a filter header.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoders/output_filters.h"
#include "writer/bit_writer.h"

namespace zbx {

struct FilterSettings {
    uint32_t flags = 0;  // kFilterX86 | kFilterDelta | kFilterImage
    uint32_t deltaType = 0;
    uint32_t channels = 1;
    uint32_t prefixLength = 0;
    uint32_t imageWidth = 0;
    uint32_t intervalStep = 256;
    uint32_t intervalMax = 8192;
    uint32_t intervalGrow = 1;
};

void writeFilterHeader(BitWriter& out, const FilterSettings& filterSettings);

// Forward x86 over one piece; false when an operand cannot be stored so that
// it decodes back (its absolute target is exactly the file size).
bool x86Forward(uint8_t* bytes, uint32_t length, int32_t& position, int32_t fileSize);
void deltaForward(DeltaFilter& filter, uint8_t* bytes, uint32_t length);
void imageForward(ImageFilter& filter, const uint8_t* input, uint8_t* output, uint32_t length);

// The forward filters of one entry, piece by piece: pieces end where the
// decoder flushes its window, and each is transformed in place.
class PieceFilter {
  public:
    PieceFilter(const FilterSettings& filterSettings, uint64_t size, uint32_t startPosition,
                uint32_t windowSize);
    ~PieceFilter();
    // Bytes of the next piece when `left` bytes of the entry remain.
    uint32_t nextPiece(uint64_t left) const;
    // False when the x86 filter cannot represent the piece.
    bool transform(uint8_t* piece, uint32_t length);

  private:
    FilterSettings filterSettings_;
    bool delta_;
    bool image_;
    std::unique_ptr<DeltaFilter> deltaFilter_;
    ImageFilter imageFilter_{};
    int32_t fileSize_;
    int32_t x86Position_ = 0;
    bool inPrefix_;
    uint32_t prefixPassed_ = 0;
    uint32_t windowSize_;
    uint32_t position_;
    std::vector<uint8_t> scratch_;
};

// The bytes to compress for an entry whose decoding starts at window position
// startPosition (a continued window) in a window of windowSize bytes. False
// when the x86 filter cannot represent the entry.
bool filterForward(const uint8_t* data, size_t size, uint32_t startPosition, uint32_t windowSize,
                   const FilterSettings& filterSettings, std::vector<uint8_t>& out);

}  // namespace zbx
