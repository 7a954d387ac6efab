// Writes method 7 streams step by step, so tests can code step kinds the
// compressor would rarely choose. The bytes each step produces are appended
// to `data` first, then the step is coded over them.
#pragma once

#include <cstdint>
#include <vector>

#include "writer/bit_writer.h"
#include "writer/range_encoder.h"
#include "writer/range_lz_step_coder.h"

namespace zbx::test {

class StepScript {
  public:
    StepScript() {
        ok_ = coder_.create(&range_);
        coder_.resetModels();
    }
    bool ok() const { return ok_; }

    // New entry; the models and window continue unless reset is asked.
    void beginEntry(bool resetWindow) {
        if (resetWindow) {
            data.clear();
            coder_.resetModels();
        }
        bits_ = BitWriter();
        range_.attach(&bits_);
        range_.start();
        entryStart_ = data.size();
        coder_.startEntry(data.data(), entryStart_);
    }
    std::vector<uint8_t> endEntry() {
        range_.flush();
        return bits_.finish();
    }
    std::vector<uint8_t> entryBytes() const {
        return std::vector<uint8_t>(data.begin() + ptrdiff_t(entryStart_), data.end());
    }

    void literal(uint8_t b) {
        data.push_back(b);
        coder_.setData(data.data());
        coder_.literal(data.size() - 1);
    }
    void match(uint32_t length, uint32_t distance) {
        size_t pos = copy(length, distance);
        coder_.match(pos, length, distance);
    }
    void rep(uint32_t index, uint32_t length) {
        size_t pos = copy(length, coder_.state().reps[index] + 1);
        coder_.rep(pos, index, length);
    }
    // A match whose source the decoder does not have (before the first byte
    // or beyond the window); its bytes here are placeholders.
    void unreachableMatch(uint32_t length, uint32_t distance) {
        size_t pos = data.size();
        data.resize(pos + length, 0);
        coder_.setData(data.data());
        coder_.match(pos, length, distance);
    }
    void repeatLast() {
        size_t pos = copy(coder_.state().repLength, coder_.state().repDistance + 1);
        coder_.repeatLast(pos);
    }
    void singleByte() {
        size_t pos = copy(1, coder_.state().lastDistance);
        coder_.singleByte(pos);
    }

    const rangelz::CoderState& state() const { return coder_.state(); }

    std::vector<uint8_t> data;  // every byte of the window so far

  private:
    size_t copy(uint32_t length, uint32_t distance) {
        size_t pos = data.size();
        for (uint32_t i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
        coder_.setData(data.data());
        return pos;
    }

    bool ok_ = false;
    BitWriter bits_;
    RangeEncoder range_;
    rangelz::StepCoder coder_;
    size_t entryStart_ = 0;
};

}  // namespace zbx::test
