#include "writer/lz_huffman_builder.h"

#include <algorithm>

namespace zbx {
namespace {

// Plain Huffman lengths (no limit) for the used symbols. Two queues instead
// of a heap: leaves sorted by weight, merged nodes in the order they are made
// (their weights never fall). On equal weights a leaf goes first, and within
// a queue the earlier one, which is the order a heap of (weight, node index)
// would give, so the tree is the same.
void huffmanLengths(const std::vector<uint32_t>& freq, std::vector<uint8_t>& lengths) {
    const size_t n = freq.size();
    std::vector<uint32_t> leaves;  // symbols by (weight, symbol)
    leaves.reserve(n);
    for (size_t s = 0; s < n; ++s)
        if (freq[s]) leaves.push_back(uint32_t(s));
    std::stable_sort(leaves.begin(), leaves.end(),
                     [&](uint32_t a, uint32_t b) { return freq[a] < freq[b]; });
    const size_t m = leaves.size();
    if (m < 2) {
        for (uint32_t s : leaves) lengths[s] = 0;
        return;
    }
    // Node k < m is leaf k of `leaves`; node m + j is the j-th merge.
    std::vector<uint64_t> weight(2 * m - 1);
    std::vector<uint32_t> parent(2 * m - 1);
    for (size_t k = 0; k < m; ++k) weight[k] = freq[leaves[k]];
    size_t nextLeaf = 0, nextMerged = m, made = m;
    auto take = [&]() {
        if (nextLeaf < m && (nextMerged == made || weight[nextLeaf] <= weight[nextMerged]))
            return nextLeaf++;
        return nextMerged++;
    };
    while (made < 2 * m - 1) {
        size_t a = take();
        size_t b = take();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = uint32_t(made);
        ++made;
    }
    std::vector<uint32_t> depth(2 * m - 1, 0);
    for (size_t k = 2 * m - 2; k-- > 0;) depth[k] = depth[parent[k]] + 1;
    for (size_t k = 0; k < m; ++k) lengths[leaves[k]] = uint8_t(std::min<uint32_t>(depth[k], 255));
}

}  // namespace

std::vector<uint8_t> buildCodeLengths(const std::vector<uint32_t>& frequencies, uint32_t maxBits) {
    std::vector<uint32_t> freq = frequencies;
    size_t used = 0;
    for (uint32_t f : freq) used += f != 0;
    // Two used symbols at least, so the code can be complete.
    for (size_t s = 0; used < 2 && s < freq.size(); ++s) {
        if (freq[s] == 0) {
            freq[s] = 1;
            ++used;
        }
    }
    std::vector<uint8_t> lengths(freq.size(), 0);
    for (;;) {
        std::fill(lengths.begin(), lengths.end(), 0);
        huffmanLengths(freq, lengths);
        uint32_t longest = *std::max_element(lengths.begin(), lengths.end());
        if (longest <= maxBits) break;
        // Flatten the distribution and try again; converges quickly.
        for (uint32_t& f : freq)
            if (f) f = (f >> 1) | 1;
    }
    return lengths;
}

std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
    uint32_t count[17] = {};
    for (uint8_t l : lengths) count[l]++;
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (uint32_t l = 1; l <= 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

uint64_t codedBits(const std::vector<uint32_t>& frequencies, const std::vector<uint8_t>& lengths) {
    uint64_t bits = 0;
    for (size_t s = 0; s < frequencies.size(); ++s) bits += uint64_t(frequencies[s]) * lengths[s];
    return bits;
}

}  // namespace zbx
