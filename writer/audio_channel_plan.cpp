/*
 * Searches for the cheapest way to code one channel of one block, then writes the result.
 * planChannel builds candidates, first fixed predictors on the raw samples, then quantised linear
 * predictors on the unsmoothed signal, and consider keeps the one with the fewest bits together
 * with its residuals. writeChannel turns that plan into parameter fields followed by Rice-coded
 * residuals. The bit counts used in the search mirror the fields writeChannel puts out, so a
 * change to one needs the same change in the other.
 */
#include "writer/audio_channel_plan.h"

#include <algorithm>
#include <cmath>

#include "decoders/audio_predictors.h"
#include "writer/audio_rice.h"

namespace zbx {
namespace {

// Predictors 0 to 3 extrapolate from that many past samples, which count as zero before the block
// starts; 4 asks the selector, which learns each sample only after predicting it. A constant 100
// under predictor 2 gives 100, -100, 0, 0. Unsigned arithmetic makes the differences wrap at 32
// bits instead of overflowing.
void fixedResiduals(uint32_t predictor, const int32_t* s, uint32_t n, int32_t* r) {
    if (predictor == 4) {
        AdaptiveSelector selector;
        for (uint32_t i = 0; i < n; ++i) {
            r[i] = int32_t(uint32_t(s[i]) - uint32_t(selector.predict()));
            selector.update(s[i], i);
        }
        return;
    }
    uint32_t s1 = 0, s2 = 0, s3 = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t v = uint32_t(s[i]);
        uint32_t p = predictor == 0   ? 0
                     : predictor == 1 ? s1
                     : predictor == 2 ? 2 * s1 - s2
                                      : 3 * s1 - 3 * s2 + s3;
        r[i] = int32_t(v - p);
        s3 = s2;
        s2 = s1;
        s1 = v;
    }
}

// Undoes the decoder's final smoothing step: the decoder adds
// (3 * previous) >> 2 of the value before smoothing.
void unsmooth(const int32_t* y, uint32_t n, int32_t* t) {
    int32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The history is t, not y, because the decoder smooths with the value before smoothing: y
        // = 100, 100, 100 gives t = 100, 25, 82.
        t[i] = int32_t(uint32_t(y[i]) - uint32_t(int32_t(uint32_t(previous) * 3u) >> 2));
        previous = t[i];
    }
}

// The decoder adds half the previous sent residual; send what undoes it.
void unfilter(const int32_t* filtered, uint32_t n, int32_t* sent) {
    int32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Feeds back the value just sent, not the filtered one: 10, 10 becomes 10, 5.
        sent[i] = int32_t(uint32_t(filtered[i]) - uint32_t(previous >> 1));
        previous = sent[i];
    }
}

// bits stays kRiceUnusable when no permitted procedure can code the residuals.
struct RiceChoice {
    bool adaptive = false;
    uint32_t k = 0;
    uint64_t bits = kRiceUnusable;  // including the adaptive flag and a fixed k
};

// rice 0 permits only the fixed k, 1 only the adaptive one, other values both. Each cost gets one
// bit for the flag that tells them apart, and a tie goes to the fixed k.
RiceChoice chooseRice(const int32_t* r, uint32_t n, int rice) {
    RiceChoice choice;
    if (rice != 1) {
        FixedRiceChoice fixed = bestFixedRice(r, n);
        choice.k = fixed.k;
        choice.bits = fixed.bits + 1;
    }
    if (rice != 0) {
        uint64_t adaptive = adaptiveRiceBits(r, n);
        if (adaptive != kRiceUnusable && adaptive + 1 < choice.bits) {
            choice.adaptive = true;
            choice.bits = adaptive + 1;
        }
    }
    return choice;
}

// Replaces best only when the candidate is strictly cheaper, so on a tie the earlier one stays.
// The residuals are copied just for a winner, as the caller reuses their buffer for the next
// trial.
void consider(ChannelPlan& best, ChannelPlan& candidate, std::vector<int32_t>& residuals,
              uint64_t headerBits, int rice, uint32_t n) {
    RiceChoice choice = chooseRice(residuals.data(), n, rice);
    if (choice.bits == kRiceUnusable) return;
    uint64_t bits = headerBits + choice.bits;
    if (bits >= best.bits) return;
    candidate.adaptiveRice = choice.adaptive;
    candidate.riceK = choice.k;
    candidate.bits = bits;
    best = candidate;
    best.residuals.assign(residuals.begin(), residuals.begin() + n);
}

// Each kept order is tried with each precision and both filter settings: level 6 costs 3 * 2 * 2 =
// 12 residual passes per channel.
struct Effort {
    uint32_t maxOrder;
    uint32_t orderCandidates;
    std::vector<uint32_t> precisions;
};

Effort effortFor(int level) {
    // Decoding time grows with the order: the default levels stay at 12.
    if (level <= 2) return {8, 1, {12}};
    if (level <= 5) return {12, 2, {14}};
    if (level <= 7) return {12, 3, {12, 15}};
    return {32, 5, {11, 13, 15}};
}

}  // namespace

// Returns a plan whose bits is still all ones when the options rule out every candidate, for
// example when adaptive Rice is forced and its sum grows too large; the caller has to check for
// that.
ChannelPlan planChannel(const int32_t* samples, uint32_t n, const AudioStreamOptions& options) {
    ChannelPlan best;
    ChannelPlan candidate;
    std::vector<int32_t> residuals(n);

    bool forcedLpc = options.lpcOrder > 0;
    if (!forcedLpc) {
        for (uint32_t p = 0; p <= 4; ++p) {
            if (options.fixedPredictor >= 0 && uint32_t(options.fixedPredictor) != p) continue;
            candidate = ChannelPlan();
            candidate.fixedPredictor = p;
            fixedResiduals(p, samples, n, residuals.data());
            consider(best, candidate, residuals, 1 + 3, options.rice, n);
        }
        if (options.fixedPredictor >= 0) return best;
    }

    std::vector<int32_t> t(n), filtered(n);
    unsmooth(samples, n, t.data());
    Effort effort = effortFor(options.level);
    std::vector<uint32_t> orders;
    std::vector<uint32_t> precisions = effort.precisions;
    LpcAnalysis analysis;
    if (forcedLpc) {
        uint32_t order = std::min<uint32_t>(uint32_t(options.lpcOrder), kLpcMaxOrder);
        if (!analyseLpc(t.data(), n, order, analysis) || analysis.maxOrder < order) {
            // Too short or silent to analyse: a plain first-order predictor
            // still exercises the stream's LPC path.
            analysis = LpcAnalysis();
            analysis.maxOrder = order;
            analysis.coef[order - 1][0] = 0.5;
        }
        // A forced order skips the ranking and uses a single precision.
        orders.push_back(order);
        precisions = {options.lpcPrecision > 0 ? uint32_t(options.lpcPrecision) : 15u};
    } else {
        // Too short or silent for analysis: the best fixed predictor stands.
        if (!analyseLpc(t.data(), n, effort.maxOrder, analysis)) return best;
        // Rank orders by the bits the prediction error suggests.
        std::vector<std::pair<double, uint32_t>> ranked;
        for (uint32_t m = 1; m <= analysis.maxOrder; ++m) {
            // Half the log2 of the mean error power approximates the bits per sample; the floor
            // keeps the logarithm finite. Each coefficient is charged 14 bits, so a higher order
            // must save more than that over the block.
            double perSample = 0.5 * std::log2(std::max(analysis.error[m] / n, 1e-9));
            ranked.push_back({n * perSample + m * 14.0, m});
        }
        std::sort(ranked.begin(), ranked.end());
        for (uint32_t i = 0; i < ranked.size() && i < effort.orderCandidates; ++i)
            orders.push_back(ranked[i].second);
    }

    for (uint32_t order : orders) {
        for (uint32_t precision : precisions) {
            candidate = ChannelPlan();
            candidate.lpc = true;
            if (!quantiseLpc(analysis.coef[order - 1], order, precision, candidate.quantised)) {
                // A forced order still has to yield a plan, so it falls back to all-zero
                // coefficients, which predict 0 and leave the signal itself as residuals.
                if (!forcedLpc) continue;
                candidate.quantised = QuantisedLpc();
                candidate.quantised.order = order;
                candidate.quantised.precision = 2;
            }
            // Predictor flag, order, precision, coefficients, shift and filter flag, as
            // writeChannel emits them: order 12 at 14 bits makes 185.
            uint64_t headerBits =
                1 + 5 + 6 + uint64_t(order) * candidate.quantised.precision + 4 + 1;
            lpcResiduals(candidate.quantised, t.data(), n, filtered.data());
            for (int filter = 0; filter <= 1; ++filter) {
                if (options.residualFilter >= 0 && options.residualFilter != filter) continue;
                candidate.residualFilter = filter != 0;
                if (filter)
                    unfilter(filtered.data(), n, residuals.data());
                else
                    residuals.assign(filtered.begin(), filtered.end());
                consider(best, candidate, residuals, headerBits, options.rice, n);
            }
        }
    }
    return best;
}

// n must be the count the plan was made for, since the residuals are read from the plan without a
// length check.
void writeChannel(BitWriter& out, const ChannelPlan& plan, uint32_t n) {
    out.putBits(plan.lpc ? 1 : 0, 1);
    if (!plan.lpc) {
        out.putBits(plan.fixedPredictor, 3);
    } else {
        const QuantisedLpc& q = plan.quantised;
        // Stored less one, so that orders 1 to 32 fit in 5 bits.
        out.putBits(q.order - 1, 5);
        out.putBits(q.precision, 6);
        for (uint32_t j = 0; j < q.order; ++j) {
            out.putBits(q.coef[j] < 0 ? 1 : 0, 1);
            out.putBits(audioAbs(q.coef[j]), q.precision - 1);
        }
        out.putBits(q.shift, 4);
        out.putBits(plan.residualFilter ? 1 : 0, 1);
    }
    out.putBits(plan.adaptiveRice ? 1 : 0, 1);
    if (plan.adaptiveRice)
        writeAdaptiveRice(out, plan.residuals.data(), n);
    else
        writeFixedRice(out, plan.residuals.data(), n, plan.riceK);
}

}  // namespace zbx
