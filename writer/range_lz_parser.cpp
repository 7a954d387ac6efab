/*
 * Finds a cheap chain of coding steps for each block as a shortest path: node i stands for the
 * block's byte i, and a step is an edge to a later node. run() visits the nodes in order, queries
 * the finder and offers steps to relax(); codePath() then follows the winning links back and codes
 * them forward. Models adapt only while coding, so all prices within a block come from the same
 * models. The finder must be given each position once and in order, even those a long match jumps
 * over.
 */
#include "writer/range_lz_parser.h"

#include <algorithm>
#include <cstring>

#include "writer/byte_runs.h"

namespace zbx::rangelz {

namespace {
constexpr uint32_t kInfinity = 0xFFFFFFFFu;
}  // namespace

Parser::Parser(StepCoder& coder, MatchFinder& finder, const ParserSettings& settings)
    : coder_(coder), finder_(finder), settings_(settings) {
    nodes_.resize(settings_.blockPositions + 1);
    matches_.resize(MatchFinder::kMaxMatches + 8);
    // With niceLength 64 the tables cover indices 0 to 65, while run() looks up at most 63: a step
    // that reaches the nice length ends the block unpriced.
    tableLengths_ = std::max<uint32_t>(settings_.niceLength, kMinLength) + 1;
    for (auto& v : lengthPrices_) v.assign(tableLengths_ + 1, 0);
    for (auto& v : repLengthPrices_) v.assign(tableLengths_ + 1, 0);
}

// Must run after the previous block has been coded and before the next search, or the snapshot
// would lag behind the models.
void Parser::refreshPrices() {
    for (uint32_t s = 0; s < 4; ++s) {
        for (uint32_t l = kMinLength; l <= tableLengths_; ++l) {
            lengthPrices_[s][l] = coder_.lengthPrice(s, l, false);
            repLengthPrices_[s][l] = coder_.lengthPrice(s, l, true);
        }
    }
}

// Only a strictly lower price replaces the present step, so on a tie the one offered first stays.
// The coder state is left to stateAfter(), since a node may be overwritten several times before
// run() visits it.
void Parser::relax(uint32_t target, uint32_t price, uint32_t from, uint8_t kind, uint8_t repIndex,
                   uint32_t length, uint32_t distance) {
    Node& n = nodes_[target];
    if (price < n.price) {
        n.price = price;
        n.from = from;
        n.kind = kind;
        n.repIndex = repIndex;
        n.length = length;
        n.distance = distance;
    }
}

CoderState Parser::stateAfter(const Node& node) const {
    CoderState s = nodes_[node.from].state;
    switch (node.kind) {
        case kStepLiteral:
            s.literal();
            break;
        case kStepSingleByte:
            s.singleByte();
            break;
        case kStepRepeatLast:
            s.repeatLast();
            break;
        case kStepRep:
            s.rep(node.repIndex, node.length);
            break;
        default:
            s.match(node.distance);
            break;
    }
    return s;
}

void Parser::codeStep(size_t pos, const Node& n) {
    switch (n.kind) {
        case kStepLiteral:
            coder_.literal(pos);
            break;
        case kStepSingleByte:
            coder_.singleByte(pos);
            break;
        case kStepRepeatLast:
            coder_.repeatLast(pos);
            break;
        case kStepRep:
            coder_.rep(pos, n.repIndex, n.length);
            break;
        default:
            coder_.match(pos, n.length, n.distance);
            break;
    }
}

// A node holds the step that arrives at it, which therefore starts at the node before. For the
// path 0, 1, 4, path_ becomes 4, 1, and reading it in reverse codes node 1's step at start and
// node 4's at start + 1. With end 0, when a block is cut at its first position, nothing is coded.
void Parser::codePath(size_t start, uint32_t end) {
    path_.clear();
    for (uint32_t i = end; i != 0; i = nodes_[i].from) path_.push_back(i);
    size_t pos = start;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
        const Node& n = nodes_[*it];
        codeStep(pos, n);
        pos = start + *it;
    }
}

size_t Parser::run(const uint8_t* data, size_t pos, size_t limit, size_t entryEnd,
                   uint32_t window) {
    data_ = data;
    coder_.setData(data);
    const uint32_t nice = settings_.niceLength;
    while (pos < limit) {
        refreshPrices();
        uint32_t span =
            static_cast<uint32_t>(std::min<size_t>(settings_.blockPositions, limit - pos));
        nodes_[0].price = 0;
        nodes_[0].state = coder_.state();
        for (uint32_t j = 1; j <= span; ++j) nodes_[j].price = kInfinity;

        bool cut = false;
        uint32_t cutAt = 0;
        Node cutStep{};
        for (uint32_t i = 0; i < span && !cut; ++i) {
            size_t p = pos + i;
            Node& node = nodes_[i];
            // Steps only lead forward, so the winning step and its predecessor's state are final
            // here. The node has surely been reached, because each visited node offers a literal
            // to the next.
            if (i > 0) node.state = stateAfter(node);
            const CoderState& s = node.state;
            const uint8_t* cur = data + p;
            size_t left = entryEnd - p;
            uint32_t maxLen = static_cast<uint32_t>(std::min<size_t>(left, kMaxLength));
            // Also bounds distances by the bytes that exist before p, so cur - d never points
            // before data.
            size_t history = std::min<size_t>(window, p);
            uint32_t room = span - i;  // furthest node a step may reach

            uint32_t n = finder_.find(p, matches_.data());
            // Near the entry's end the threshold shrinks with the bytes left: with 10 left, a
            // match of 10 already counts as long.
            uint32_t probe = std::min(nice, maxLen);

            // Repeated distances, each once.
            uint32_t repLen[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < 4; ++k) {
                uint32_t d = s.reps[k] + 1;
                if (d > history) continue;
                bool seen = false;
                for (uint32_t j = 0; j < k; ++j) seen |= s.reps[j] == s.reps[k];
                if (seen) continue;
                repLen[k] = commonLength(cur, cur - d, probe);
            }

            // A long match ends the block: take it whole.
            uint32_t bestRep = 0;
            for (uint32_t k = 1; k < 4; ++k)
                if (repLen[k] > repLen[bestRep]) bestRep = k;
            uint32_t longest = n ? matches_[n - 1].length : 0;
            // A repeated distance goes ahead of a new one even if the new match is longer; no
            // prices are compared. repLen stops at probe, so the chosen step is measured again up
            // to maxLen. With one byte left, step.length stays below 2 and normal pricing
            // continues.
            if (repLen[bestRep] >= probe || longest >= probe) {
                Node step{};
                if (repLen[bestRep] >= probe && repLen[bestRep] >= 2) {
                    uint32_t d = s.reps[bestRep] + 1;
                    step.kind = kStepRep;
                    step.repIndex = static_cast<uint8_t>(bestRep);
                    step.length = commonLength(cur, cur - d, maxLen);
                } else if (longest >= 2) {
                    step.kind = kStepMatch;
                    step.distance = matches_[n - 1].distance;
                    step.length = commonLength(cur, cur - step.distance, maxLen);
                }
                if (step.length >= 2) {
                    cut = true;
                    cutAt = i;
                    cutStep = step;
                    break;
                }
            }

            const uint32_t base = node.price;
            relax(i + 1, base + coder_.isMatchPrice(s, p, 0) + coder_.literalPrice(s, p), i,
                  kStepLiteral, 0, 1, 0);
            const uint32_t matchBase = base + coder_.isMatchPrice(s, p, 1);
            const uint32_t repBase = matchBase + coder_.isRepPrice(s, 1);

            if (s.lastDistance <= history && cur[0] == cur[-ptrdiff_t(s.lastDistance)])
                relax(i + 1, repBase + coder_.repKindPrice(s.state, 4), i, kStepSingleByte, 0, 1,
                      0);

            // This step sends neither length nor distance, so the last rep length must match again
            // in full and fit in the block; it cannot be shortened.
            if (s.repLength >= kMinLength && s.repLength <= room && s.repLength <= left &&
                s.repDistance + 1 <= history &&
                commonLength(cur, cur - (s.repDistance + 1), s.repLength) == s.repLength)
                relax(i + s.repLength, repBase + coder_.repKindPrice(s.state, 5), i,
                      kStepRepeatLast, 0, s.repLength, 0);

            for (uint32_t k = 0; k < 4; ++k) {
                uint32_t top = std::min(repLen[k], room);
                if (top < kMinLength) continue;
                uint32_t kindPrice = repBase + coder_.repKindPrice(s.state, k);
                for (uint32_t l = kMinLength; l <= top; ++l)
                    relax(i + l, kindPrice + repLengthPrices_[s.state][l], i, kStepRep,
                          static_cast<uint8_t>(k), l, 0);
            }

            if (n) {
                const uint32_t newBase = matchBase + coder_.isRepPrice(s, 0);
                uint32_t l = kMinLength;
                // Lengths increase from match to match and l is not reset, so each length is
                // offered once, with the first match that reaches it. Given matches of 3 and 6
                // bytes, lengths 4 to 6 use the second one's distance.
                for (uint32_t m = 0; m < n && l <= room; ++m) {
                    const Match& mt = matches_[m];
                    uint32_t top = std::min(mt.length, room);
                    uint32_t farPrice = coder_.distancePrice(5, mt.distance);
                    for (; l <= top; ++l) {
                        uint32_t dp = l < 5 ? coder_.distancePrice(l, mt.distance) : farPrice;
                        relax(i + l, newBase + lengthPrices_[s.state][l] + dp, i, kStepMatch, 0, l,
                              mt.distance);
                    }
                }
            }
        }

        if (cut) {
            codePath(pos, cutAt);
            size_t p = pos + cutAt;
            codeStep(p, cutStep);
            // find() has already taken p, so skipping starts one later. A cut step of 100 bytes
            // skips p + 1 to p + 99, and the next block starts at p + 100, possibly past limit but
            // within entryEnd because of maxLen.
            for (uint32_t j = 1; j < cutStep.length; ++j) finder_.skip(p + j);
            pos = p + cutStep.length;
        } else {
            codePath(pos, span);
            pos += span;
        }
    }
    return pos;
}

}  // namespace zbx::rangelz
