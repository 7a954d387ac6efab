// Adaptive models over the range decoder: FrequencyModel (N symbols),
// BitModel (two symbols), ByteModel (a high nibble and 16 low-nibble models).
#pragma once

#include <cstdint>

#include "common/engine_link.h"
#include "decoders/frequency_table.h"
#include "decoders/range_decoder.h"

namespace zbx {

// One symbol of `table`; damage sets the engine's error and the decoder's
// corrupt flag and gives symbol 0 without consuming.
inline uint32_t decodeSymbol(RangeDecoder& decoder, EngineLink* engine, FrequencyTable& table) {
    // One division: the symbol search compares scaled counts, which picks
    // the same symbol as searching count(total).
    uint32_t total = table.total();
    uint32_t range = decoder.scale(total);
    uint32_t offset = decoder.offset();
    if (range == 0 || offset >= total * range) [[unlikely]] {
        engine->setError(kErrDamaged);
        decoder.markCorrupt();
        return 0;
    }
    uint32_t cumLow;
    uint32_t s = table.findScaled(offset, range, &cumLow);
    decoder.consume(cumLow, table.frequency(s));
    table.update(s);
    return s;
}

class FrequencyModel {
  public:
    // false when memory is short (the caller reports 28003).
    bool create(RangeDecoder* decoder, EngineLink* engine, uint32_t symbols, uint32_t increment,
                uint32_t limit) {
        decoder_ = decoder;
        engine_ = engine;
        return table_.create(symbols, increment, limit);
    }
    void reset() { table_.reset(); }

    uint32_t decode() { return decodeSymbol(*decoder_, engine_, table_); }

    const FrequencyTable& table() const { return table_; }

  private:
    RangeDecoder* decoder_ = nullptr;
    EngineLink* engine_ = nullptr;
    FrequencyTable table_;
};

class BitModel {
  public:
    void create(RangeDecoder* decoder, EngineLink* engine, uint32_t increment, uint32_t limit) {
        decoder_ = decoder;
        engine_ = engine;
        counts_.increment = increment;
        counts_.limit = limit;
        counts_.reset();
    }
    void reset() { counts_.reset(); }

    uint32_t decode() {
        RangeDecoder& decoder = *decoder_;
        uint32_t range = decoder.scale(counts_.total);
        uint32_t offset = decoder.offset();
        uint32_t bit = 0;
        if (range == 0) [[unlikely]] {
            engine_->setError(kErrDamaged);
            decoder.markCorrupt();
            counts_.grow();
        } else if (offset < counts_.freq0 * range) {
            decoder.consume(0, counts_.freq0);
            counts_.update(0);
        } else if (offset < (counts_.freq0 + counts_.freq1) * range) [[likely]] {
            decoder.consume(counts_.freq0, counts_.freq1);
            counts_.update(1);
            bit = 1;
        } else {
            engine_->setError(kErrDamaged);
            decoder.markCorrupt();
            counts_.grow();  // the total still grows, as on the other two paths
        }
        return bit;
    }

  private:
    RangeDecoder* decoder_ = nullptr;
    EngineLink* engine_ = nullptr;
    BitCounts counts_;
};

// The nibble tables share one link to the decoder: the literal models are
// many, and a byte's decode then touches two tables and nothing else.
class ByteModel {
  public:
    bool create(RangeDecoder* decoder, EngineLink* engine, uint32_t increment, uint32_t limit) {
        decoder_ = decoder;
        engine_ = engine;
        if (!high_.create(16, increment, limit)) return false;
        for (auto& t : low_)
            if (!t.create(16, increment, limit)) return false;
        return true;
    }
    void reset() {
        high_.reset();
        for (auto& t : low_) t.reset();
    }
    uint32_t decodeByte() {
        uint32_t h = decodeSymbol(*decoder_, engine_, high_);
        uint32_t l = decodeSymbol(*decoder_, engine_, low_[h & 15]);
        return h * 16 + l;
    }

  private:
    FrequencyTable high_;
    FrequencyTable low_[16];
    RangeDecoder* decoder_ = nullptr;
    EngineLink* engine_ = nullptr;
};

}  // namespace zbx
