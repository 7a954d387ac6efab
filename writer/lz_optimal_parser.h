// Near-optimal parser of methods 1 to 4: the matches of every position of a
// piece come from a binary-tree match finder, then the cheapest path through
// the piece is found with prices from prefix-code lengths, the lengths are
// rebuilt from the path's own symbols and the piece is parsed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decoders/lz_format.h"
#include "writer/lz_ops.h"
#include "writer/range_lz_match_finder.h"

namespace zbx {

struct LzOptimalSettings {
    uint32_t niceLength = 64;  // a match this long is taken whole
    uint32_t depth = 16;       // tree nodes visited per position
    // Parses per piece, each priced from the last one's code lengths (the
    // first piece gets one more, as it starts from guesses).
    uint32_t passes = 1;
};

class LzOptimalParser {
  public:
    LzOptimalParser(const LzOptimalSettings& settings, uint32_t windowSize, uint32_t maxDistance);

    // Positions [from, to) join the finder; data[0, end) is valid.
    void insert(const uint8_t* data, size_t from, size_t to, size_t end);
    // The first `shift` bytes of the buffer were dropped.
    void rebase(uint32_t shift);
    void parse(const uint8_t* data, size_t historyStart, size_t begin, size_t end,
               LzRepState& state, std::vector<LzOp>& ops);
    void reset();

  private:
    struct Node {
        uint32_t price;
        uint32_t from;
        LzOp op;
        LzRepState state;
    };
    // Bit prices of every symbol, from code lengths.
    struct Prices {
        uint32_t main[kMainSymbols];
        uint32_t repLength[kRepLengthSymbols];
        uint32_t slot[kDistSlotSymbols];
    };

    void collectMatches(size_t historyStart, size_t from, size_t to);
    void parsePiece(const uint8_t* data, size_t historyStart, size_t from, size_t to,
                    const LzRepState& start, std::vector<LzOp>& path);
    void relax(uint32_t target, uint32_t price, uint32_t from, const LzOp& op);
    void pricesFrom(const std::vector<LzOp>& path);
    void tabulateLengths();
    uint32_t matchPrice(uint32_t length, uint32_t distance, uint32_t distancePrice) const;
    uint32_t repPrice(uint32_t index, uint32_t length, uint32_t distance) const;
    uint32_t distancePrice(uint32_t distance) const;

    LzOptimalSettings settings_;
    uint32_t windowSize_;
    uint32_t maxDistance_;
    const DistanceClass& dc_;
    rangelz::MatchFinder finder_;
    Prices prices_;
    bool priced_ = false;  // prices_ come from a parsed piece
    // Length parts of match and rep prices (rep: [distance > 32,767][length]).
    uint32_t matchLengthPrice_[260] = {};
    uint32_t repLengthPrice_[2][259] = {};
    // Matches of the piece's positions: matchStart_[i] .. matchStart_[i + 1].
    std::vector<rangelz::Match> matches_;
    std::vector<uint32_t> matchStart_;
    std::vector<Node> nodes_;
    std::vector<LzOp> path_;
};

}  // namespace zbx
