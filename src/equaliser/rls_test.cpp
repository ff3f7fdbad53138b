// SPDX-License-Identifier: GPL-3.0-or-later
#include "equaliser/rls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>

#include "core/constants.h"

namespace tarnview {
namespace {

using Complex = std::complex<double>;
using Vector = std::array<ComplexSample, kEqualiserTaps>;
using Matrix = std::array<std::array<Complex, kEqualiserTaps>, kEqualiserTaps>;

// Golden values of one step from the reset state, exact to the last bit.
constexpr double kOnePlusQ = 1.0080000003799796;
// For a lone input of magnitude 1 at tap k and D = 1, the last alpha is r + 1 and c is q(1 + r),
// so the final gamma is 1/((1+q)(1+r)). The gain at k has magnitude 1, which makes this gamma the
// size of the tap after a unit error.
constexpr double kSingleTapWeight = 0.9822410810980872;
// D_k after the same step: (1+q)(c + r)·gamma, which reduces to q + r/(1+r).
constexpr double kSingleTapFactor = 0.017900990259876272;

Complex toComplex(ComplexSample z) {
    return {z.re, z.im};
}

// Takes the generator by reference so that successive calls continue one seeded sequence; a copy
// would return the same vector each time.
Vector randomVector(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    Vector x{};
    for (auto& z : x) {
        z.re = part(rng);
        z.im = part(rng);
    }
    return x;
}

// Q = Ū·diag(D)·Ūᴴ with the unit diagonal of Ū implied.
Matrix covarianceOf(const EqualiserState& eq) {
    // The factor storage holds neither the ones on the diagonal nor the zeros below it, because
    // the update touches entries with i < j alone. Both have to be supplied here, or the product
    // would use the stored zeros as the diagonal.
    auto unit = [&](int i, int j) -> Complex {
        if (i == j) {
            return 1.0;
        }
        return i < j ? toComplex(eq.factorU(i, j)) : 0.0;
    };
    Matrix q{};
    for (int i = 0; i < kEqualiserTaps; ++i) {
        for (int j = 0; j < kEqualiserTaps; ++j) {
            for (int k = 0; k < kEqualiserTaps; ++k) {
                q[i][j] += unit(i, k) * eq.factorD[k] * std::conj(unit(j, k));
            }
        }
    }
    return q;
}

// The update written plainly, one sum per output with U stored by rows: the form the vectorised
// update must reproduce bit for bit.
struct PlainUpdate {
    std::array<std::array<ComplexSample, kEqualiserTaps>, kEqualiserTaps> u{};
    std::array<double, kEqualiserTaps> d{};
    Vector f{};
    Vector g{};
    Vector w{};
    double gamma = 0.0;

    // U starts at zero through its initialiser, so D = 1 makes Q the identity. Assigning a fresh
    // PlainUpdate therefore matches resetFactors and resetTaps together.
    PlainUpdate() { d.fill(1.0); }

    void adapt(const Vector& x, ComplexSample e) {
        const double q = kRlsGrowth;
        // Every f and g is formed from the old U and D before the loops below change either one.
        // Merging this pass with the column update would feed new factors into later projections.
        for (int j = 0; j < kEqualiserTaps; ++j) {
            // The starting value conj(x_j) is the term of the implied unit diagonal. The remaining
            // terms must be added in increasing i, since another order rounds differently and
            // breaks the comparison of bits.
            ComplexSample sum{x[j].re, -x[j].im};
            for (int i = 0; i < j; ++i) {
                sum.re += complexMulConjRe(u[i][j], x[i]);
                sum.im += complexMulConjIm(u[i][j], x[i]);
            }
            f[j] = sum;
            g[j] = {d[j] * f[j].re, d[j] * f[j].im};
        }
        std::array<double, kEqualiserTaps> alpha{};
        alpha[0] = kRlsNoise + complexMulConjRe(g[0], f[0]);
        for (int j = 1; j < kEqualiserTaps; ++j) {
            alpha[j] = alpha[j - 1] + complexMulConjRe(g[j], f[j]);
        }
        // The noise r + q·alpha_22 needs the last running sum, so alpha is completed before the
        // first denominator. Because c is in every denominator, even column 0 depends on the whole
        // input.
        const double c = q * alpha[kEqualiserTaps - 1];
        gamma = 1.0 / (c + alpha[0]);
        d[0] = (1.0 + q) * d[0] * (c + kRlsNoise) * gamma;
        for (int j = 1; j < kEqualiserTaps; ++j) {
            // v_j takes the gamma of column j - 1, so it must be computed before the next line
            // replaces gamma.
            const ComplexSample v{-f[j].re * gamma, -f[j].im * gamma};
            gamma = 1.0 / (c + alpha[j]);
            d[j] = (1.0 + q) * d[j] * (c + alpha[j - 1]) * gamma;
            for (int i = 0; i < j; ++i) {
                // The old U_ij is needed twice: for its own new value and for the gain of row i.
                // Likewise g_i must still be the value left by column j - 1 when U_ij is updated,
                // so U is written before g. g_j stays at D_j·f_j during this loop because i stops
                // short of j.
                const ComplexSample t = u[i][j];
                u[i][j] = {t.re + complexMulConjRe(v, g[i]), t.im + complexMulConjIm(v, g[i])};
                g[i] = {g[i].re + complexMulConjRe(g[j], t), g[i].im + complexMulConjIm(g[j], t)};
            }
        }
        // After the last column gamma is 1/((1+q)·alpha_22), the normaliser of the finished gain.
        // The error is scaled first, as in adaptTaps; scaling the gain instead would be equal in
        // algebra but could differ in the last bit.
        const ComplexSample scaled{e.re * gamma, e.im * gamma};
        for (int i = 0; i < kEqualiserTaps; ++i) {
            w[i].re += complexMulRe(scaled, g[i]);
            w[i].im += complexMulIm(scaled, g[i]);
        }
    }
};

// Comparing the representation tells 0.0 from -0.0, which the == operator treats as equal.
std::uint64_t bitsOf(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// A failed ASSERT here leaves this helper and not the calling test, so the caller carries on with
// its next comparison.
void expectSameBits(ComplexSample actual, ComplexSample expected) {
    ASSERT_EQ(bitsOf(actual.re), bitsOf(expected.re));
    ASSERT_EQ(bitsOf(actual.im), bitsOf(expected.im));
}

// GoogleTest builds a new fixture for each test, so factors and taps adapted in one test do not
// reach another.
class RlsTest : public ::testing::Test {
  protected:
    void SetUp() override { initialiseEqualiser(eq_); }

    EqualiserState eq_;
};

TEST_F(RlsTest, InitialisationGivesIdentityFactorsAndZeroTaps) {
    EXPECT_EQ(eq_.growth, kRlsGrowth);
    EXPECT_EQ(eq_.noise, kRlsNoise);
    for (int j = 0; j < kEqualiserTaps; ++j) {
        EXPECT_EQ(eq_.factorD[j], 1.0);
        EXPECT_EQ(eq_.taps[j], ComplexSample{});
        EXPECT_EQ(eq_.window[j], ComplexSample{});
        for (int i = 0; i < j; ++i) {
            EXPECT_EQ(eq_.factorU(i, j), ComplexSample{});
        }
    }
}

TEST_F(RlsTest, ZeroInputOnlyInflatesTheDiagonal) {
    std::mt19937_64 rng(7);
    // A few random steps fill U and the taps first; from the reset state the checks for unchanged
    // values would compare zeros with zeros.
    for (int step = 0; step < 5; ++step) {
        adaptTaps(eq_, randomVector(rng), {0.3, -0.2});
    }
    const EqualiserState before = eq_;

    const Vector zero{};
    adaptTaps(eq_, zero, {0.5, 0.25});

    for (int j = 0; j < kEqualiserTaps; ++j) {
        // With x = 0 every alpha equals r, so D_j is multiplied by (1+q)(c + r) and then by 1/(c +
        // r). The quotient cancels except for rounding, hence the comparison within a few units in
        // the last place. U and the taps receive zero terms, even though the error is not zero, so
        // they can be compared exactly.
        EXPECT_DOUBLE_EQ(eq_.factorD[j], before.factorD[j] * kOnePlusQ) << j;
        EXPECT_EQ(eq_.taps[j], before.taps[j]) << j;
        for (int i = 0; i < j; ++i) {
            EXPECT_EQ(eq_.factorU(i, j), before.factorU(i, j)) << i << "," << j;
        }
    }
}

// One input entry at index k with all others zero, and the tap expected there after one step
// towards the target 1.
struct SingleTapCase {
    int k;
    ComplexSample input;
    ComplexSample expectedTap;
};

TEST_F(RlsTest, SingleTapStepFromResetMatchesClosedForm) {
    // The indices cover both ends of the feed-forward part (0 and 15), both ends of the feedback
    // part (16 and 22) and one between. Index 0 matters because D_0 is updated outside the column
    // loop. An input of i needs the tap -i·w, since the output is an unconjugated product:
    // i·(-i·w) = w.
    const SingleTapCase cases[] = {
        {0, {1.0, 0.0}, {kSingleTapWeight, 0.0}},   {0, {0.0, 1.0}, {0.0, -kSingleTapWeight}},
        {9, {1.0, 0.0}, {kSingleTapWeight, 0.0}},   {15, {0.0, 1.0}, {0.0, -kSingleTapWeight}},
        {16, {1.0, 0.0}, {kSingleTapWeight, 0.0}},  {22, {1.0, 0.0}, {kSingleTapWeight, 0.0}},
        {22, {0.0, 1.0}, {0.0, -kSingleTapWeight}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        // Each case needs zero taps and identity factors for the closed form to hold; q and r
        // remain as SetUp left them.
        resetTaps(eq_);
        resetFactors(eq_);
        Vector x{};
        x[c.k] = c.input;
        // The taps are zero, so the output is 0 and the error equals the target, 1.
        adaptTaps(eq_, x, {1.0, 0.0});

        for (int j = 0; j < kEqualiserTaps; ++j) {
            if (j == c.k) {
                EXPECT_EQ(eq_.taps[j], c.expectedTap);
                EXPECT_EQ(eq_.factorD[j], kSingleTapFactor);
            } else {
                EXPECT_EQ(eq_.taps[j], ComplexSample{}) << j;
                // An entry without input has equal alphas on both sides of its column, so its D
                // changes by the inflation 1 + q alone.
                EXPECT_EQ(eq_.factorD[j], kOnePlusQ) << j;
            }
        }
        // The step moves the output for this input onto the target, whatever its phase.
        EXPECT_EQ(complexMulRe(eq_.taps[c.k], c.input), kSingleTapWeight);
        EXPECT_EQ(complexMulIm(eq_.taps[c.k], c.input), 0.0);
    }
}

// The factor arithmetic against the plain covariance-form recursion on a dense matrix:
// Q' = (1+q)Q - (Qx)(Qx)ᴴ/(r + xᴴQx) and gamma·g = conj(Qx)/((1+q)(r + xᴴQx)).
TEST_F(RlsTest, FactorsFollowTheDenseCovarianceRecursion) {
    const double q = kRlsGrowth;
    const double r = kRlsNoise;
    Matrix reference{};
    for (int i = 0; i < kEqualiserTaps; ++i) {
        reference[i][i] = 1.0;
    }
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> scale(0.05, 3.0);
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE(step);
        Vector x = randomVector(rng);
        // A new scale per step varies the input power, so that xᴴQx is tested at different sizes
        // against the fixed r.
        const double s = scale(rng);
        for (auto& z : x) {
            z = {z.re * s, z.im * s};
        }

        // Qx and the quadratic form are taken from Q before the step. They must be complete before
        // the loop that overwrites reference in place, or later entries would mix old and new
        // values.
        std::array<Complex, kEqualiserTaps> qx{};
        Complex quadratic = r;
        for (int i = 0; i < kEqualiserTaps; ++i) {
            for (int j = 0; j < kEqualiserTaps; ++j) {
                qx[i] += reference[i][j] * toComplex(x[j]);
            }
        }
        for (int i = 0; i < kEqualiserTaps; ++i) {
            quadratic += std::conj(toComplex(x[i])) * qx[i];
        }
        // Q is Hermitian, so xᴴQx is real in exact arithmetic and the dropped imaginary part is
        // rounding error.
        const double denominator = quadratic.real();
        double largest = 0.0;
        for (int i = 0; i < kEqualiserTaps; ++i) {
            for (int j = 0; j < kEqualiserTaps; ++j) {
                reference[i][j] =
                    (1.0 + q) * reference[i][j] - qx[i] * std::conj(qx[j]) / denominator;
                // The largest entry sets the scale of the tolerance, so that small entries of Q
                // are not held to a precision the sums cannot reach.
                largest = std::max(largest, std::abs(reference[i][j]));
            }
        }

        rlsUpdate(eq_, x);

        const Matrix actual = covarianceOf(eq_);
        for (int i = 0; i < kEqualiserTaps; ++i) {
            for (int j = 0; j < kEqualiserTaps; ++j) {
                EXPECT_NEAR(std::abs(actual[i][j] - reference[i][j]), 0.0, 1e-12 * largest)
                    << i << "," << j;
            }
        }
        for (int i = 0; i < kEqualiserTaps; ++i) {
            // alpha_22 is r + xᴴQx and the final gamma is 1/(q·alpha_22 + alpha_22), which gives
            // the factor (1+q) in the denominator.
            const Complex expected = std::conj(qx[i]) / ((1.0 + q) * denominator);
            const Complex normalised = eq_.inverseAlpha * toComplex(eq_.gain[i]);
            // The small absolute term keeps the bound usable when an expected entry is close to
            // zero.
            EXPECT_NEAR(std::abs(normalised - expected), 0.0, 1e-12 * std::abs(expected) + 1e-15)
                << i;
        }
        // Each step multiplies D_j by a ratio of sums that contain r, so positive entries must
        // stay positive; a zero or negative one would mean Q is no longer positive definite.
        for (double d : eq_.factorD) {
            EXPECT_GT(d, 0.0);
        }
    }
}

// Noise-free system identification: the taps must converge on the filter that made the
// targets, which fails if the gain carries the wrong conjugation or sign.
TEST_F(RlsTest, AdaptationIdentifiesAnUnknownFilter) {
    std::mt19937_64 rng(99);
    const Vector truth = randomVector(rng);
    for (int step = 0; step < 200; ++step) {
        const Vector x = randomVector(rng);
        Complex target = 0.0;
        Complex output = 0.0;
        for (int i = 0; i < kEqualiserTaps; ++i) {
            target += toComplex(truth[i]) * toComplex(x[i]);
            // The output uses the taps from before this step, because adaptTaps expects the error
            // of the old filter.
            output += toComplex(eq_.taps[i]) * toComplex(x[i]);
        }
        const Complex error = target - output;
        adaptTaps(eq_, x, {error.real(), error.imag()});
    }
    for (int i = 0; i < kEqualiserTaps; ++i) {
        EXPECT_NEAR(eq_.taps[i].re, truth[i].re, 1e-3) << i;
        EXPECT_NEAR(eq_.taps[i].im, truth[i].im, 1e-3) << i;
    }
}

TEST_F(RlsTest, UpdateAcceptsItsOwnWindowAndNeverWritesIt) {
    std::mt19937_64 rng(5);
    eq_.window = randomVector(rng);
    const Vector saved = eq_.window;

    // The copy is taken before either update, so both start from the same factors, taps and
    // window.
    EqualiserState copy = eq_;
    // The span refers to eq_.window itself, so a write to the window during the update would alter
    // the input halfway through. The second call uses a separate array and shows what the result
    // must be.
    adaptTaps(eq_, eq_.window, {0.4, 0.1});
    adaptTaps(copy, saved, {0.4, 0.1});

    EXPECT_EQ(eq_.window, saved);
    EXPECT_EQ(eq_.taps, copy.taps);
    EXPECT_EQ(eq_.factorD, copy.factorD);
}

// Training-like inputs: feedback entries real, some exact zeros, signs of zero included, and a
// factor reset every 80 steps as at a packet start.
TEST_F(RlsTest, ConsecutiveUpdatesMatchThePlainFormBitForBit) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> part(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 9);
    PlainUpdate plain;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        // The 400 steps form five runs of 80. Both sides are reset at the same step, or their
        // histories would part and every later comparison would fail.
        if (step % 80 == 0) {
            resetTaps(eq_);
            resetFactors(eq_);
            plain = PlainUpdate{};
        }
        Vector x = randomVector(rng);
        for (int i = kFeedForwardTaps; i < kEqualiserTaps; ++i) {
            x[i].im = 0.0;
        }
        // The index is drawn from 0 to 9, so the zero lands among the feed-forward entries. About
        // half of these zeros have a negative real part, which reaches the sign of the projection
        // sums.
        x[static_cast<std::size_t>(pick(rng))] = {pick(rng) < 5 ? 0.0 : -0.0, 0.0};
        // An error with a zero imaginary part occurs in about three steps of ten.
        const ComplexSample error{part(rng), pick(rng) < 3 ? 0.0 : part(rng)};

        adaptTaps(eq_, x, error);
        plain.adapt(x, error);

        // gamma depends on every alpha, so it is compared first; a difference here ends the test
        // before the entry-by-entry checks.
        ASSERT_EQ(bitsOf(eq_.inverseAlpha), bitsOf(plain.gamma));
        for (int j = 0; j < kEqualiserTaps; ++j) {
            SCOPED_TRACE(j);
            expectSameBits(eq_.taps[j], plain.w[j]);
            expectSameBits(eq_.gain[j], plain.g[j]);
            expectSameBits(eq_.projection[j], plain.f[j]);
            ASSERT_EQ(bitsOf(eq_.factorD[j]), bitsOf(plain.d[j]));
            for (int i = 0; i < j; ++i) {
                // The accessor takes row then column and hides that the state stores U by columns,
                // so both sides use the same indices here.
                expectSameBits(eq_.factorU(i, j), plain.u[i][j]);
            }
        }
    }
}

}  // namespace
}  // namespace tarnview
