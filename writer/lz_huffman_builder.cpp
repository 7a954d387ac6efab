#include "writer/lz_huffman_builder.h"

#include <algorithm>
#include <queue>

namespace zbx {
namespace {

// Plain Huffman lengths (no limit) for the used symbols.
void huffmanLengths(const std::vector<uint32_t>& freq, std::vector<uint8_t>& lengths) {
    struct Node {
        uint64_t weight;
        int left, right;
    };
    std::vector<Node> nodes;
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (size_t s = 0; s < freq.size(); ++s) {
        if (freq[s] == 0) continue;
        nodes.push_back({freq[s], -1 - int(s), 0});
        heap.push({freq[s], int(nodes.size() - 1)});
    }
    while (heap.size() > 1) {
        Item a = heap.top();
        heap.pop();
        Item b = heap.top();
        heap.pop();
        nodes.push_back({a.first + b.first, a.second, b.second});
        heap.push({a.first + b.first, int(nodes.size() - 1)});
    }
    // Depths by walking from the root.
    std::vector<std::pair<int, int>> stack{{int(nodes.size() - 1), 0}};
    while (!stack.empty()) {
        auto [index, depth] = stack.back();
        stack.pop_back();
        const Node& n = nodes[index];
        if (n.left < 0) {
            lengths[-1 - n.left] = uint8_t(std::min(depth, 255));
            continue;
        }
        stack.push_back({n.left, depth + 1});
        stack.push_back({n.right, depth + 1});
    }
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
