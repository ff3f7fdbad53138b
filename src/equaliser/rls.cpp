// SPDX-License-Identifier: GPL-3.0-or-later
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
            eq.factorU.re[j][i] = 0.0;
            eq.factorU.im[j][i] = 0.0;
        }
        eq.factorD[j] = 1.0;
    }
}

namespace {

// f_j = conj(x_j) + Σ_{i<j} U_ij·conj(x_i). With i outermost every f_j still takes its terms in
// increasing i, so running across j gives the bits of one sum per j.
inline __attribute__((always_inline)) void projectInput(
    EqualiserState& eq, std::span<const ComplexSample, kEqualiserTaps> x) {
    for (int j = 0; j < kEqualiserTaps; ++j) {
        for (int i = 0; i < j; ++i) {
            eq.rowsRe[i][j] = eq.factorU.re[j][i];
            eq.rowsIm[i][j] = eq.factorU.im[j][i];
        }
    }
    double* __restrict fRe = eq.projectionRe.data();
    double* __restrict fIm = eq.projectionIm.data();
    for (int j = 0; j < kEqualiserTaps; ++j) {
        fRe[j] = x[j].re;
        fIm[j] = -x[j].im;
    }
    for (int i = 0; i < kEqualiserTaps - 1; ++i) {
        const double xRe = x[i].re;
        const double xIm = x[i].im;
        const double* __restrict uRe = eq.rowsRe[i].data();
        const double* __restrict uIm = eq.rowsIm[i].data();
        for (int j = i + 1; j < kEqualiserTaps; ++j) {
            fRe[j] += uRe[j] * xRe + uIm[j] * xIm;
            fIm[j] += uIm[j] * xRe - uRe[j] * xIm;
        }
    }
}

// Column j of U and the gains g_0..g_{j-1}; the old U_ij feeds the gain of row i. g_j itself
// has not changed since the start of the update, so every row of a column is independent.
inline __attribute__((always_inline)) void updateColumn(EqualiserState& eq, int j,
                                                        ComplexSample v) {
    const double gjRe = eq.gainRe[j];
    const double gjIm = eq.gainIm[j];
    double* __restrict uRe = eq.factorU.re[j].data();
    double* __restrict uIm = eq.factorU.im[j].data();
    double* __restrict gRe = eq.gainRe.data();
    double* __restrict gIm = eq.gainIm.data();
    for (int i = 0; i < j; ++i) {
        const double tRe = uRe[i];
        const double tIm = uIm[i];
        const double giRe = gRe[i];
        const double giIm = gIm[i];
        uRe[i] = tRe + (v.re * giRe + v.im * giIm);
        uIm[i] = tIm + (v.im * giRe - v.re * giIm);
        gRe[i] = giRe + (gjRe * tRe + gjIm * tIm);
        gIm[i] = giIm + (gjIm * tRe - gjRe * tIm);
    }
}

// Bierman's measurement update with noise r + q·alpha_22, followed by D *= 1 + q; in covariance
// form Q <- (1+q)·Q - (Qx)(Qx)ᴴ/(r + xᴴQx).
__attribute__((target_clones("avx512f", "avx2", "default"))) void foldInput(
    EqualiserState& eq, std::span<const ComplexSample, kEqualiserTaps> x) {
    const double q = eq.growth;
    auto& d = eq.factorD;
    auto& v = eq.correction;
    auto& alpha = eq.alpha;
    const auto& fRe = eq.projectionRe;
    const auto& fIm = eq.projectionIm;
    auto& gRe = eq.gainRe;
    auto& gIm = eq.gainIm;

    projectInput(eq, x);

    for (int j = 0; j < kEqualiserTaps; ++j) {
        eq.projection[j] = {fRe[j], fIm[j]};
        gRe[j] = d[j] * fRe[j];
        gIm[j] = d[j] * fIm[j];
    }

    // alpha_j = r + Σ_{i<=j} D_i·|f_i|²
    alpha[0] = eq.noise + (gRe[0] * fRe[0] + gIm[0] * fIm[0]);
    for (int j = 1; j < kEqualiserTaps; ++j) {
        alpha[j] = alpha[j - 1] + (gRe[j] * fRe[j] + gIm[j] * fIm[j]);
    }

    const double c = q * alpha[kEqualiserTaps - 1];
    double gamma = 1.0 / (c + alpha[0]);
    d[0] = (1.0 + q) * d[0] * (c + eq.noise) * gamma;

    for (int j = 1; j < kEqualiserTaps; ++j) {
        v[j] = {-fRe[j] * gamma, -fIm[j] * gamma};
        gamma = 1.0 / (c + alpha[j]);
        d[j] = (1.0 + q) * d[j] * (c + alpha[j - 1]) * gamma;
        updateColumn(eq, j, v[j]);
    }
    for (int j = 0; j < kEqualiserTaps; ++j) {
        eq.gain[j] = {gRe[j], gIm[j]};
    }
    eq.inverseAlpha = gamma;
}

}  // namespace

void rlsUpdate(EqualiserState& eq, std::span<const ComplexSample, kEqualiserTaps> x) {
    foldInput(eq, x);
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
