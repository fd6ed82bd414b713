// The process-wide pseudo-random generator: the universal generator of Marsaglia and Zaman (RANMAR).
// Hidden variables in stored files are scrambled with draws from it, so its sequence for given seeds, and
// its default seeds below, must never change: files written by this program depend on them.
#pragma once

#include <cstdint>

// Default seed pair: used when drawing before any seeding and in place of out-of-range seeds. These are
// the seeds of the generator's published test. Files depend on them: never change them.
constexpr std::int32_t kTVRRanmarDefaultSeed1 = 1802;
constexpr std::int32_t kTVRRanmarDefaultSeed2 = 9373;
// Valid seeds are 0..kTVRRanmarMaxSeed1 and 0..kTVRRanmarMaxSeed2.
constexpr std::int32_t kTVRRanmarMaxSeed1 = 31328;
constexpr std::int32_t kTVRRanmarMaxSeed2 = 30081;

// One generator state. The program uses the single process-wide instance behind the free functions below;
// it is not guarded by a lock (all its users run on the main thread).
class CTVRRanmar {
public:
    // Seeds the generator and restarts its sequence; out-of-range seeds are replaced by the default pair.
    void Init(std::int32_t seed1, std::int32_t seed2);
    // Next value, in [0, 1). Seeds with the default pair first when not yet seeded.
    double Uniform();
    bool IsInitialised() const { return m_initialised; }

private:
    double m_u[98] = {};  // lag table, used at 1..97
    double m_c = 0.0;
    double m_cd = 0.0;
    double m_cm = 0.0;
    std::int32_t m_i97 = 0;
    std::int32_t m_j97 = 0;
    bool m_initialised = false;
};

// The process-wide generator.
CTVRRanmar& GetRandomGenerator();

void InitRandom(std::int32_t seed1, std::int32_t seed2);
double GetRandomUniform();
// a + trunc(u * (b - a + 1)) for one draw u: an integer in a..b.
std::int32_t GetRandomInt(std::int32_t a, std::int32_t b);
// a + u * (b - a) for one draw u.
double GetRandomInRange(double a, double b);
// A normal deviate (Leva's ratio-of-uniforms method).
double GetRandomNormal(double mean, double sigma);
