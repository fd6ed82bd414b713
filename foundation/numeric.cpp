#include "foundation/numeric.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// |x| brought into [1, 10] by repeated multiplication or division by 10 (both ends possible), and the
// number of steps. The repeated operations are deliberate: a logarithm would round differently near the
// thresholds of the nice steps.
void DecadeScale(double x, double& mantissa, std::int16_t& exponent)
{
    double a = std::fabs(x);
    std::int16_t n = 0;
    while (a < 1.0 && n > -300) {
        a *= 10.0;
        --n;
    }
    while (a > 10.0 && n < 300) {
        a /= 10.0;
        ++n;
    }
    mantissa = a;
    exponent = n;
}

double WithSignOf(double value, double x) { return x < 0.0 ? -value : value; }

// x divided by 10 n times (n > 0) or multiplied by 10 -n times (n < 0).
double ScaleDown(double x, std::int16_t n)
{
    if (n > 0) {
        for (int i = 0; i < n; ++i) x /= 10.0;
    } else {
        for (int i = 0; i < -n; ++i) x *= 10.0;
    }
    return x;
}

// The opposite of ScaleDown.
double ScaleUp(double x, std::int16_t n)
{
    if (n > 0) {
        for (int i = 0; i < n; ++i) x *= 10.0;
    } else {
        for (int i = 0; i < -n; ++i) x /= 10.0;
    }
    return x;
}

// Beyond this a step of one unit no longer changes a double reliably; the stepping loops of FloorToStep
// and CeilToStep could never end there.
constexpr double kSteppableLimit = 9007199254740992.0 - 65536.0;

enum class StepDirection { Down, Up };

// The double nearest to the decimal k * 10^n (k a whole number); false when it cannot be written.
bool DecimalOf(double k, std::int16_t n, double& decimal)
{
    // k below 2^53 and 10^|n| up to 10^22 are doubles exactly, so one product or quotient of them, rounded
    // once, is the nearest double to the decimal, as the text would read: an axis fitted to each of
    // thousands of channels asks for several, and writing and reading text took a good part of the fit.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int kExactPowers = static_cast<int>(sizeof kPowers / sizeof kPowers[0]) - 1;
    if (std::fabs(k) < 9007199254740992.0 && n >= -kExactPowers && n <= kExactPowers) {
        decimal = n >= 0 ? k * kPowers[n] : k / kPowers[-n];
        return true;
    }
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.0fe%d", k, static_cast<int>(n));
    if (length <= 0 || length >= static_cast<int>(sizeof text)) return false;
    const auto [end, error] = std::from_chars(text, text + length, decimal);
    return error == std::errc() && end == text + length;
}

double RoundToStep(double x, std::int16_t n, std::int16_t step, StepDirection direction)
{
    const double a = ScaleDown(x, n);
    if (!std::isfinite(a)) return x;
    const bool down = direction == StepDirection::Down;
    // The scaled value carries the rounding of the scaling (0.07 * 100 is 7.000000000000001, and the
    // double just below 0.07 scales to 7 exactly): on which side of the decimal position x lies is decided
    // on the decimal itself, not on the product.
    const double k = std::nearbyint(a);
    double decimal = 0.0;
    double p;
    bool onPosition = false;
    if (std::fabs(k) < kSteppableLimit && DecimalOf(k, n, decimal)) {
        onPosition = x == decimal;
        if (onPosition)
            p = k;
        else if (x < decimal)
            p = down ? k - 1.0 : k;
        else
            p = down ? k : k + 1.0;
    } else {
        const double f = std::modf(a, &p);
        if (down) {
            if (x < 0.0 && f < 0.0) p -= 1.0;
        } else {
            if (x >= 0.0 && f > 0.0) p += 1.0;
        }
    }
    if (std::fabs(p) >= kSteppableLimit) return x;
    // A step of 0 gives a NaN remainder, which ends the loop at once.
    const double unit = down ? -1.0 : 1.0;
    const double start = p;
    while (std::fabs(std::fmod(p, static_cast<double>(step))) >= 0.5) p += unit;
    // A value already on a step comes back as it is; scaling back could round it to a neighbour.
    if (onPosition && p == start) return x;
    // Scaling back by tens rounds at every factor and lands a few ulps off the decimal (-1999 / 10 / 10
    // is -19.990000000000002): the bound is the decimal p * 10^n itself.
    if (DecimalOf(p, n, decimal)) return decimal;
    return ScaleUp(p, n);
}

}  // namespace

namespace {

// A step of the form b * 10^n: the mantissa of x picks the first b whose bound lies above it.
struct MantissaStep {
    double below;
    double step;
};

template <std::size_t N>
double NiceStepOf(double x, const MantissaStep (&rows)[N])
{
    if (x == 0.0) return 0.0;
    double m;
    std::int16_t n;
    DecadeScale(x, m, n);
    double b = 10.0;
    for (const MantissaStep& row : rows) {
        if (m < row.below) {
            b = row.step;
            break;
        }
    }
    return WithSignOf(std::pow(10.0, n) * b, x);
}

}  // namespace

double GetNiceStep(double x)
{
    static constexpr MantissaStep kRows[] = {{1.414, 1.0}, {2.236, 2.0}, {3.536, 2.5}, {7.07, 5.0}};
    return NiceStepOf(x, kRows);
}

double GetNiceStep1235(double x)
{
    static constexpr MantissaStep kRows[] = {{1.414, 1.0}, {2.449, 2.0}, {3.873, 3.0}, {7.07, 5.0}};
    return NiceStepOf(x, kRows);
}

double GetNiceTimeStep(double x)
{
    struct Row {
        double below;
        double step;
    };
    // The bounds are the geometric means of neighbouring steps; there is no step between 2 and 5 minutes.
    static constexpr Row kRows[] = {
        {12.247, 10.0},     {17.321, 15.0},     {24.495, 20.0},     {42.426, 30.0},      {84.853, 60.0},
        {189.74, 120.0},    {424.26, 300.0},    {734.85, 600.0},    {1039.2, 900.0},     {1469.7, 1200.0},
        {2545.6, 1800.0},   {5091.2, 3600.0},   {8818.2, 7200.0},   {12471.0, 10800.0},  {17636.0, 14400.0},
        {24942.0, 21600.0}, {35273.0, 28800.0}, {61094.0, 43200.0}, {122188.0, 86400.0},
    };
    const double m = std::fabs(x);
    double result;
    if (m < 10.0) {
        result = GetNiceStep(m);
    } else {
        const Row* row =
            std::find_if(std::begin(kRows), std::end(kRows), [m](const Row& r) { return m < r.below; });
        result = row != std::end(kRows) ? row->step : 86400.0 * GetNiceStep1235(m / 86400.0);
    }
    return WithSignOf(result, x);
}

double GetNiceValueAbove(double x)
{
    static constexpr double kValues[] = {2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0, 12.0, 15.0, 16.0, 20.0};
    double a = std::fabs(x);
    std::int16_t n = 0;
    while (a < 2.0 && n > -300) {
        a *= 10.0;
        --n;
    }
    while (a > 20.0 && n < 300) {
        a /= 10.0;
        ++n;
    }
    // A mantissa no value reaches (NaN, infinity) takes the last one.
    double b = kValues[std::size(kValues) - 1];
    for (double value : kValues) {
        if (value >= a) {
            b = value;
            break;
        }
    }
    return WithSignOf(std::pow(10.0, n) * b, x);
}

std::int16_t GetDecimalExponent(double x)
{
    double m;
    std::int16_t n;
    DecadeScale(x, m, n);
    return n;
}

double GetMantissa(double x)
{
    double m;
    std::int16_t n;
    DecadeScale(x, m, n);
    return m;
}

std::int16_t GetEngineeringExponent(double x)
{
    if (x == 0.0) return 0;
    double a = std::fabs(x);
    std::int16_t n = 0;
    while (a < 1.0 && n > -300) {
        a *= 1000.0;
        n -= 3;
    }
    while (a > 1000.0 && n < 300) {
        a /= 1000.0;
        n += 3;
    }
    return n;
}

std::int16_t GetEngineeringExponent(double a, double b)
{
    return GetEngineeringExponent(std::fabs(a) > std::fabs(b) ? a : b);
}

double GetResolution(double x)
{
    double r = 1.0;
    double p;
    double f = std::modf(x, &p);
    while (std::fabs(f) > 1e-6) {
        r /= 10.0;
        x *= 10.0;
        f = std::modf(x, &p);
    }
    while (std::fmod(p, 10.0) == 0.0 && r < 1e10) {
        x /= 10.0;
        r *= 10.0;
        f = std::modf(x, &p);
    }
    if (std::fmod(p, 5.0) == 0.0) r *= 5.0;
    if (std::fmod(p, 2.0) == 0.0) return r * 2.0;
    return r;
}

double RoundToDigit(double x, std::int16_t n)
{
    double p;
    const double f = std::modf(ScaleDown(x, n), &p);
    if (x >= 0.0 && f >= 0.5) p += 1.0;
    if (x < 0.0 && f <= -0.5) p -= 1.0;
    return ScaleUp(p, n);
}

double FloorToStep(double x, std::int16_t n, std::int16_t step)
{
    return RoundToStep(x, n, step, StepDirection::Down);
}

double CeilToStep(double x, std::int16_t n, std::int16_t step)
{
    return RoundToStep(x, n, step, StepDirection::Up);
}

double RoundToMultiple(double x, double step)
{
    if (step <= 0.0) return x;
    const double r = std::fmod(x, step);
    const bool up = r >= 0.0 ? r > step / 2.0 : r > -step / 2.0;
    return (up ? std::ceil(x / step) : std::floor(x / step)) * step;
}

std::int32_t GetPowerOfTwoBelow(std::uint32_t n, std::uint32_t* out)
{
    std::uint32_t p = 0;
    std::int32_t k = 0;
    if (n >= 1) {
        p = 1;
        while (p != 0 && p <= n) {
            p <<= 1;
            ++k;
        }
        // p overflowed: n is 2^31 or more.
        p = p == 0 ? 0x80000000u : p >> 1;
    }
    if (out) *out = p;
    return k - 1;
}

double GetGeoDistance(double lon1, double lon2, double lat1, double lat2)
{
    constexpr double kMetresPerDegree = 111324.0;
    const double dx =
        std::cos(((lat1 + lat2) / 2.0) * std::numbers::pi / 180.0) * kMetresPerDegree * (lon2 - lon1);
    const double dy = kMetresPerDegree * (lat2 - lat1);
    return std::sqrt(dx * dx + dy * dy);
}

void StretchPosition(double& x, double a, double b, double c)
{
    if (a <= x) x = x + (std::min(x, b) - a) * (c - 1.0);
}
