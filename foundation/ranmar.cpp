/*
 * Implements the lagged-subtraction generator and the free functions over its one process-wide
 * instance. Init builds a 97-entry table and a correction term from two seeds, and each Uniform
 * call combines two table entries with that term. The integer, range and normal draws all consume
 * GetRandomUniform, so they advance one shared sequence that InitRandom restarts.
 */
#include "foundation/ranmar.h"

#include <cmath>

void CTVRRanmar::Init(std::int32_t seed1, std::int32_t seed2)
{
    // Compared as unsigned, so negative seeds count as out of range too.
    if (static_cast<std::uint32_t>(seed1) > static_cast<std::uint32_t>(kTVRRanmarMaxSeed1) ||
        static_cast<std::uint32_t>(seed2) > static_cast<std::uint32_t>(kTVRRanmarMaxSeed2)) {
        seed1 = kTVRRanmarDefaultSeed1;
        seed2 = kTVRRanmarDefaultSeed2;
    }
    // i and j fall in 2..178, k in 1..178 and l in 0..168; the maximum seeds give 178, 178, 178
    // and 168.
    std::int32_t i = (seed1 / 177) % 177 + 2;
    std::int32_t j = seed1 % 177 + 2;
    std::int32_t k = (seed2 / 169) % 178 + 1;
    std::int32_t l = seed2 % 169;
    for (int index = 1; index <= 97; ++index) {
        double s = 0.0;
        double t = 0.5;
        for (int bit = 0; bit < 24; ++bit) {
            const std::int32_t m = ((i * j) % 179) * k % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            if ((l * m) % 64 >= 32) s += t;
            t /= 2.0;
        }
        m_u[index] = s;
    }
    m_c = 362436.0 / 16777216.0;
    m_cd = 7654321.0 / 16777216.0;
    m_cm = 16777213.0 / 16777216.0;
    m_i97 = 97;
    m_j97 = 33;
    m_initialised = true;
}

double CTVRRanmar::Uniform()
{
    if (!m_initialised) Init(kTVRRanmarDefaultSeed1, kTVRRanmarDefaultSeed2);
    // m_i97 and m_j97 both count down and wrap from 1 to 97, so they stay 64 apart modulo 97.
    double uni = m_u[m_i97] - m_u[m_j97];
    if (uni <= 0.0) uni += 1.0;
    m_u[m_i97] = uni;
    if (--m_i97 == 0) m_i97 = 97;
    if (--m_j97 == 0) m_j97 = 97;
    m_c -= m_cd;
    if (m_c < 0.0) m_c += m_cm;
    uni -= m_c;
    if (uni < 0.0) uni += 1.0;
    return uni;
}

CTVRRanmar& GetRandomGenerator()
{
    static CTVRRanmar generator;
    return generator;
}

void InitRandom(std::int32_t seed1, std::int32_t seed2) { GetRandomGenerator().Init(seed1, seed2); }

double GetRandomUniform() { return GetRandomGenerator().Uniform(); }

std::int32_t GetRandomInt(std::int32_t a, std::int32_t b)
{
    // The span in double, so that a full int32 range cannot overflow; the same value wherever an int
    // would not have overflowed.
    const double span = static_cast<double>(b) - static_cast<double>(a) + 1.0;
    // u is below 1, so the truncated product lies in 0..span-1: for -3..252, span 256 and u = 0.5
    // give -3 + 128 = 125.
    const double u = GetRandomUniform();
    return static_cast<std::int32_t>(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(u * span));
}

double GetRandomInRange(double a, double b) { return a + GetRandomUniform() * (b - a); }

double GetRandomNormal(double mean, double sigma)
{
    double u;
    double v;
    for (;;) {
        u = GetRandomUniform();
        v = GetRandomUniform();
        // A zero draw would break log(u) and v / u; with 1 and 1, q comes out near 0.43, above the
        // reject bound, so the loop draws again.
        if (u <= 0.0 || v <= 0.0) {
            u = 1.0;
            v = 1.0;
        }
        v = 1.7156 * (v - 0.5);
        const double x = u - 0.449871;
        const double y = std::fabs(v) + 0.386595;
        const double q = x * x + y * (0.196 * y - 0.25472 * x);
        if (q < 0.27597) break;
        if (q > 0.27846) continue;
        if (v * v > -4.0 * u * u * std::log(u)) continue;
        break;
    }
    return mean + sigma * v / u;
}
