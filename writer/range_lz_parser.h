// Price-driven parser of the method 7 compressor: over blocks of positions it
// finds the cheapest sequence of steps (literals, single bytes, repeats of the
// last repeated match, repeated and new distances) with the models' current
// prices, then codes that sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/range_lz_match_finder.h"
#include "writer/range_lz_step_coder.h"

namespace zbx::rangelz {

struct ParserSettings {
    uint32_t niceLength = 64;
    uint32_t depth = 48;
    uint32_t blockPositions = 2048;  // positions per optimisation block
};

class Parser {
  public:
    Parser(StepCoder& coder, MatchFinder& finder, const ParserSettings& settings);

    // Codes data[pos .. limit) (limit <= entryEnd); data[0 .. end) is valid,
    // the window reaches `window` bytes back. Returns the position reached,
    // which may pass limit by the last step (never entryEnd).
    size_t run(const uint8_t* data, size_t pos, size_t limit, size_t entryEnd, uint32_t window);

  private:
    struct Node {
        uint32_t price;
        uint32_t from;
        uint32_t length;  // bytes of the step that reaches this node
        uint32_t distance;
        uint8_t kind;
        uint8_t repIndex;
        CoderState state;
    };

    void refreshPrices();
    void relax(uint32_t target, uint32_t price, uint32_t from, uint8_t kind, uint8_t repIndex,
               uint32_t length, uint32_t distance);
    CoderState stateAfter(const Node& node) const;
    void codePath(size_t start, uint32_t end);
    void codeStep(size_t pos, const Node& n);

    StepCoder& coder_;
    MatchFinder& finder_;
    ParserSettings settings_;
    const uint8_t* data_ = nullptr;
    std::vector<Node> nodes_;
    std::vector<Match> matches_;
    std::vector<uint32_t> path_;
    // Price snapshots for one block, per state.
    uint32_t tableLengths_ = 0;
    std::vector<uint32_t> lengthPrices_[4];
    std::vector<uint32_t> repLengthPrices_[4];
};

}  // namespace zbx::rangelz
