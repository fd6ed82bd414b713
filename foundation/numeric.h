// Scale and tick arithmetic that must come out the same everywhere: nice axis steps, decimal and
// engineering exponents, resolutions, rounding to decimal positions and steps. The decade scaling is done by
// repeated multiplication or division by 10, never by a logarithm: its rounding decides the values near a
// threshold, and axes and labels depend on it bit for bit.
#pragma once

#include "foundation/complex.h"
#include "foundation/ranmar.h"

#include <cstdint>

// Nice step 1, 2, 2.5, 5 or 10 times a power of ten with the sign of x; 0 for 0.
double GetNiceStep(double x);
// Nice step 1, 2, 3, 5 or 10 times a power of ten with the sign of x; 0 for 0.
double GetNiceStep1235(double x);
// Nice time step in seconds (seconds, minutes, hours, days) for a span x in seconds, with the sign of x.
double GetNiceTimeStep(double x);
// The smallest of 2, 3, 4, 5, 6, 8, 10, 12, 15, 16, 20 times a power of ten not below |x|, sign of x.
double GetNiceValueAbove(double x);
// n with 1 <= |x| / 10^n <= 10, limited to -300..300 (0 gives -300).
std::int16_t GetDecimalExponent(double x);
// |x| / 10^n for that n, in [1, 10]; 0 for 0.
double GetMantissa(double x);
// Multiple of 3 with 1 <= |x| / 10^n <= 1000, limited to -300..300; 0 for 0.
std::int16_t GetEngineeringExponent(double x);
// The exponent of whichever of a and b has the larger magnitude (b on equal magnitudes).
std::int16_t GetEngineeringExponent(double a, double b);
// The largest step of the series 1, 2, 5 times a power of ten that divides x (0 gives 1e11, non-finite 1).
double GetResolution(double x);
// x rounded half away from zero to a multiple of 10^n.
double RoundToDigit(double x, std::int16_t n);
// The greatest multiple of step * 10^n not above x. x itself when the scaled value is not finite or too
// large (2^53 or more) to be stepped; a step of 0 floors to a multiple of 10^n.
double FloorToStep(double x, std::int16_t n, std::int16_t step);
// The least multiple of step * 10^n not below x; the same limits as FloorToStep.
double CeilToStep(double x, std::int16_t n, std::int16_t step);
// The nearest multiple of step (an exact half goes to the lower one); x itself when step <= 0.
double RoundToMultiple(double x, double step);
// k of the highest power of two 2^k not above n, and *out = 2^k (when out is given); n = 0 gives -1 and 0.
std::int32_t GetPowerOfTwoBelow(std::uint32_t n, std::uint32_t* out);
// Distance in metres between two points given in degrees (equirectangular approximation).
double GetGeoDistance(double lon1, double lon2, double lat1, double lat2);
// Stretches the interval a..b by the factor c: a position x >= a moves by (min(x, b) - a) * (c - 1).
void StretchPosition(double& x, double a, double b, double c);
