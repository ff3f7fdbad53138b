#include "equaliser/rls.h"

#include "core/constants.h"

namespace tarnview {

void initialiseEqualiser(EqualiserState& eq) {
    eq = EqualiserState{};
    eq.growth = kRlsGrowth;
    eq.noise = kRlsNoise;
    resetFactors(eq);
    resetTaps(eq);
}

void resetTaps(EqualiserState& eq) {
    eq.taps.fill(ComplexSample{});
}

void resetFactors(EqualiserState& eq) {
    for (int j = 0; j < kEqualiserTaps; ++j) {
        for (int i = 0; i < j; ++i) {
            eq.factorU[i][j] = ComplexSample{};
        }
        eq.factorD[j] = 1.0;
    }
}

// Bierman's measurement update with noise r + q·alpha_22, followed by D *= 1 + q; in covariance
// form Q <- (1+q)·Q - (Qx)(Qx)ᴴ/(r + xᴴQx).
void rlsUpdate(EqualiserState& eq, std::span<const ComplexSample, kEqualiserTaps> x) {
    const double q = eq.growth;
    auto& u = eq.factorU;
    auto& d = eq.factorD;
    auto& f = eq.projection;
    auto& g = eq.gain;
    auto& v = eq.correction;
    auto& alpha = eq.alpha;

    // f_j = conj(x_j) + Σ_{i<j} U_ij·conj(x_i)
    for (int j = 0; j < kEqualiserTaps; ++j) {
        ComplexSample sum{x[j].re, -x[j].im};
        for (int i = 0; i < j; ++i) {
            sum.re += complexMulConjRe(u[i][j], x[i]);
            sum.im += complexMulConjIm(u[i][j], x[i]);
        }
        f[j] = sum;
    }

    for (int j = 0; j < kEqualiserTaps; ++j) {
        g[j] = {d[j] * f[j].re, d[j] * f[j].im};
    }

    // alpha_j = r + Σ_{i<=j} D_i·|f_i|²
    alpha[0] = eq.noise + complexMulConjRe(g[0], f[0]);
    for (int j = 1; j < kEqualiserTaps; ++j) {
        alpha[j] = alpha[j - 1] + complexMulConjRe(g[j], f[j]);
    }

    const double c = q * alpha[kEqualiserTaps - 1];
    double gamma = 1.0 / (c + alpha[0]);
    d[0] = (1.0 + q) * d[0] * (c + eq.noise) * gamma;

    for (int j = 1; j < kEqualiserTaps; ++j) {
        v[j] = {-f[j].re * gamma, -f[j].im * gamma};
        gamma = 1.0 / (c + alpha[j]);
        d[j] = (1.0 + q) * d[j] * (c + alpha[j - 1]) * gamma;
        // g_j stays fixed during its own column; the old U_ij feeds the gain of rows i < j.
        for (int i = 0; i < j; ++i) {
            const ComplexSample t = u[i][j];
            u[i][j] = {t.re + complexMulConjRe(v[j], g[i]), t.im + complexMulConjIm(v[j], g[i])};
            g[i] = {g[i].re + complexMulConjRe(g[j], t), g[i].im + complexMulConjIm(g[j], t)};
        }
    }
    eq.inverseAlpha = gamma;
}

void adaptTaps(EqualiserState& eq, std::span<const ComplexSample, kEqualiserTaps> x,
               ComplexSample error) {
    rlsUpdate(eq, x);
    const ComplexSample scaled{error.re * eq.inverseAlpha, error.im * eq.inverseAlpha};
    for (int i = 0; i < kEqualiserTaps; ++i) {
        eq.taps[i].re += complexMulRe(scaled, eq.gain[i]);
        eq.taps[i].im += complexMulIm(scaled, eq.gain[i]);
    }
}

}  // namespace tarnview
