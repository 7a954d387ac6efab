// Hostile cases made from valid archives: a stream of every method cut in
// half, and signature blocks over a digest that differs in one byte.
#pragma once

#include <string>
#include <vector>

#include "tests/hostile/hostile_cases.h"

namespace zbx::hostile {

// A valid entry of one method (0 to 7, with and without output filters)
// whose packed data stops halfway.
struct CutStream {
    std::string name;
    uint32_t method = 0;
    int filter = 0;         // a FilterChoice
    bool oneBlock = false;  // methods 1 to 4: one block to the entry's end
};

// The archive with the cut entry, and the file the entry was made of
// (empty archive when the stream could not be made).
void buildCutStream(const CutStream& s, Bytes& archive, Bytes& original);

inline void PrintTo(const CutStream& s, std::ostream* os) {
    *os << s.name;
}

// Every method and filter.
std::vector<CutStream> cutStreams();

// The cut streams as table cases: a clean error, never success. The engine
// reports the CRC mismatch (28063) over the run-out (28080) it met first.
std::vector<Case> cutInHalfCases();

// Archives signed by a signer that the built-in root certified: one whose
// block signs the archive's digest (extracts), one whose signed digest
// differs only in its last byte and one only in its first (28118).
std::vector<Case> signedDigestCases();

}  // namespace zbx::hostile
