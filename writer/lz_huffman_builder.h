// Code lengths and canonical codes for the prefix-code tables of methods 1
// to 4. Codes are complete (as the decoder requires) and length-limited.
#pragma once

#include <cstdint>
#include <vector>

namespace zbx {

// Lengths for the given frequencies, none above maxBits. A complete code
// needs two used symbols: fewer get a partner (or two) with length 1.
std::vector<uint8_t> buildCodeLengths(const std::vector<uint32_t>& frequencies, uint32_t maxBits);

// Canonical codes as the decoder assigns them: shorter codes first, equal
// lengths by increasing symbol.
std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths);

// Bits the symbols would take with these lengths.
uint64_t codedBits(const std::vector<uint32_t>& frequencies, const std::vector<uint8_t>& lengths);

}  // namespace zbx
