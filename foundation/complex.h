// A complex number of two doubles, for the channel computations (filters, spectra) and for rotating text
// boxes. Plain value, no invariants.
#pragma once

#include "foundation/string.h"

class CTVRComplex {
public:
    double re = 0.0;
    double im = 0.0;

    CTVRComplex() = default;
    CTVRComplex(double real, double imaginary) : re(real), im(imaginary) {}

    CTVRComplex& operator+=(const CTVRComplex& other);
    CTVRComplex& operator-=(const CTVRComplex& other);
    // Turns the value about the origin by angle (radians, counter-clockwise).
    void Rotate(double angle);
    // "re + im i", each part as the string type writes a double ("%.16G" with '.').
    CTVRString GetText() const;
};

CTVRComplex operator+(const CTVRComplex& a, const CTVRComplex& b);
CTVRComplex operator-(const CTVRComplex& a, const CTVRComplex& b);
CTVRComplex operator*(const CTVRComplex& a, const CTVRComplex& b);
// A quotient by (0, 0) gives the largest finite double in both parts.
CTVRComplex operator/(const CTVRComplex& a, const CTVRComplex& b);

CTVRComplex Conjugate(const CTVRComplex& z);
CTVRComplex ComplexExp(const CTVRComplex& z);
// The root with a non-negative real part; the imaginary part is negative only when z.im < 0.
CTVRComplex ComplexSqrt(const CTVRComplex& z);
// x (> 0) raised to z.
CTVRComplex ComplexPow(double x, const CTVRComplex& z);
// Partial sum of the zeta series: 1 + sum over k = 2..19999 of 1 / k^s.
CTVRComplex ComplexZeta(const CTVRComplex& s);
