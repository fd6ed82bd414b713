/*
 * Checks complex arithmetic, the quotient by zero, the sign choice of the square root, exp, pow,
 * rotation, the zeta partial sum and the text form. Each part is compared against a hand-worked
 * value: exactly where every step is exact in doubles, and within a tolerance where trigonometry
 * or logarithms round.
 */
#include "foundation/complex.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

namespace {

TEST(ComplexTest, Arithmetic)
{
    const CTVRComplex a(1.0, 2.0);
    const CTVRComplex b(3.0, 4.0);
    const CTVRComplex sum = a + b;
    const CTVRComplex difference = a - b;
    const CTVRComplex product = a * b;
    // Dividing the product by b gives back a exactly here, because every intermediate value is a
    // small integer.
    const CTVRComplex quotient = product / b;
    EXPECT_EQ(sum.re, 4.0);
    EXPECT_EQ(sum.im, 6.0);
    EXPECT_EQ(difference.re, -2.0);
    EXPECT_EQ(difference.im, -2.0);
    EXPECT_EQ(product.re, -5.0);
    EXPECT_EQ(product.im, 10.0);
    EXPECT_EQ(quotient.re, 1.0);
    EXPECT_EQ(quotient.im, 2.0);

    CTVRComplex c;
    EXPECT_EQ(c.re, 0.0);
    EXPECT_EQ(c.im, 0.0);
    (c += a) -= CTVRComplex(0.5, 0.5);
    EXPECT_EQ(c.re, 0.5);
    EXPECT_EQ(c.im, 1.5);
    const CTVRComplex conjugate = Conjugate(a);
    EXPECT_EQ(conjugate.im, -2.0);
}

TEST(ComplexTest, QuotientByZeroGivesLargestFiniteDouble)
{
    const CTVRComplex q = CTVRComplex(1.0, -1.0) / CTVRComplex(0.0, 0.0);
    EXPECT_EQ(q.re, DBL_MAX);
    EXPECT_EQ(q.im, DBL_MAX);
    EXPECT_EQ(q.re, 1.7976931348623157e308);
}

TEST(ComplexTest, SqrtFlipsOnlyForNegativeImaginaryPart)
{
    struct Row {
        double re, im, expectedRe, expectedIm;
    };
    const Row rows[] = {
        {-4.0, 0.0, 0.0, 2.0}, {-4.0, -0.0, 0.0, 2.0}, {4.0, 0.0, 2.0, 0.0}, {0.0, -2.0, 1.0, -1.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.re << "," << r.im);
        const CTVRComplex root = ComplexSqrt(CTVRComplex(r.re, r.im));
        EXPECT_DOUBLE_EQ(root.re, r.expectedRe);
        EXPECT_DOUBLE_EQ(root.im, r.expectedIm);
    }
}

TEST(ComplexTest, ElementaryFunctions)
{
    const CTVRComplex e = ComplexExp(CTVRComplex(0.0, std::numbers::pi));
    EXPECT_NEAR(e.re, -1.0, 1e-15);
    EXPECT_NEAR(e.im, 0.0, 1e-15);

    const CTVRComplex p = ComplexPow(2.0, CTVRComplex(3.0, 0.0));
    EXPECT_NEAR(p.re, 8.0, 1e-13);
    // Exact zero: (3, 0) times (ln 2, 0) has a zero imaginary part, and sin(0) is 0.
    EXPECT_EQ(p.im, 0.0);

    CTVRComplex r(2.0, 0.0);
    r.Rotate(std::numbers::pi / 2.0);
    EXPECT_NEAR(r.re, 0.0, 1e-15);
    EXPECT_NEAR(r.im, 2.0, 1e-15);

    // The series is cut after 19999 terms: the tail beyond k is about 1/k.
    const CTVRComplex zeta = ComplexZeta(CTVRComplex(2.0, 0.0));
    // 1/19999.5 is the integral of 1/x^2 from 19999.5 upward, an estimate of the missing terms k
    // >= 20000 that is close enough for a 1e-9 tolerance.
    EXPECT_NEAR(zeta.re, std::numbers::pi * std::numbers::pi / 6.0 - 1.0 / 19999.5, 1e-9);
    EXPECT_NEAR(zeta.im, 0.0, 1e-12);
}

TEST(ComplexTest, Text)
{
    EXPECT_EQ(CTVRComplex(1.5, -2.0).GetText(), "1.5 + -2 i");
    // A large value takes the exponent form "1E+20", while 0.1 rounded to 16 significant digits
    // prints back as "0.1".
    EXPECT_EQ(CTVRComplex(0.1, 1e20).GetText(), "0.1 + 1E+20 i");
}

}  // namespace
