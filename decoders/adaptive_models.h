// Adaptive models over the range decoder: FrequencyModel (N symbols),
// BitModel (two symbols), ByteModel (a high nibble and 16 low-nibble models).
#pragma once

#include <cstdint>

#include "common/engine_link.h"
#include "decoders/frequency_table.h"
#include "decoders/range_decoder.h"

namespace zbx {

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

    uint32_t decode() {
        // One division: the symbol search compares scaled counts, which
        // picks the same symbol as searching count(total).
        uint32_t total = table_.total();
        uint32_t range = decoder_->scale(total);
        uint32_t offset = decoder_->offset();
        if (range == 0 || offset >= total * range) {
            engine_->setError(kErrDamaged);
            decoder_->markCorrupt();
            return 0;
        }
        uint32_t cumLow;
        uint32_t s = table_.findScaled(offset, range, &cumLow);
        decoder_->consume(cumLow, table_.frequency(s));
        table_.update(s);
        return s;
    }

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
        uint32_t range = decoder_->scale(counts_.total);
        uint32_t offset = decoder_->offset();
        uint32_t bit = 0;
        if (range == 0) {
            engine_->setError(kErrDamaged);
            decoder_->markCorrupt();
            counts_.grow();
        } else if (offset < counts_.freq0 * range) {
            decoder_->consume(0, counts_.freq0);
            counts_.update(0);
        } else if (offset < (counts_.freq0 + counts_.freq1) * range) {
            decoder_->consume(counts_.freq0, counts_.freq1);
            counts_.update(1);
            bit = 1;
        } else {
            engine_->setError(kErrDamaged);
            decoder_->markCorrupt();
            counts_.grow();  // the total still grows, as on the other two paths
        }
        return bit;
    }

  private:
    RangeDecoder* decoder_ = nullptr;
    EngineLink* engine_ = nullptr;
    BitCounts counts_;
};

class ByteModel {
  public:
    bool create(RangeDecoder* decoder, EngineLink* engine, uint32_t increment, uint32_t limit) {
        if (!high_.create(decoder, engine, 16, increment, limit)) return false;
        for (auto& m : low_)
            if (!m.create(decoder, engine, 16, increment, limit)) return false;
        return true;
    }
    void reset() {
        high_.reset();
        for (auto& m : low_) m.reset();
    }
    uint32_t decodeByte() {
        uint32_t h = high_.decode();
        uint32_t l = low_[h & 15].decode();
        return h * 16 + l;
    }

  private:
    FrequencyModel high_;
    FrequencyModel low_[16];
};

}  // namespace zbx
