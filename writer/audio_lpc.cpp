/*
 * Derives linear predictors from a block and applies them in integer form. analyseLpc yields
 * floating-point coefficients for each order it completes, quantiseLpc scales one set to integers
 * with a common shift, and lpcResiduals runs that integer predictor over the signal. Residuals
 * come from the quantised values, so rounding costs bits but loses no data.
 */
#include "writer/audio_lpc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace zbx {
namespace {
// M_PI is not standard C++ (MinGW leaves it out without _USE_MATH_DEFINES).
constexpr double kPi = 3.14159265358979323846;
}  // namespace

bool analyseLpc(const int32_t* samples, uint32_t n, uint32_t maxOrder, LpcAnalysis& out) {
    if (maxOrder > kLpcMaxOrder) maxOrder = kLpcMaxOrder;
    // More than two samples per coefficient are required: order 12 needs at least 25.
    if (n <= maxOrder * 2 || maxOrder == 0) return false;
    // Tukey window (half cosine tails over a quarter of the block each side).
    std::vector<double> x(n);
    uint32_t taper = n / 4;
    for (uint32_t i = 0; i < n; ++i) {
        double w = 1.0;
        if (taper > 0) {
            if (i < taper)
                w = 0.5 - 0.5 * std::cos(kPi * i / taper);
            else if (i >= n - taper)
                w = 0.5 - 0.5 * std::cos(kPi * (n - 1 - i) / taper);
        }
        x[i] = samples[i] * w;
    }
    double r[kLpcMaxOrder + 1];
    for (uint32_t lag = 0; lag <= maxOrder; ++lag) {
        double sum = 0;
        for (uint32_t i = lag; i < n; ++i) sum += x[i] * x[i - lag];
        r[lag] = sum;
    }
    if (r[0] <= 0) return false;
    r[0] *= 1.0 + 1e-9;  // keeps the recursion stable on pure tones
    double a[kLpcMaxOrder] = {};
    double err = r[0];
    out.error[0] = err;
    out.maxOrder = 0;
    // Each round extends the order m solution to m + 1 and stores it as its own row, so one run
    // serves all the orders a caller wants to compare.
    for (uint32_t m = 0; m < maxOrder; ++m) {
        double acc = r[m + 1];
        for (uint32_t j = 0; j < m; ++j) acc -= a[j] * r[m - j];
        double k = acc / err;
        double next[kLpcMaxOrder];
        for (uint32_t j = 0; j < m; ++j) next[j] = a[j] - k * a[m - 1 - j];
        next[m] = k;
        for (uint32_t j = 0; j <= m; ++j) a[j] = next[j];
        err *= 1.0 - k * k;
        // Written as a negation so that a NaN stops the recursion too. The orders finished before
        // stay valid, and maxOrder tells how many there are.
        if (!(err > 0)) break;
        for (uint32_t j = 0; j <= m; ++j) out.coef[m][j] = a[j];
        out.error[m + 1] = err;
        out.maxOrder = m + 1;
    }
    return out.maxOrder > 0;
}

bool quantiseLpc(const double* coef, uint32_t order, uint32_t precision, QuantisedLpc& out) {
    double largest = 0;
    for (uint32_t j = 0; j < order; ++j) largest = std::max(largest, std::fabs(coef[j]));
    if (largest <= 0) return false;
    int32_t limit = (1 << (precision - 1)) - 1;
    int exponent;
    std::frexp(largest, &exponent);  // largest < 2^exponent
    // Scales the largest coefficient to just under the magnitude limit: 1.8 at 12 bits has
    // exponent 1, so the shift is 10 and 1.8 becomes 1843 of at most 2047. The cap at 15 suits the
    // 4-bit shift field.
    int shift = int(precision) - 1 - exponent;
    if (shift > 15) shift = 15;
    if (shift < 0) return false;
    out.order = order;
    out.shift = uint32_t(shift);
    // Error feedback keeps the rounding of one coefficient from adding up.
    double carry = 0;
    int32_t widest = 0;
    for (uint32_t j = 0; j < order; ++j) {
        double want = coef[j] * double(1 << shift) + carry;
        long q = std::lround(want);
        if (q > limit) q = limit;
        if (q < -limit) q = -limit;
        carry = want - double(q);
        out.coef[j] = int32_t(q);
        widest = std::max(widest, int32_t(std::labs(q)));
    }
    // Store as few bits as the widest coefficient needs.
    uint32_t bits = 1;
    while (bits < 32 && (int64_t(1) << bits) <= widest) ++bits;
    // One more for the sign. Small coefficients whose shift was capped end up narrower than
    // requested: 0.1 at 15 bits becomes 3277, which needs 13.
    out.precision = bits + 1;
    if (out.precision < 2) out.precision = 2;
    return widest > 0;
}

void lpcResiduals(const QuantisedLpc& lpc, const int32_t* samples, uint32_t n, int32_t* residuals) {
    uint32_t order = lpc.order;
    uint32_t head = order < n ? order : n;
    for (uint32_t i = 0; i < head; ++i) residuals[i] = samples[i];
    for (uint32_t i = order; i < n; ++i) {
        uint32_t sum = 0;
        for (uint32_t j = 0; j < order; ++j)
            sum += uint32_t(lpc.coef[j]) * uint32_t(samples[i - 1 - j]);
        residuals[i] = int32_t(uint32_t(samples[i]) - uint32_t(int32_t(sum) >> lpc.shift));
    }
}

}  // namespace zbx
