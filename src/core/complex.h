// SPDX-License-Identifier: GPL-3.0-or-later
// Complex baseband sample and the four products every stage builds on.
#pragma once

namespace tarnview {

// Two 64-bit floats, real part first; every complex array of the receiver is made of these.
struct ComplexSample {
    double re = 0.0;
    double im = 0.0;

    friend bool operator==(const ComplexSample&, const ComplexSample&) = default;
};

// Callers needing a full product call the Re and Im forms with the same operands in the same
// order; the conjugating forms always conjugate the second operand.
constexpr double complexMulRe(const ComplexSample& a, const ComplexSample& b) {
    return a.re * b.re - a.im * b.im;
}
constexpr double complexMulIm(const ComplexSample& a, const ComplexSample& b) {
    return a.re * b.im + a.im * b.re;
}
constexpr double complexMulConjRe(const ComplexSample& a, const ComplexSample& b) {
    return a.re * b.re + a.im * b.im;
}
constexpr double complexMulConjIm(const ComplexSample& a, const ComplexSample& b) {
    return a.im * b.re - a.re * b.im;
}

}  // namespace tarnview
