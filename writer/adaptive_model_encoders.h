// Encoders for the adaptive models; they adapt exactly as the decoding
// models do (same FrequencyTable and BitCounts).
#pragma once

#include <cmath>
#include <cstdint>

#include "decoders/frequency_table.h"
#include "writer/range_encoder.h"

namespace zbx {

class FrequencyModelEncoder {
  public:
    // The range encoder is borrowed and must outlive the model. False means the table could not be
    // created.
    bool create(RangeEncoder* encoder, uint32_t symbols, uint32_t increment, uint32_t limit) {
        encoder_ = encoder;
        return table_.create(symbols, increment, limit);
    }
    void reset() { table_.reset(); }
    void encode(uint32_t s) {
        // The symbol is coded with the counts from before it and only then counted. A decoder
        // knows the symbol only after decoding it, so swapping the two steps would break the
        // match.
        encoder_->encode(table_.cumulative(s), table_.frequency(s), table_.total());
        table_.update(s);
    }
    // Estimated cost of s in 1/256 bits, without coding it (for parsers).
    uint32_t price(uint32_t s) const {
        double p = double(table_.frequency(s)) / double(table_.total());
        // A symbol holding a quarter of the total costs 2 bits, so the price is 512; adding 0.5
        // rounds to the nearest unit.
        return static_cast<uint32_t>(-std::log2(p) * 256.0 + 0.5);
    }
    const FrequencyTable& table() const { return table_; }
    FrequencyTable& table() { return table_; }

  private:
    RangeEncoder* encoder_ = nullptr;
    FrequencyTable table_;
};

class BitModelEncoder {
  public:
    void create(RangeEncoder* encoder, uint32_t increment, uint32_t limit) {
        encoder_ = encoder;
        counts_.increment = increment;
        counts_.limit = limit;
        counts_.reset();
    }
    void reset() { counts_.reset(); }
    void encode(uint32_t bit) {
        // Zeros occupy the range from 0 to freq0 and ones the part above. With freq0 3 and freq1
        // 1, a one takes 3 to 4.
        if (bit)
            encoder_->encode(counts_.freq0, counts_.freq1, counts_.total);
        else
            encoder_->encode(0, counts_.freq0, counts_.total);
        counts_.update(bit);
    }
    uint32_t price(uint32_t bit) const {
        double p = double(bit ? counts_.freq1 : counts_.freq0) / double(counts_.total);
        return static_cast<uint32_t>(-std::log2(p) * 256.0 + 0.5);
    }
    const BitCounts& counts() const { return counts_; }

  private:
    RangeEncoder* encoder_ = nullptr;
    BitCounts counts_;
};

// Codes a byte as two nibbles, the low one with a table chosen by the high one: 0xA7 codes 10 with
// high_, then 7 with low_[10].
class ByteModelEncoder {
  public:
    bool create(RangeEncoder* encoder, uint32_t increment, uint32_t limit) {
        if (!high_.create(encoder, 16, increment, limit)) return false;
        for (auto& m : low_)
            if (!m.create(encoder, 16, increment, limit)) return false;
        return true;
    }
    void reset() {
        high_.reset();
        for (auto& m : low_) m.reset();
    }
    void encodeByte(uint32_t b) {
        high_.encode((b >> 4) & 15);
        low_[(b >> 4) & 15].encode(b & 15);
    }
    uint32_t price(uint32_t b) const {
        // Uses the current counts and changes none.
        return high_.price((b >> 4) & 15) + low_[(b >> 4) & 15].price(b & 15);
    }
    // The nibble tables, for parsers that price from the counts directly.
    const FrequencyTable& highTable() const { return high_.table(); }
    const FrequencyTable& lowTable(uint32_t high) const { return low_[high & 15].table(); }

  private:
    FrequencyModelEncoder high_;
    FrequencyModelEncoder low_[16];
};

}  // namespace zbx
