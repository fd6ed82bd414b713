/*
 * Arithmetic and elementary functions on complex values held as two doubles. The compound
 * operators change the left value in place, while the free operators and functions build new
 * values from the parts. Rotate goes through polar form. ComplexPow is built on ComplexExp by
 * multiplying z by the real logarithm of x, and ComplexZeta sums 1/k^s through ComplexPow and the
 * division operator.
 */
#include "foundation/complex.h"

#include <cfloat>
#include <cmath>

CTVRComplex& CTVRComplex::operator+=(const CTVRComplex& other)
{
    re += other.re;
    im += other.im;
    return *this;
}

CTVRComplex& CTVRComplex::operator-=(const CTVRComplex& other)
{
    re -= other.re;
    im -= other.im;
    return *this;
}

void CTVRComplex::Rotate(double angle)
{
    // Polar form: for (2, 0) turned by pi/2, r is 2 and phi becomes pi/2, so the result is about
    // (0, 2), with rounding left in the real part.
    const double r = std::sqrt(re * re + im * im);
    const double phi = std::atan2(im, re) + angle;
    re = r * std::cos(phi);
    im = r * std::sin(phi);
}

CTVRString CTVRComplex::GetText() const
{
    CTVRString text;
    text += re;
    text += " + ";
    text += im;
    text += " i";
    return text;
}

CTVRComplex operator+(const CTVRComplex& a, const CTVRComplex& b)
{
    return CTVRComplex(a.re + b.re, a.im + b.im);
}

CTVRComplex operator-(const CTVRComplex& a, const CTVRComplex& b)
{
    return CTVRComplex(a.re - b.re, a.im - b.im);
}

CTVRComplex operator*(const CTVRComplex& a, const CTVRComplex& b)
{
    return CTVRComplex(a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im);
}

CTVRComplex operator/(const CTVRComplex& a, const CTVRComplex& b)
{
    // d is |b|^2, and the quotient is a times the conjugate of b divided by d. For (-5, 10) / (3,
    // 4): d = 25, re = (-15 + 40) / 25 = 1, im = (30 + 20) / 25 = 2.
    const double d = b.re * b.re + b.im * b.im;
    if (d == 0.0) return CTVRComplex(DBL_MAX, DBL_MAX);
    return CTVRComplex((a.re * b.re + a.im * b.im) / d, (b.re * a.im - b.im * a.re) / d);
}

CTVRComplex Conjugate(const CTVRComplex& z) { return CTVRComplex(z.re, -z.im); }

CTVRComplex ComplexExp(const CTVRComplex& z)
{
    const double e = std::exp(z.re);
    return CTVRComplex(e * std::cos(z.im), e * std::sin(z.im));
}

CTVRComplex ComplexSqrt(const CTVRComplex& z)
{
    const double r = std::sqrt(z.re * z.re + z.im * z.im);
    // The sign comes from z.im alone, and a negative zero does not compare below 0.0, so (-4,
    // -0.0) gives (0, 2).
    const double imaginary = std::sqrt((r - z.re) / 2.0);
    return CTVRComplex(std::sqrt((r + z.re) / 2.0), z.im < 0.0 ? -imaginary : imaginary);
}

CTVRComplex ComplexPow(double x, const CTVRComplex& z)
{
    // x^z is exp(z ln x), so x must be positive for std::log to give a finite value.
    return ComplexExp(z * CTVRComplex(std::log(x), 0.0));
}

CTVRComplex ComplexZeta(const CTVRComplex& s)
{
    CTVRComplex sum(1.0, 0.0);
    const CTVRComplex one(1.0, 0.0);
    // The sum starts with the k = 1 term, which is 1. Each later term costs one exp, cos and sin
    // inside ComplexPow, plus a division.
    for (int k = 2; k <= 19999; ++k) sum += one / ComplexPow(static_cast<double>(k), s);
    return sum;
}
