// SPDX-License-Identifier: GPL-3.0-or-later
// The equaliser's state and its UD-factorised recursive-least-squares adaptation step.
#pragma once

#include <array>
#include <span>

#include "core/complex.h"

namespace tarnview {

inline constexpr int kFeedForwardTaps = 16;  // on received baseband samples, two per symbol
inline constexpr int kFeedbackTaps = kFeedForwardTaps / 2 - 1;  // on past training symbols
inline constexpr int kEqualiserTaps = kFeedForwardTaps + kFeedbackTaps;
inline constexpr int kPaddedTaps = 24;  // kEqualiserTaps rounded up to whole vector registers

// Real and imaginary parts in separate arrays of one layout, so that work across neighbouring
// entries runs in vector registers.
using PaddedTaps = std::array<double, kPaddedTaps>;
using PaddedMatrix = std::array<PaddedTaps, kEqualiserTaps>;

// The strict upper triangle of U, column by column: U_ij is re[j][i] + i·im[j][i] for i < j.
// Columns are contiguous because the factor update runs down one column at a time.
struct UpperFactor {
    alignas(64) PaddedMatrix re{};
    alignas(64) PaddedMatrix im{};

    ComplexSample operator()(int row, int column) const {
        return {re[column][row], im[column][row]};
    }
};

// The factors U (unit upper triangular, strict upper triangle stored) and D represent
// Q = U·diag(D)·Uᴴ, the inverse correlation matrix of the filter input.
struct EqualiserState {
    std::array<ComplexSample, kEqualiserTaps> taps{};    // w; output is Σ w_i·x_i, unconjugated
    std::array<ComplexSample, kEqualiserTaps> window{};  // x: 16 baseband samples, then 7 targets
    UpperFactor factorU{};                               // only i < j is ever read or written
    std::array<double, kEqualiserTaps> factorD{};        // every entry stays positive
    std::array<ComplexSample, kEqualiserTaps> projection{};  // f = conj(Uᴴ x)
    std::array<ComplexSample, kEqualiserTaps> gain{};        // unnormalised gain after an update
    std::array<ComplexSample, kEqualiserTaps> correction{};  // v; entries 1..22 are used
    std::array<double, kEqualiserTaps> alpha{};              // running sums of the update
    double inverseAlpha = 0.0;  // gamma; after an update, the normalising factor of the gain
    double growth = 0.0;        // q: Q is inflated by 1 + q on every update
    double noise = 0.0;         // r: measurement-noise term, keeps every denominator >= r

    // Working copies for rlsUpdate only; nothing outside the update reads them.
    alignas(64) PaddedMatrix rowsRe{};  // rowsRe[i][j] = Re U_ij: U by rows for the projection
    alignas(64) PaddedMatrix rowsIm{};
    alignas(64) PaddedTaps projectionRe{};
    alignas(64) PaddedTaps projectionIm{};
    alignas(64) PaddedTaps gainRe{};
    alignas(64) PaddedTaps gainIm{};
};

// Zeroes everything, sets q and r, then resets the factors and the taps.
void initialiseEqualiser(EqualiserState& eq);

// w = 0. The window is left alone: its feedback entries carry over between packets.
void resetTaps(EqualiserState& eq);

// U = 0, D = 1, so that Q is the identity.
void resetFactors(EqualiserState& eq);

// Folds x into U and D and leaves the gain in eq.gain with its normaliser in eq.inverseAlpha.
// Never writes eq.window, so x may be eq.window itself.
void rlsUpdate(EqualiserState& eq, std::span<const ComplexSample, kEqualiserTaps> x);

// rlsUpdate(x), then w_i += (e·gamma)·g_i; e is target minus output for the input x.
void adaptTaps(EqualiserState& eq, std::span<const ComplexSample, kEqualiserTaps> x,
               ComplexSample error);

}  // namespace tarnview
