// Match finder (hash chains) and lazy parser of methods 1 to 4, or the
// near-optimal parser when the options ask for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/lz_ops.h"
#include "writer/lz_optimal_parser.h"

namespace zbx {

struct LzParseOptions {
    uint32_t chainDepth = 32;   // candidates looked at per position
    uint32_t niceLength = 128;  // a match this long ends the search
    uint32_t lazySteps = 1;     // 0 greedy, 1 or 2 positions of look-ahead
    bool useByteBack = true;    // symbol 257 for a literal equal to the last-distance byte
    bool useRepeatLast = true;  // symbol 256
    bool useReps = true;        // symbols 258..261
    bool useShortForms = true;  // symbols 262..285
    // Near-optimal parsing priced from code lengths (the chain settings and
    // the use switches above are then not used).
    bool optimal = false;
    LzOptimalSettings optimalSettings;
    // Test switches that make rarely chosen forms common.
    bool preferRepeatLast = false;
    bool preferByteBack = false;
};

class LzMatchFinder;

// Parses data[begin, end) of a buffer whose bytes from historyStart on are
// in the decoder's window; ops are appended. The state is updated.
class LzParser {
  public:
    LzParser(const LzParseOptions& options, uint32_t windowSize, uint32_t maxDistance);
    ~LzParser();

    // Makes positions [from, to) known to the match finder without coding them.
    void insert(const uint8_t* data, size_t from, size_t to);
    // The same when data goes on to `end` (>= to): the positions near `to`
    // are known as they would be with all the data there.
    void insert(const uint8_t* data, size_t from, size_t to, size_t end);
    void parse(const uint8_t* data, size_t historyStart, size_t begin, size_t end,
               LzRepState& state, std::vector<LzOp>& ops);
    // Restarts the match finder for a buffer that starts anew.
    void reset();
    // The buffer lost its first `shift` bytes (a multiple of the window):
    // known positions move down, those before the cut are forgotten.
    void rebase(uint32_t shift);

  private:
    LzParseOptions options_;
    uint32_t maxDistance_;
    LzMatchFinder* finder_ = nullptr;
    LzOptimalParser* optimal_ = nullptr;
};

}  // namespace zbx
