/*
 * Splits the input into pieces and finds a cheap sequence of decisions for each by a forward
 * shortest-path search over byte positions. For a piece, parse gathers the matches once, then
 * alternates parsePiece, which fills the nodes and walks back from the last one, with pricesFrom,
 * which turns that path into new prices. The prices outlive the piece and start off the next one,
 * as does the repeat-distance state, which moves on only once the final path is known. Pieces must
 * therefore be parsed in stream order, and reset returns prices and finder to their starting
 * point.
 */
#include "writer/lz_optimal_parser.h"

#include <algorithm>
#include <cstring>

#include "writer/byte_runs.h"
#include "writer/lz_huffman_builder.h"
#include "writer/lz_op_symbols.h"

namespace zbx {
namespace {

// Positions parsed together; the path's symbols price the next parse.
constexpr size_t kPiece = 32768;
constexpr uint32_t kInfinity = 0xFFFFFFFFu;

// Prices of a table's symbols: their code lengths; an unused symbol costs a
// little more than the longest code, so a later parse may still take it.
template <size_t N>
void lengthsToPrices(const std::vector<uint32_t>& freq, uint32_t (&price)[N]) {
    // With no symbol counted, buildCodeLengths still gives symbols 0 and 1 a length of 1, so after
    // a piece without rep matches those two rep lengths cost 1 bit and the others 3.
    std::vector<uint8_t> lengths = buildCodeLengths(freq, 15);
    uint32_t longest = *std::max_element(lengths.begin(), lengths.end());
    for (size_t s = 0; s < N; ++s) price[s] = lengths[s] ? lengths[s] : std::min(longest + 2, 18u);
}

}  // namespace

LzOptimalParser::LzOptimalParser(const LzOptimalSettings& settings, uint32_t windowSize,
                                 uint32_t maxDistance)
    : settings_(settings),
      windowSize_(windowSize),
      maxDistance_(maxDistance),
      dc_(distanceClassFor(windowSize)) {
    // Clamped before reset, which passes the nice length to the finder. The minimum of 8 also
    // means that a match of nice length is past the special distance limits of lengths 2 and 3.
    settings_.niceLength = std::clamp<uint32_t>(settings_.niceLength, 8, 273);
    settings_.passes = std::max<uint32_t>(settings_.passes, 1);
    // Nodes stand for the boundaries between bytes, so a full piece needs one more than its size.
    nodes_.resize(kPiece + 1);
    reset();
}

void LzOptimalParser::reset() {
    finder_.create(windowSize_, settings_.niceLength, settings_.depth);
    // Before any piece has been parsed: plain guesses.
    for (uint32_t s = 0; s < kMainSymbols; ++s) prices_.main[s] = s < 256 ? 8 : 9;
    for (uint32_t& p : prices_.repLength) p = 4;
    for (uint32_t& p : prices_.slot) p = 6;
    priced_ = false;
    tabulateLengths();
}

void LzOptimalParser::insert(const uint8_t* data, size_t from, size_t to, size_t end) {
    finder_.setBuffer(data, end);
    for (size_t p = from; p < to; ++p) finder_.skip(p);
}

void LzOptimalParser::rebase(uint32_t shift) {
    finder_.rebase(shift);
}

// Fills matches_ for the whole piece, with matchStart_ holding one entry more than there are
// positions so that the last one has an end too. Positions must be kept in ascending order, as
// parsePiece finds its matches by index alone.
void LzOptimalParser::collectMatches(size_t historyStart, size_t from, size_t to) {
    rangelz::Match found[2][rangelz::MatchFinder::kMaxMatches + 8];
    matches_.clear();
    matchStart_.assign(1, 0);
    auto keep = [&](size_t p, const rangelz::Match* m, uint32_t n) {
        // A match may not start before the history or exceed the class's distance limit; filtering
        // here spares parsePiece that test.
        const size_t reach = std::min<size_t>(p - historyStart, maxDistance_);
        for (uint32_t k = 0; k < n; ++k)
            if (m[k].distance <= reach) matches_.push_back(m[k]);
        matchStart_.push_back(uint32_t(matches_.size()));
    };
    size_t p = from;
    for (; p + 1 < to; p += 2) {
        uint32_t second = 0;
        const uint32_t first = finder_.findTwo(p, found[0], found[1], second);
        keep(p, found[0], first);
        keep(p + 1, found[1], second);
    }
    if (p < to) keep(p, found[0], finder_.find(p, found[0]));
}

uint32_t LzOptimalParser::distancePrice(uint32_t distance) const {
    uint32_t s = lzDistanceSlot(dc_, distance);
    return prices_.slot[s] + dc_.extra[s];
}

// The length limits must agree with codeLzOp when longFrom257 is false, which is how pricesFrom
// counts symbols. Lengths 2 and 3 carry the distance in their own main symbols, so
// distancePriceValue is ignored for them.
uint32_t LzOptimalParser::matchPrice(uint32_t length, uint32_t distance,
                                     uint32_t distancePriceValue) const {
    const uint32_t v = distance - 1;
    if (length == 2) {
        uint32_t i = 7;
        while (kLength2Base[i] > v) --i;
        return prices_.main[kSymbolLength2 + i] + kLength2Extra[i];
    }
    if (length == 3) {
        uint32_t i = v == 0 ? 0 : log2Floor(v) + 1;
        return prices_.main[kSymbolLength3 + i] + length3Extra(i);
    }
    if (length > 259) return prices_.main[kSymbolLongMatch] + kLongLengthBits + distancePriceValue;
    return matchLengthPrice_[length] + distancePriceValue;
}

uint32_t LzOptimalParser::repPrice(uint32_t index, uint32_t length, uint32_t distance) const {
    const uint32_t bonus = distance > 32767 ? 1 : 0;
    uint32_t price = prices_.main[kSymbolRep0 + index];
    if (length > 257 + bonus) return price + prices_.repLength[24] + kLongLengthBits;
    return price + repLengthPrice_[bonus][length];
}

void LzOptimalParser::pricesFrom(const std::vector<LzOp>& path) {
    std::vector<uint32_t> mainFreq(kMainSymbols, 0), repFreq(kRepLengthSymbols, 0),
        slotFreq(kDistSlotSymbols, 0);
    for (const LzOp& op : path) {
        LzCodedOp c = codeLzOp(op, dc_, false);
        mainFreq[c.main]++;
        if (c.aux >= 0) (c.auxIsSlot ? slotFreq : repFreq)[uint32_t(c.aux)]++;
    }
    lengthsToPrices(mainFreq, prices_.main);
    lengthsToPrices(repFreq, prices_.repLength);
    lengthsToPrices(slotFreq, prices_.slot);
    priced_ = true;
    tabulateLengths();
}

// Must run after each change to prices_, or the search would use stale lengths. The match entries
// include the main symbol, while the rep entries leave it out because it depends on the rep index,
// which repPrice adds.
void LzOptimalParser::tabulateLengths() {
    for (uint32_t l = 4; l <= 259; ++l) {
        uint32_t t = lzLengthIndex(l - 4);
        matchLengthPrice_[l] = prices_.main[kSymbolMatch + t] + kLengthExtra[t];
    }
    for (uint32_t bonus = 0; bonus < 2; ++bonus)
        for (uint32_t l = 2 + bonus; l <= 257 + bonus; ++l) {
            uint32_t t = lzLengthIndex(l - 2 - bonus);
            repLengthPrice_[bonus][l] = prices_.repLength[t] + kLengthExtra[t];
        }
}

// Only a strictly lower price replaces a node, so on a tie the decision offered first stays.
inline void LzOptimalParser::relax(uint32_t target, uint32_t price, uint32_t from, const LzOp& op) {
    Node& n = nodes_[target];
    if (price < n.price) {
        n.price = price;
        n.from = from;
        n.op = op;
    }
}

void LzOptimalParser::parsePiece(const uint8_t* data, size_t historyStart, size_t from, size_t to,
                                 const LzRepState& start, std::vector<LzOp>& path) {
    const uint32_t span = uint32_t(to - from);
    const uint32_t nice = settings_.niceLength;
    nodes_[0].price = 0;
    nodes_[0].state = start;
    for (uint32_t j = 1; j <= span; ++j) nodes_[j].price = kInfinity;

    for (uint32_t i = 0; i < span; ++i) {
        Node& node = nodes_[i];
        if (node.price == kInfinity) continue;
        // Each decision moves forward by at least one byte, so nothing can improve this node any
        // more and its predecessor is final. The state is worked out only now, once per visited
        // node, instead of at every relax.
        if (i > 0) {
            node.state = nodes_[node.from].state;
            node.state.apply(node.op);
        }
        const LzRepState& s = node.state;
        const size_t p = from + i;
        const uint8_t* cur = data + p;
        const uint32_t room = std::min<uint32_t>(span - i, kMaxMatchLength);
        const size_t reach = std::min<size_t>(p - historyStart, maxDistance_);
        const uint32_t base = node.price;
        uint32_t longest = 0;

        relax(i + 1, base + prices_.main[cur[0]], i, {LzOpKind::kLiteral, cur[0], 0, 1, 0});
        if (s.lastDistance != 0 && s.lastDistance <= reach &&
            cur[-ptrdiff_t(s.lastDistance)] == cur[0])
            relax(i + 1, base + prices_.main[kSymbolByteBack], i,
                  {LzOpKind::kByteBack, cur[0], 0, 1, 0});
        // This symbol carries neither length nor distance, so the match must hold for exactly the
        // last rep's length and fit in the piece.
        if (room >= 2 && s.lastRepLength >= 2 && s.lastRepLength <= room &&
            s.lastRepDistance != 0 && s.lastRepDistance <= reach &&
            commonLength(cur, cur - s.lastRepDistance, s.lastRepLength) == s.lastRepLength)
            relax(i + s.lastRepLength, base + prices_.main[kSymbolRepeatLast], i,
                  {LzOpKind::kRepeatLast, 0, 0, s.lastRepLength, s.lastRepDistance});

        if (room >= 2) {
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t d = s.rep[k];
                if (d == 0 || d > reach) continue;
                // LzRepState does not remove duplicates: coding rep 0 again leaves the same
                // distance at indexes 0 and 1. Only the lowest index is tried.
                bool seen = false;
                for (uint32_t j = 0; j < k; ++j) seen |= s.rep[j] == d;
                if (seen) continue;
                const uint32_t len = commonLength(cur, cur - d, room);
                if (len < 2) continue;
                const uint32_t top = std::min(len, nice);
                // Each length up to the nice length is offered, then just the full one: with nice
                // 64 and 200 matching bytes, that is 2 to 64 and 200.
                for (uint32_t l = 2; l <= top; ++l)
                    if (repLengthCodable(l, d))
                        relax(i + l, base + repPrice(k, l, d), i,
                              {LzOpKind::kRep, 0, uint8_t(k), l, d});
                if (len > top)
                    relax(i + len, base + repPrice(k, len, d), i,
                          {LzOpKind::kRep, 0, uint8_t(k), len, d});
                longest = std::max(longest, len);
            }

            // Lengths up to covered were already offered by earlier matches in the list. With
            // length 3 at distance 10 and then length 6 at distance 500, the first serves 2 and 3,
            // the second 4 to 6.
            uint32_t covered = 1;
            for (uint32_t m = matchStart_[i]; m < matchStart_[i + 1]; ++m) {
                const uint32_t d = matches_[m].distance;
                uint32_t len = std::min(matches_[m].length, room);
                // The finder stops at the nice length; the match itself may go on.
                if (len >= nice) len = commonLength(cur, cur - d, room);
                if (len <= covered) continue;
                const uint32_t dp = distancePrice(d);
                const uint32_t top = std::min(len, nice);
                for (uint32_t l = covered + 1; l <= top; ++l)
                    if (matchCodable(l, d, maxDistance_))
                        relax(i + l, base + matchPrice(l, d, dp), i,
                              {LzOpKind::kMatch, 0, 0, l, d});
                if (len > top && matchCodable(len, d, maxDistance_))
                    relax(i + len, base + matchPrice(len, d, dp), i,
                          {LzOpKind::kMatch, 0, 0, len, d});
                covered = top;
                if (matchCodable(len, d, maxDistance_)) longest = std::max(longest, len);
            }
        }

        // A match of the nice length or longer is taken whole: the positions
        // it covers are not searched for other paths.
        if (longest >= nice) i += longest - 1;
    }

    path.clear();
    // Links run backwards from the end of the piece, hence the reversal. Room never exceeds what
    // is left of the piece, so a path ends exactly at span.
    for (uint32_t i = span; i != 0; i = nodes_[i].from) path.push_back(nodes_[i].op);
    std::reverse(path.begin(), path.end());
}

void LzOptimalParser::parse(const uint8_t* data, size_t historyStart, size_t begin, size_t end,
                            LzRepState& state, std::vector<LzOp>& ops) {
    finder_.setBuffer(data, end);
    for (size_t from = begin; from < end;) {
        const size_t to = std::min(end, from + kPiece);
        // Done once per piece, outside the passes, since searching also moves the finder forward;
        // later passes reuse the stored matches.
        collectMatches(historyStart, from, to);
        const uint32_t passes = settings_.passes + (priced_ ? 0 : 1);
        // Every pass starts from the same state, and only the last path is kept. Prices are
        // rebuilt after that pass as well, for the next piece. With passes = 1, the first piece is
        // parsed twice and later ones once.
        for (uint32_t pass = 0; pass < passes; ++pass) {
            parsePiece(data, historyStart, from, to, state, path_);
            pricesFrom(path_);
        }
        for (const LzOp& op : path_) {
            ops.push_back(op);
            state.apply(op);
        }
        from = to;
    }
}

}  // namespace zbx
