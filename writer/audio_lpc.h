// Linear prediction analysis for method 5: windowed autocorrelation,
// Levinson-Durbin recursion, and coefficients quantised to the stream's
// sign-and-magnitude form with a right shift of at most 15.
#pragma once

#include <cstdint>

namespace zbx {

constexpr uint32_t kLpcMaxOrder = 32;

struct LpcAnalysis {
    uint32_t maxOrder = 0;
    double coef[kLpcMaxOrder][kLpcMaxOrder] = {};  // coef[order-1][j]
    double error[kLpcMaxOrder + 1] = {};           // prediction error power per order
};

// Returns false when the signal is silent or too short to analyse.
bool analyseLpc(const int32_t* samples, uint32_t n, uint32_t maxOrder, LpcAnalysis& out);

struct QuantisedLpc {
    uint32_t order = 0;
    uint32_t precision = 0;  // bits per coefficient including the sign
    uint32_t shift = 0;
    int32_t coef[kLpcMaxOrder] = {};
};

// `precision` bits per coefficient (sign included), 2..16.
bool quantiseLpc(const double* coef, uint32_t order, uint32_t precision, QuantisedLpc& out);

// Residuals exactly as the decoder inverts them: the first `order` values are
// the samples themselves; the sum wraps at 32 bits.
void lpcResiduals(const QuantisedLpc& lpc, const int32_t* samples, uint32_t n, int32_t* residuals);

}  // namespace zbx
