/*
 * Packs LZ operations or raw sample bytes into blocks of the bit stream. For an LZ block the
 * operations become symbols, the symbols are counted, and the cost in bits of each allowed table
 * form is worked out before a single bit goes out; then the chosen form is written, followed by
 * the symbols. The cost functions and the writers therefore have to agree bit for bit, or a worse
 * form may win. A multimedia block replays the predictor state over the bytes, then range-codes
 * the differences.
 */
#include "writer/lz_block_writer.h"

#include <algorithm>
#include <vector>

#include "decoders/output_filters.h"
#include "writer/adaptive_model_encoders.h"
#include "writer/byte_runs.h"
#include "writer/lz_huffman_builder.h"
#include "writer/lz_op_symbols.h"
#include "writer/range_encoder.h"

namespace zbx {
namespace {

// A code-length sequence written with the pre-code.
struct RunItem {
    uint8_t symbol, bits;
    uint8_t value;
};

// Works greedily from the left: 140 zeros become one item 18 for 138 of them and two single zeros,
// while nine 5s become a 5, an item 16 for six more and two single 5s.
void preCodeRuns(const std::vector<uint8_t>& lengths, std::vector<RunItem>& items) {
    size_t i = 0;
    const size_t n = lengths.size();
    while (i < n) {
        uint8_t l = lengths[i];
        size_t run = 1;
        while (i + run < n && lengths[i + run] == l) ++run;
        if (l == 0 && run >= 3) {
            size_t left = run;
            while (left >= 11) {
                size_t take = std::min<size_t>(left, 138);
                items.push_back({18, 7, uint8_t(take - 11)});
                left -= take;
            }
            if (left >= 3) {
                items.push_back({17, 3, uint8_t(left - 3)});
                left = 0;
            }
            while (left-- > 0) items.push_back({0, 0, 0});
        } else {
            // The length itself goes first, since item 16 only repeats what precedes it. One or
            // two zeros also come here and are written out singly.
            items.push_back({l, 0, 0});
            size_t left = run - 1;
            while (left >= 3) {
                size_t take = std::min<size_t>(left, 6);
                items.push_back({16, 2, uint8_t(take - 3)});
                left -= take;
            }
            while (left-- > 0) items.push_back({l, 0, 0});
        }
        i += run;
    }
}

uint64_t differenceBits(const std::vector<uint8_t>& lengths) {
    uint64_t bits = 4;
    for (size_t i = 1; i < lengths.size(); ++i) {
        int d = int(lengths[i]) - int(lengths[i - 1]);
        bits += d == 0 ? 1 : d == 1 ? 2 : (d == -1 || d == 2) ? 4 : 7;
    }
    return bits;
}

// The steps use prefixes 0, 10, 1100, 1101 and 111, the last followed by the 4-bit length itself,
// so any jump can be stored. Lengths 5, 5, 6, 5, 9 take 4 + 1 + 2 + 4 + 7 = 18 bits, which
// differenceBits must match. The vector must not be empty.
void writeDifferences(BitWriter& out, const std::vector<uint8_t>& lengths) {
    out.putBits(lengths[0], 4);
    for (size_t i = 1; i < lengths.size(); ++i) {
        int d = int(lengths[i]) - int(lengths[i - 1]);
        if (d == 0)
            out.putBits(0, 1);
        else if (d == 1)
            out.putBits(2, 2);
        else if (d == -1)
            out.putBits(12, 4);
        else if (d == 2)
            out.putBits(13, 4);
        else
            out.putBits(0x70 | lengths[i], 7);
    }
}

// Pre-code for a set of tables: lengths, codes and the cost of the whole.
struct PreCoded {
    std::vector<RunItem> items;
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    uint64_t bits = 0;
};

PreCoded preCode(std::initializer_list<const std::vector<uint8_t>*> tables) {
    PreCoded p;
    for (const auto* t : tables) preCodeRuns(*t, p.items);
    std::vector<uint32_t> freq(kPreCodeSymbols, 0);
    for (const RunItem& r : p.items) freq[r.symbol]++;
    p.lengths = buildCodeLengths(freq, 7);
    p.codes = canonicalCodes(p.lengths);
    p.bits = kPreCodeSymbols * 4;
    for (const RunItem& r : p.items) p.bits += p.lengths[r.symbol] + r.bits;
    return p;
}

void writePreCoded(BitWriter& out, const PreCoded& p) {
    for (uint8_t l : p.lengths) out.putBits(l, 4);
    for (const RunItem& r : p.items) {
        out.putBits(p.codes[r.symbol], p.lengths[r.symbol]);
        if (r.bits) out.putBits(r.value, r.bits);
    }
}

struct Table {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    void make(const std::vector<uint32_t>& freq) {
        // At most 15, so a length fits the 4-bit fields of the difference form and stays below 16,
        // where the pre-code's repeat symbols begin.
        lengths = buildCodeLengths(freq, 15);
        codes = canonicalCodes(lengths);
    }
    void put(BitWriter& out, uint32_t s) const { out.putBits(codes[s], lengths[s]); }
};

}  // namespace

void writeLzBlock(BitWriter& out, const LzOp* ops, size_t count, const DistanceClass& dc,
                  const LzBlockOptions& options, LzBlockUsage* usage) {
    std::vector<LzCodedOp> coded(count);
    for (size_t i = 0; i < count; ++i) coded[i] = codeLzOp(ops[i], dc, options.longFormFrom257);

    std::vector<uint32_t> mainFreq(kMainSymbols, 0), repFreq(kRepLengthSymbols, 0),
        slotFreq(kDistSlotSymbols, 0), lowFreq(kLowDistSymbols, 0);
    uint64_t lowCandidates = 0;
    for (const LzCodedOp& c : coded) {
        mainFreq[c.main]++;
        if (c.aux >= 0) {
            if (c.auxIsSlot) {
                slotFreq[c.aux]++;
                // Only distances with four or more extra bits have a full low nibble to code by
                // table. The writing loop below must test the same, or it could meet a symbol that
                // has no code.
                if (c.distanceBits >= 4) {
                    lowFreq[c.distanceValue & 15]++;
                    ++lowCandidates;
                }
            } else {
                repFreq[c.aux]++;
            }
        }
    }

    // Low distance bits by table when it pays.
    Table low;
    uint32_t lowWidth = 0;
    bool useLow = false;
    if (options.forceLowDistTable != 0 &&
        (options.tryLowDistTable || options.forceLowDistTable == 1)) {
        low.make(lowFreq);
        uint32_t longest = *std::max_element(low.lengths.begin(), low.lengths.end());
        // Width of the stored lengths: a longest code of 5 bits needs 3 bits each. With no
        // candidates the longest is 0, and width 1 keeps the field usable when the table is
        // forced.
        lowWidth = longest == 0 ? 1 : log2Floor(longest) + 1;
        // The table costs 4 bits for the width and 16 lengths, against 4 raw bits per candidate:
        // at width 3 that is 52 bits up front, so 30 candidates, 120 bits raw, must code in under
        // 68.
        uint64_t cost = 4 + 16 * lowWidth + codedBits(lowFreq, low.lengths);
        useLow = options.forceLowDistTable == 1 || cost < 4 * lowCandidates;
    }

    Table repTable, slotTable;
    repTable.make(repFreq);
    slotTable.make(slotFreq);
    const uint64_t repBits = codedBits(repFreq, repTable.lengths);
    const uint64_t slotBits = codedBits(slotFreq, slotTable.lengths);

    // One table: pre-code or differences.
    Table single;
    single.make(mainFreq);
    const uint64_t singleSymbols = codedBits(mainFreq, single.lengths) + repBits + slotBits;
    PreCoded singlePre = preCode({&single.lengths, &repTable.lengths, &slotTable.lengths});
    // The 2 are the two-table flag and the difference flag. Bits that every form spends alike,
    // such as the count, the low table and the extra bits, are left out of the comparison.
    const uint64_t singlePreBits = 2 + singlePre.bits + singleSymbols;
    const uint64_t singleDiffBits = 2 + differenceBits(single.lengths) +
                                    differenceBits(repTable.lengths) +
                                    differenceBits(slotTable.lengths) + singleSymbols;
    const uint64_t tablesByDiff =
        differenceBits(repTable.lengths) + differenceBits(slotTable.lengths);

    // Two tables: try thresholds.
    int bestThreshold = -1;
    uint64_t bestTwoBits = ~uint64_t(0);
    Table bestA, bestB;
    PreCoded bestTwoPre;
    if (options.forceTwoTables != 0 && (options.tryTwoTables || options.forceTwoTables == 1) &&
        count > 0) {
        std::vector<int> thresholds;
        if (options.forceThreshold >= 0) {
            thresholds.push_back(options.forceThreshold);
        } else if (options.allThresholds) {
            for (int t = 0; t < int(kMainSymbols); ++t) thresholds.push_back(t);
        } else {
            thresholds = {31, 64, 96, 127, 191, 255, 256, 257, 261, 269, 285, 309};
        }
        // A symbol goes to table B when the one before it is above the
        // threshold (the first symbol never is): counted once by pairs, each
        // threshold's B counts are the rows above it. Thresholds ascend.
        std::vector<uint32_t> pairs(size_t(kMainSymbols) * kMainSymbols, 0);
        for (size_t i = 1; i < coded.size(); ++i)
            pairs[size_t(coded[i - 1].main) * kMainSymbols + coded[i].main]++;
        // fa and fb are the counts for tables A and B. With symbols 70, 65, 300, 10 and threshold
        // 64, only the 70 goes to A; with 127 only the 10 goes to B.
        std::vector<uint32_t> fa(kMainSymbols), fb(mainFreq);
        fb[coded[0].main]--;
        int removedRows = -1;  // rows 0..removedRows are out of fb
        for (int t : thresholds) {
            // removedRows carries over between thresholds, so a row is subtracted at most once in
            // the whole sweep. A smaller threshold after a larger one would find its rows already
            // gone, which is why the list has to ascend.
            for (; removedRows < t && removedRows + 1 < int(kMainSymbols); ++removedRows) {
                const uint32_t* row = &pairs[size_t(removedRows + 1) * kMainSymbols];
                for (uint32_t c = 0; c < kMainSymbols; ++c) fb[c] -= row[c];
            }
            for (uint32_t c = 0; c < kMainSymbols; ++c) fa[c] = mainFreq[c] - fb[c];
            Table a, b;
            a.make(fa);
            b.make(fb);
            PreCoded pre = preCode({&a.lengths, &b.lengths});
            uint64_t bits = 1 + 9 + pre.bits + tablesByDiff + codedBits(fa, a.lengths) +
                            codedBits(fb, b.lengths) + repBits + slotBits;
            if (bits < bestTwoBits) {
                bestTwoBits = bits;
                bestThreshold = t;
                bestA = std::move(a);
                bestB = std::move(b);
                bestTwoPre = std::move(pre);
            }
        }
    }

    enum { kPre, kDiff, kTwo } mode = kPre;
    uint64_t bestBits = singlePreBits;
    if (options.forceByDifferences == 1 ||
        (options.forceByDifferences != 0 && options.tryByDifferences &&
         singleDiffBits < bestBits)) {
        mode = kDiff;
        bestBits = singleDiffBits;
    }
    if (options.forceByDifferences == 0) mode = kPre, bestBits = singlePreBits;
    // bestThreshold is still -1 when two tables were not tried, as for an empty block, so even a
    // forced choice then falls back to a single table.
    if (bestThreshold >= 0 && (options.forceTwoTables == 1 || bestTwoBits < bestBits)) mode = kTwo;

    // Header.
    out.putBits(0, 1);
    // The field has 15 bits, so callers must keep count at or below 32767.
    out.putBits(options.countZero ? 0 : uint32_t(count), 15);
    out.putBits(useLow ? 1 : 0, 1);
    if (useLow) {
        out.putBits(lowWidth, 4);
        for (uint8_t l : low.lengths) out.putBits(l, lowWidth);
    }
    const Table* mainA = &single;
    const Table* mainB = &single;
    // No symbol exceeds this, so without a second table the test below always picks mainA. prev
    // starts equal to the threshold, which also sends the first symbol to table A.
    uint32_t threshold = 0xFFFFFFFFu;
    if (mode == kTwo) {
        out.putBits(1, 1);
        out.putBits(uint32_t(bestThreshold), 9);
        writePreCoded(out, bestTwoPre);
        writeDifferences(out, repTable.lengths);
        writeDifferences(out, slotTable.lengths);
        mainA = &bestA;
        mainB = &bestB;
        threshold = uint32_t(bestThreshold);
    } else {
        out.putBits(0, 1);
        if (mode == kDiff) {
            out.putBits(1, 1);
            writeDifferences(out, single.lengths);
            writeDifferences(out, repTable.lengths);
            writeDifferences(out, slotTable.lengths);
        } else {
            out.putBits(0, 1);
            writePreCoded(out, singlePre);
        }
    }
    if (usage) {
        usage->twoTableBlocks += mode == kTwo;
        usage->byDifferenceBlocks += mode == kDiff;
        usage->preCodeBlocks += mode == kPre;
        usage->lowDistBlocks += useLow;
        usage->zeroCountBlocks += options.countZero;
    }

    // Symbols, in the order the decoder reads them.
    uint32_t prev = threshold;
    for (const LzCodedOp& c : coded) {
        const Table& t = prev > threshold ? *mainB : *mainA;
        prev = c.main;
        t.put(out, c.main);
        if (usage) usage->symbols[c.main]++;
        if (c.aux < 0) {
            if (c.distanceBits) out.putBits(c.distanceValue, c.distanceBits);
            continue;
        }
        if (!c.auxIsSlot) {
            repTable.put(out, uint32_t(c.aux));
            if (usage && c.aux == 24) usage->repLength24++;
            if (c.lengthBits) out.putBits(c.lengthValue, c.lengthBits);
            continue;
        }
        if (c.lengthBits) out.putBits(c.lengthValue, c.lengthBits);
        slotTable.put(out, uint32_t(c.aux));
        if (useLow && c.distanceBits >= 4) {
            // High bits go raw, the low four by table: a value of 91 in 7 bits gives 5 in three
            // bits and then low symbol 11.
            if (c.distanceBits > 4) out.putBits(c.distanceValue >> 4, c.distanceBits - 4u);
            low.put(out, c.distanceValue & 15);
        } else if (c.distanceBits) {
            out.putBits(c.distanceValue, c.distanceBits);
        }
    }
}

bool writeMultimediaBlock(BitWriter& out, const uint8_t* bytes, uint32_t length,
                          const MultimediaParams& params, LzBlockUsage* usage) {
    // Residuals the decoder's predictors turn back into these bytes.
    std::vector<uint8_t> residual(bytes, bytes + length);
    DeltaState states[4];
    if (params.wordSamples == 0) {
        for (auto& s : states) s.resetBytes(params.firstPredictor, 255);
        const uint32_t c = params.deltaChannels;
        // Bytes past the last whole group keep their plain value in residual: with 10 bytes and 4
        // channels, bytes 8 and 9.
        const uint32_t grouped = length / c * c;
        for (uint32_t i = 0; i < grouped; ++i) {
            DeltaState& s = states[i % c];
            uint8_t v = bytes[i];
            uint32_t p = s.predictor;
            uint8_t x;
            if (p == 0) {
                x = v;
            } else if (p <= 4) {
                // History minus sample, so the sample is history minus residual, modulo 256:
                // history 10 and sample 12 give 254, and 10 - 254 wraps to 12.
                x = uint8_t(s.byteHistory[p - 1] - v);
            } else {
                if (v != 0) return false;
                x = 0;
            }
            residual[i] = x;
            // The state advances on the true byte, the same value the decoder has after undoing
            // the residual, so the two stay in step.
            s.noteByte(v);
        }
    } else {
        DeltaState& s = states[0];
        s.resetWords(params.firstPredictor, 255);
        for (uint32_t i = 0; i + 1 < length; i += 2) {
            uint16_t v = uint16_t(bytes[i] | bytes[i + 1] << 8);
            uint32_t p = s.predictor;
            uint16_t x;
            if (p <= 2) {
                x = uint16_t(s.wordHistory[p] - v);
            } else {
                if (v != 0) return false;
                x = 0;
            }
            residual[i] = uint8_t(x);
            residual[i + 1] = uint8_t(x >> 8);
            s.noteWord(v);
        }
    }

    // Nothing has been written until here, which lets the returns above leave out untouched. This
    // first bit is 0 for an LZ block.
    out.putBits(1, 1);
    out.putBits(params.wordSamples, 1);
    out.putBits(params.firstPredictor, 3);
    out.putBits(params.deltaChannels - 1, 2);
    out.putBits(params.codedChannels - 1, 2);
    out.putBits(length, 15);
    RangeEncoder encoder(&out);
    encoder.start();
    FrequencyModelEncoder models[4];
    for (uint32_t j = 0; j < params.codedChannels; ++j)
        models[j].create(&encoder, 256, kMultimediaIncrement, kMultimediaLimit);
    // Bytes take turns between the models, so with 16-bit stereo and four models each channel's
    // low and high bytes get their own statistics.
    const uint32_t c = params.codedChannels;
    const uint32_t coded = length / c * c;
    for (uint32_t i = 0; i < coded; ++i) models[i % c].encode(residual[i]);
    // The range coder has to end before the tail goes out as plain 8-bit values into the same
    // stream.
    encoder.flush();
    for (uint32_t i = coded; i < length; ++i) out.putBits(residual[i], 8);
    if (usage) usage->multimediaBlocks++;
    return true;
}

}  // namespace zbx
