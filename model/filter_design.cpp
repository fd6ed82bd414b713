#include "model/filter_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Bessel prototype poles for orders 1 to 10, normalised to -3 dB at 1 rad/s: the poles with a
// non-negative imaginary part, order n from index n * n / 4, the real pole (odd n) first, then by
// rising imaginary part.
constexpr double kBesselPoles[30][2] = {
    {-1.0, 0.0},
    {-1.10160133059216, 0.636009824757034},
    {-1.32267579991044, 0.0},
    {-1.04740916100893, 0.999264436280637},
    {-1.37006783055144, 0.410249717493752},
    {-0.995208764350272, 1.25710573945467},
    {-1.50231627144748, 0.0},
    {-1.38087732586044, 0.717909587626768},
    {-0.957676548562681, 1.47112432073039},
    {-1.57149040361603, 0.320896374222623},
    {-1.38185809759656, 0.97147189071157},
    {-0.930656522946858, 1.66186326894259},
    {-1.68436817927319, 0.0},
    {-1.61203876622613, 0.589244506931474},
    {-1.37890321679548, 1.19156677780066},
    {-0.909867780623473, 1.8364513530364},
    {-1.75740840040165, 0.272867575102233},
    {-1.63693941812689, 0.8227956251397},
    {-1.37384121763738, 1.38835657587756},
    {-0.892869718847137, 1.99832584364131},
    {-1.85660050122801, 0.0},
    {-1.8071705349621, 0.512383730574905},
    {-1.65239648457884, 1.03138956698441},
    {-1.36758830979291, 1.56773371223727},
    {-0.878399276160955, 2.14980052431333},
    {-1.92761969137228, 0.241623470971533},
    {-1.84219624452483, 0.727257597757477},
    {-1.66181024136215, 1.22110021857916},
    {-1.36069227838454, 1.73350574266148},
    {-0.865756901708374, 2.29260483098247},
};

CTVRComplex Scale(const CTVRComplex& z, double f) { return CTVRComplex(z.re * f, z.im * f); }
double Magnitude(const CTVRComplex& z) { return std::hypot(z.re, z.im); }

bool IsReal(const CTVRComplex& r) { return std::fabs(r.im) <= 1e-10 * (1.0 + Magnitude(r)); }

// Pairs the poles for the sections: each complex pole with the remaining pole nearest to its conjugate;
// real poles with the remaining real pole farthest from them (the two real poles a band pass makes of a
// real prototype pole lie near either band edge, and go together with one zero at +1 and one at -1). A
// real pole left over comes last, alone. order[] receives the pole indexes pair by pair.
void PairPoles(const CTVRComplex* roots, std::int32_t n, std::int32_t* order)
{
    bool used[CTVRFilterDesign::kMaxPoles] = {};
    std::int32_t k = 0;
    std::int32_t single = -1;
    for (std::int32_t i = 0; i < n; ++i) {
        if (used[i]) continue;
        used[i] = true;
        std::int32_t best = -1;
        double bestScore = 0.0;
        for (std::int32_t j = 0; j < n; ++j) {
            if (used[j] || IsReal(roots[i]) != IsReal(roots[j])) continue;
            const double score = IsReal(roots[i]) ? -std::fabs(roots[j].re - roots[i].re)
                                                  : Magnitude(roots[j] - Conjugate(roots[i]));
            if (best < 0 || score < bestScore) {
                best = j;
                bestScore = score;
            }
        }
        if (best < 0) {
            single = i;
            continue;
        }
        used[best] = true;
        order[k++] = i;
        order[k++] = best;
    }
    if (single >= 0) order[k] = single;
}

// Gives each pair of poles (poleOrder, as PairPoles leaves it) the zeros nearest to them, the pairs
// nearest the unit circle choosing first: a section whose zeros lie far from its poles has a gain that
// swings over decades between the frequencies, and what its rounding adds there the later sections carry
// out of all proportion (a band pass of 0.002 to 0.49 of the sample rate wants its poles near DC with the
// zeros at DC, and those near half the sample rate with the zeros there). A complex zero brings its
// conjugate; a real zero is joined by the remaining real zero nearest the pair's second pole.
void AssignZeros(const CTVRComplex* poles, const std::int32_t* poleOrder, std::int32_t poleCount,
                 const CTVRComplex* zeros, std::int32_t zeroCount, std::int32_t* zeroOrder)
{
    const std::int32_t pairs = poleCount / 2;
    std::int32_t byCloseness[CTVRFilterDesign::kMaxSections];
    for (std::int32_t k = 0; k < pairs; ++k) byCloseness[k] = k;
    const auto gap = [&](std::int32_t k) { return std::fabs(1.0 - Magnitude(poles[poleOrder[2 * k]])); };
    std::stable_sort(byCloseness, byCloseness + pairs,
                     [&](std::int32_t a, std::int32_t b) { return gap(a) < gap(b); });
    bool used[CTVRFilterDesign::kMaxPoles] = {};
    const auto nearest = [&](const CTVRComplex& to, bool realOnly) {
        std::int32_t best = -1;
        double bestDistance = 0.0;
        for (std::int32_t j = 0; j < zeroCount; ++j) {
            if (used[j] || (realOnly && !IsReal(zeros[j]))) continue;
            const double distance = Magnitude(zeros[j] - to);
            if (best < 0 || distance < bestDistance) {
                best = j;
                bestDistance = distance;
            }
        }
        return best;
    };
    for (std::int32_t i = 0; i < pairs; ++i) {
        const std::int32_t k = byCloseness[i];
        const CTVRComplex& p = poles[poleOrder[2 * k]];
        const CTVRComplex& q = poles[poleOrder[2 * k + 1]];
        std::int32_t first = nearest(p, false);
        if (first < 0) first = 0;
        used[first] = true;
        std::int32_t second =
            IsReal(zeros[first]) ? nearest(q, true) : nearest(Conjugate(zeros[first]), false);
        if (second < 0) second = nearest(q, false);
        if (second < 0) second = first;
        used[second] = true;
        zeroOrder[2 * k] = first;
        zeroOrder[2 * k + 1] = second;
    }
    if (poleCount % 2 != 0) {
        std::int32_t last = nearest(poles[poleOrder[poleCount - 1]], false);
        zeroOrder[poleCount - 1] = last < 0 ? 0 : last;
    }
}

// The response at z = e^(j 2 pi alpha) of the recursion y = sum xc[j] x[j] + sum yc[j] y[j] of order n, with
// the stored coefficients: in long double, so that it shows what the coefficients do, not the rounding of the
// sum.
std::complex<long double> RecursionResponse(const double* xc, const double* yc, std::int32_t n,
                                            long double alpha)
{
    const std::complex<long double> z = std::polar(1.0L, 2.0L * std::numbers::pi_v<long double> * alpha);
    std::complex<long double> num = 0.0L;
    std::complex<long double> den = 0.0L;
    for (std::int32_t i = n; i >= 0; --i) {
        num = num * z + static_cast<long double>(xc[i]);
        den = den * z + (i == n ? 1.0L : -static_cast<long double>(yc[i]));
    }
    return num / den;
}

// The numerator and the denominator of that recursion at z.
std::complex<long double> RecursionNumerator(const double* xc, std::int32_t n,
                                             const std::complex<long double>& z)
{
    std::complex<long double> num = 0.0L;
    for (std::int32_t i = n; i >= 0; --i) num = num * z + static_cast<long double>(xc[i]);
    return num;
}
std::complex<long double> RecursionDenominator(const double* yc, std::int32_t n,
                                               const std::complex<long double>& z)
{
    std::complex<long double> den = 0.0L;
    for (std::int32_t i = n; i >= 0; --i) den = den * z + (i == n ? 1.0L : -static_cast<long double>(yc[i]));
    return den;
}

std::complex<long double> CascadeResponse(const CTVRFilterDesign& d, long double alpha)
{
    std::complex<long double> h = 1.0L;
    const std::int32_t seconds = d.GetSecondOrderSections();
    const std::int32_t total = seconds + (d.HasFirstOrderSection() ? 1 : 0);
    for (std::int32_t k = 0; k < total; ++k)
        h *= RecursionResponse(d.m_sectionXCoeffs + 3 * k, d.m_sectionYCoeffs + 3 * k, k < seconds ? 2 : 1,
                               alpha);
    return h;
}

// Whether the direct-form polynomials of `direct` still describe the filter: at high orders with poles
// close together they lose their digits (a band pass of order 10 can show 1.55 where the filter has 1.07).
// The cascade of the same request is the reference. The departures peak next to the poles, so the test
// frequencies are the poles' angles, the band edges and a grid up to half the sample rate.
bool DirectFormHolds(const CTVRFilterDesign& direct, const CTVRFilterDesign& cascade)
{
    constexpr int kGrid = 256;
    // A departure of a thousandth of the pass band's unit gain is far beyond rounding and far below
    // what a user could accept as the filter asked for.
    constexpr long double kTolerance = 1e-3L;
    const auto holds = [&](long double alpha) {
        const std::complex<long double> a =
            RecursionResponse(direct.m_xCoeffs, direct.m_yCoeffs, direct.m_zPoleCount, alpha);
        const std::complex<long double> b = CascadeResponse(cascade, alpha);
        return std::isfinite(std::abs(a)) && std::abs(a - b) <= kTolerance * std::max(1.0L, std::abs(b));
    };
    if (!holds(direct.m_alpha1) || !holds(direct.m_alpha2)) return false;
    for (std::int32_t i = 0; i < direct.m_zPoleCount; ++i) {
        const CTVRComplex& pole = direct.m_zPoles[i];
        const long double angle =
            std::atan2(static_cast<long double>(pole.im), static_cast<long double>(pole.re));
        if (!holds(std::fabs(angle) / (2.0L * std::numbers::pi_v<long double>))) return false;
    }
    for (int i = 0; i <= kGrid; ++i)
        if (!holds(0.5L * i / kGrid)) return false;
    return true;
}

// Whether the recursion y = ... + sum over j < n of yc[j] y[j] dies away, as its coefficients stand: the
// poles of the design lie inside the unit circle, but at cut-offs within a hair of 0 or of half the sample
// rate they lie so close to it that the rounded coefficients put some on it or beyond, and the filter
// then rings for ever or grows until it overflows. The denominator z^n - yc[n-1] z^(n-1) - ... - yc[0] is
// stepped down to degree 0 (Schur-Cohn): each step's reflection coefficient must lie strictly within
// (-1, 1). In long double, so that the test judges the coefficients, not its own rounding.
bool RecursionDiesAway(const double* yc, std::int32_t n)
{
    long double p[CTVRFilterDesign::kMaxPoles + 1];  // p[i] weighs z^(n - i); p[0] = 1
    p[0] = 1.0L;
    for (std::int32_t i = 1; i <= n; ++i) p[i] = -static_cast<long double>(yc[n - i]);
    for (std::int32_t m = n; m >= 1; --m) {
        const long double k = p[m];
        if (!(std::fabs(k) < 1.0L)) return false;
        const long double scale = 1.0L - k * k;
        long double next[CTVRFilterDesign::kMaxPoles + 1];
        for (std::int32_t i = 0; i < m; ++i) next[i] = (p[i] - k * p[m - i]) / scale;
        for (std::int32_t i = 0; i < m; ++i) p[i] = next[i];
        if (!std::isfinite(p[0]) || p[0] <= 0.0L) return false;
        for (std::int32_t i = m - 1; i >= 0; --i) p[i] /= p[0];
    }
    return true;
}

bool RecursionsDieAway(const CTVRFilterDesign& d)
{
    if (!d.m_sections)
        return RecursionDiesAway(d.m_yCoeffs, std::clamp<std::int32_t>(d.m_zPoleCount, 0, d.kMaxPoles));
    const std::int32_t seconds = std::min(d.GetSecondOrderSections(), d.kMaxSections);
    for (std::int32_t k = 0; k < seconds; ++k)
        if (!RecursionDiesAway(d.m_sectionYCoeffs + 3 * k, 2)) return false;
    if (d.HasFirstOrderSection() && seconds < d.kMaxSections)
        return RecursionDiesAway(d.m_sectionYCoeffs + 3 * seconds, 1);
    return true;
}

// How far the cascade's own rounding can carry its output from the exact one, as a fraction of the
// input's largest value. Each section rounds its sum to about an ulp of its largest term; that error goes
// round the section's feedback (1 / its denominator) and then through every section after it. So its
// share is the terms' level - the input's and the output's largest over frequencies, through the
// sections before it, times the coefficients - times the largest gain from that section to the output.
// In long double, on frequencies up to half the sample rate, at DC, and at and about every pole's angle
// at the scale of its distance from the unit circle, where those gains peak.
long double RoundingGain(const CTVRFilterDesign& d)
{
    const std::int32_t seconds = std::min(d.GetSecondOrderSections(), d.kMaxSections);
    const std::int32_t total = std::min(seconds + (d.HasFirstOrderSection() ? 1 : 0), d.kMaxSections);
    if (total == 0) return 0.0L;
    constexpr std::int32_t kLinear = 128;
    constexpr long double kSpread[] = {0.0L, 0.5L, -0.5L, 1.0L, -1.0L, 2.0L, -2.0L};
    constexpr std::int32_t kSpreads = static_cast<std::int32_t>(std::size(kSpread));
    constexpr std::int32_t kMaxGrid = kLinear + 2 + CTVRFilterDesign::kMaxPoles * kSpreads;
    constexpr long double kTwoPi = 2.0L * std::numbers::pi_v<long double>;
    long double grid[kMaxGrid];
    std::int32_t points = 0;
    grid[points++] = 0.0L;
    grid[points++] = 0.5L;
    for (std::int32_t i = 0; i < kLinear; ++i) grid[points++] = 0.5L * (i + 0.5L) / kLinear;
    const std::int32_t poles = std::clamp<std::int32_t>(d.m_zPoleCount, 0, d.kMaxPoles);
    for (std::int32_t i = 0; i < poles; ++i) {
        const std::complex<long double> p(d.m_zPoles[i].re, d.m_zPoles[i].im);
        const long double angle = std::fabs(std::arg(p)) / kTwoPi;
        const long double distance = std::fabs(1.0L - std::abs(p)) / kTwoPi;
        for (const long double s : kSpread) grid[points++] = std::clamp(angle + s * distance, 0.0L, 0.5L);
    }
    // Per frequency, the gain of the sections so far (the level before the section at hand).
    long double before[kMaxGrid];
    for (std::int32_t i = 0; i < points; ++i) before[i] = 1.0L;
    // Some 260 kB: on the heap, as designs may run on threads with small stacks.
    std::vector<long double> gains(static_cast<std::size_t>(total) * kMaxGrid);
    std::vector<long double> feedbacks(gains.size());
    const auto gain = [&](std::int32_t k) { return gains.data() + static_cast<std::size_t>(k) * kMaxGrid; };
    const auto feedback = [&](std::int32_t k) {
        return feedbacks.data() + static_cast<std::size_t>(k) * kMaxGrid;
    };
    for (std::int32_t k = 0; k < total; ++k) {
        const std::int32_t width = k < seconds ? 2 : 1;
        for (std::int32_t i = 0; i < points; ++i) {
            const std::complex<long double> z = std::polar(1.0L, kTwoPi * grid[i]);
            const std::complex<long double> den = RecursionDenominator(d.m_sectionYCoeffs + 3 * k, width, z);
            gain(k)[i] = std::abs(RecursionNumerator(d.m_sectionXCoeffs + 3 * k, width, z)) / std::abs(den);
            feedback(k)[i] = 1.0L / std::abs(den);
        }
    }
    long double sum = 0.0L;
    for (std::int32_t k = 0; k < total; ++k) {
        const std::int32_t width = k < seconds ? 2 : 1;
        long double inLevel = 0.0L;
        long double outLevel = 0.0L;
        long double toOutput = 0.0L;
        for (std::int32_t i = 0; i < points; ++i) {
            inLevel = std::max(inLevel, before[i]);
            before[i] *= gain(k)[i];
            outLevel = std::max(outLevel, before[i]);
            long double after = feedback(k)[i];
            for (std::int32_t j = k + 1; j < total; ++j) after *= gain(j)[i];
            toOutput = std::max(toOutput, after);
        }
        long double xWeight = 0.0L;
        long double yWeight = 0.0L;
        for (std::int32_t i = 0; i <= width; ++i) xWeight += std::fabs(d.m_sectionXCoeffs[3 * k + i]);
        for (std::int32_t i = 0; i < width; ++i) yWeight += std::fabs(d.m_sectionYCoeffs[3 * k + i]);
        sum += (xWeight * inLevel + yWeight * outLevel) * toOutput;
    }
    return sum * DBL_EPSILON;
}
}  // namespace

CTVRComplex EvaluatePolynomial(const CTVRComplex* c, std::int32_t n, const CTVRComplex& z)
{
    CTVRComplex v = c[n];
    for (std::int32_t i = n - 1; i >= 0; --i) v = v * z + c[i];
    return v;
}

CTVRFilterDesign::CTVRFilterDesign() { InitBesselTable(); }

void CTVRFilterDesign::InitBesselTable()
{
    for (int i = 0; i < 30; ++i) m_besselTable[i] = CTVRComplex(kBesselPoles[i][0], kBesselPoles[i][1]);
}

bool CTVRFilterDesign::Design(const CTVRFilterParams& p, double sampleInterval)
{
    return Design(p.m_passKind, p.m_f1, p.m_f2, sampleInterval, p.m_designKind, p.m_order, p.m_ripple,
                  p.m_sections != 0);
}

bool CTVRFilterDesign::Design(std::int32_t passKind, double f1, double f2, double sampleInterval,
                              std::int32_t designKind, std::int32_t order, double ripple, bool sections)
{
    if (order < 1 || order > kMaxOrder) return false;
    if (designKind == CTVRFilterParams::kBessel && order > kMaxBesselOrder) return false;
    if (passKind < CTVRFilterParams::kLowPass || passKind > CTVRFilterParams::kBandStop) return false;
    // Unchecked edges give nonsense silently: tan(pi alpha) is infinite at half the sample rate and
    // negative beyond it.
    if (!(sampleInterval > 0.0) || !std::isfinite(sampleInterval)) return false;
    const bool band = passKind >= CTVRFilterParams::kBandPass;
    const double alpha1 = f1 * sampleInterval;
    const double alpha2 = f2 * sampleInterval;
    if (!(f1 > 0.0) || !(alpha1 < 0.5)) return false;
    if (band && (!(f2 > f1) || !(alpha2 < 0.5))) return false;

    // The work happens on a copy so that a failed design leaves this object as it was.
    CTVRFilterDesign work = *this;
    work.m_passKind = passKind;
    work.m_designKind = designKind;
    work.m_f1 = f1;
    work.m_f2 = f2;
    work.m_order = order;
    work.m_ripple = ripple;
    work.m_alpha1 = alpha1;
    work.m_alpha2 = alpha2;
    work.m_sections = sections;
    if (!(sections ? work.DesignSections() : work.DesignDirect())) return false;
    if (!sections) {
        // A direct form that no longer has the response of its sections is refused, not reported as
        // designed; when the cascade itself cannot be built there is nothing to compare with.
        CTVRFilterDesign cascade = work;
        if (cascade.DesignSections() && !DirectFormHolds(work, cascade)) return false;
    }
    if (!RecursionsDieAway(work)) return false;
    // A cascade whose own rounding could carry its output as far as the input's size from the exact one
    // has no output worth the name: band stops from 1e-7 to 1e-5 of the sample rate at orders of 14 and
    // more turned noise of +-1000 into values of 1e5 to 1e9. Every request from 0.002 to 0.49 of the
    // sample rate stays below a millionth of that.
    if (sections && !(RoundingGain(work) < 1.0L)) return false;
    *this = work;
    m_restart = 1;
    return true;
}

bool CTVRFilterDesign::DesignDirect()
{
    if (!ComputePrototype()) return false;
    Transform();
    MapToZPlane();
    return ExpandDirect();
}

bool CTVRFilterDesign::DesignSections()
{
    if (!ComputePrototype()) return false;
    Transform();
    MapToZPlane();
    return ExpandSections();
}

void CTVRFilterDesign::ChoosePole(const CTVRComplex& pole)
{
    if (pole.re < 0.0 && m_sPoleCount < kMaxPoles) m_sPoles[m_sPoleCount++] = pole;
}

bool CTVRFilterDesign::ComputePrototype()
{
    m_sPoleCount = 0;
    const std::int32_t n = m_order;
    if (m_designKind == CTVRFilterParams::kBessel) {
        std::int32_t p = n * n / 4;
        if (n % 2 != 0) ChoosePole(m_besselTable[p++]);
        for (std::int32_t i = 0; i < n / 2; ++i) {
            ChoosePole(m_besselTable[p + i]);
            ChoosePole(Conjugate(m_besselTable[p + i]));
        }
        return true;
    }
    if (m_designKind != CTVRFilterParams::kButterworth && m_designKind != CTVRFilterParams::kChebyshev)
        return true;
    for (std::int32_t i = 0; i < 2 * n; ++i) {
        const double theta = n % 2 != 0 ? i * kPi / n : (i + 0.5) * kPi / n;
        ChoosePole(CTVRComplex(std::cos(theta), std::sin(theta)));
    }
    if (m_designKind == CTVRFilterParams::kButterworth) return true;

    if (!(m_ripple < 0.0)) return false;
    const double eps = std::sqrt(std::pow(10.0, -m_ripple / 10.0) - 1.0);
    const double inv = 1.0 / eps;
    // Below -10 log10(2) dB, 1 / eps < 1 and the shape factor has no real value (acosh of less than 1).
    if (!(inv >= 1.0) || !std::isfinite(inv)) return false;
    const double y = std::log(std::sqrt(inv * inv + 1.0) + inv) / n;
    if (!(y > 0.0)) return false;
    const double v = std::cosh(std::log(inv + std::sqrt(inv * inv - 1.0)) / n);
    for (std::int32_t i = 0; i < m_sPoleCount; ++i)
        m_sPoles[i] = CTVRComplex(m_sPoles[i].re * std::sinh(y) / v, m_sPoles[i].im * std::cosh(y) / v);
    return true;
}

void CTVRFilterDesign::Transform()
{
    if (m_passKind == CTVRFilterParams::kLowPass || m_passKind == CTVRFilterParams::kHighPass)
        m_alpha2 = m_alpha1;
    m_warpedAlpha1 = std::tan(kPi * m_alpha1) / kPi;
    m_warpedAlpha2 = std::tan(kPi * m_alpha2) / kPi;
    const double w1 = 2.0 * kPi * m_warpedAlpha1;
    const double w2 = 2.0 * kPi * m_warpedAlpha2;
    const std::int32_t n = m_sPoleCount;
    switch (m_passKind) {
        case CTVRFilterParams::kLowPass:
            for (std::int32_t i = 0; i < n; ++i) m_sPoles[i] = Scale(m_sPoles[i], w1);
            m_sZeroCount = 0;
            break;
        case CTVRFilterParams::kHighPass:
            for (std::int32_t i = 0; i < n; ++i) m_sPoles[i] = CTVRComplex(w1, 0.0) / m_sPoles[i];
            for (std::int32_t i = 0; i < n; ++i) m_sZeros[i] = CTVRComplex();
            m_sZeroCount = static_cast<std::int16_t>(n);
            break;
        default: {
            const bool pass = m_passKind == CTVRFilterParams::kBandPass;
            const double w0 = std::sqrt(w1 * w2);
            const double bw = w2 - w1;
            for (std::int32_t i = 0; i < n; ++i) {
                const CTVRComplex h =
                    pass ? Scale(m_sPoles[i], 0.5 * bw) : CTVRComplex(0.5 * bw, 0.0) / m_sPoles[i];
                const CTVRComplex q = CTVRComplex(w0, 0.0) / h;
                const CTVRComplex t = ComplexSqrt(CTVRComplex(1.0, 0.0) - q * q);
                m_sPoles[i] = h * (CTVRComplex(1.0, 0.0) + t);
                m_sPoles[n + i] = h * (CTVRComplex(1.0, 0.0) - t);
            }
            if (pass) {
                for (std::int32_t i = 0; i < n; ++i) m_sZeros[i] = CTVRComplex();
                m_sZeroCount = static_cast<std::int16_t>(n);
            } else {
                for (std::int32_t i = 0; i < n; ++i) {
                    m_sZeros[i] = CTVRComplex(0.0, w0);
                    m_sZeros[n + i] = CTVRComplex(0.0, -w0);
                }
                m_sZeroCount = static_cast<std::int16_t>(2 * n);
            }
            m_sPoleCount = static_cast<std::int16_t>(2 * n);
            break;
        }
    }
}

void CTVRFilterDesign::MapToZPlane()
{
    const CTVRComplex two(2.0, 0.0);
    m_zPoleCount = m_sPoleCount;
    m_zZeroCount = m_sZeroCount;
    for (std::int32_t i = 0; i < m_sPoleCount; ++i) m_zPoles[i] = (two + m_sPoles[i]) / (two - m_sPoles[i]);
    for (std::int32_t i = 0; i < m_sZeroCount; ++i) m_zZeros[i] = (two + m_sZeros[i]) / (two - m_sZeros[i]);
    while (m_zZeroCount < m_zPoleCount) m_zZeros[m_zZeroCount++] = CTVRComplex(-1.0, 0.0);
}

void CTVRFilterDesign::MultiplyIn(const CTVRComplex& root, CTVRComplex* c, std::int32_t top) const
{
    const CTVRComplex minus(-root.re, -root.im);
    for (std::int32_t i = top; i >= 1; --i) c[i] = minus * c[i] + c[i - 1];
    c[0] = minus * c[0];
}

bool CTVRFilterDesign::Expand(const CTVRComplex* roots, std::int32_t n, CTVRComplex* coeffs) const
{
    coeffs[0] = CTVRComplex(1.0, 0.0);
    for (std::int32_t i = 1; i <= n; ++i) coeffs[i] = CTVRComplex();
    for (std::int32_t i = 0; i < n; ++i) MultiplyIn(roots[i], coeffs, n);
    for (std::int32_t i = 0; i <= n; ++i)
        if (!(std::fabs(coeffs[i].im) <= 1e-10)) return false;
    return true;
}

CTVRComplex CTVRFilterDesign::Evaluate(const CTVRComplex* b, std::int32_t nb, const CTVRComplex* a,
                                       std::int32_t na, const CTVRComplex& z) const
{
    return EvaluatePolynomial(b, nb, z) / EvaluatePolynomial(a, na, z);
}

double CTVRFilterDesign::ReferenceGain(const CTVRComplex* b, std::int32_t nb, const CTVRComplex* a,
                                       std::int32_t na, CTVRComplex& dc, CTVRComplex& centre,
                                       CTVRComplex& hf) const
{
    const double theta = kPi * (m_alpha1 + m_alpha2);
    dc = Evaluate(b, nb, a, na, CTVRComplex(1.0, 0.0));
    centre = Evaluate(b, nb, a, na, CTVRComplex(std::cos(theta), std::sin(theta)));
    hf = Evaluate(b, nb, a, na, CTVRComplex(-1.0, 0.0));
    switch (m_passKind) {
        case CTVRFilterParams::kLowPass:
            return Magnitude(dc);
        case CTVRFilterParams::kHighPass:
            return Magnitude(hf);
        case CTVRFilterParams::kBandPass:
            return Magnitude(centre);
        default:
            return Magnitude(ComplexSqrt(dc * hf));
    }
}

bool CTVRFilterDesign::ExpandDirect()
{
    CTVRComplex b[kMaxPoles + 1];
    CTVRComplex a[kMaxPoles + 1];
    const std::int32_t n = m_zPoleCount;
    if (!Expand(m_zZeros, m_zZeroCount, b) || !Expand(m_zPoles, n, a)) return false;
    const double g = ReferenceGain(b, m_zZeroCount, a, n, m_dcGain, m_centreGain, m_hfGain);
    // A gain of 0 or an infinite one would give infinite or NaN coefficients.
    if (!(g > 0.0) || !std::isfinite(g)) return false;
    for (std::int32_t i = 0; i <= n; ++i) {
        m_xCoeffs[i] = b[i].re / a[n].re / g;
        m_yCoeffs[i] = -(a[i].re / a[n].re);
        if (!std::isfinite(m_xCoeffs[i]) || !std::isfinite(m_yCoeffs[i])) return false;
    }
    return true;
}

bool CTVRFilterDesign::ExpandSections()
{
    const std::int32_t n = m_zPoleCount;
    std::int32_t poleOrder[kMaxPoles];
    std::int32_t zeroOrder[kMaxPoles];
    PairPoles(m_zPoles, n, poleOrder);
    AssignZeros(m_zPoles, poleOrder, n, m_zZeros, m_zZeroCount, zeroOrder);
    CTVRComplex dcTotal(1.0, 0.0), centreTotal(1.0, 0.0), hfTotal(1.0, 0.0);
    const std::int32_t sectionCount = (n + 1) / 2;
    const std::int32_t seconds = n / 2;
    double xs[3 * kMaxSections] = {};
    double ys[3 * kMaxSections] = {};
    for (std::int32_t k = 0; k < sectionCount; ++k) {
        const std::int32_t width = (2 * k + 1 < n) ? 2 : 1;
        CTVRComplex poles[2], zeros[2], a[3], b[3];
        for (std::int32_t i = 0; i < width; ++i) {
            poles[i] = m_zPoles[poleOrder[2 * k + i]];
            zeros[i] = m_zZeros[zeroOrder[2 * k + i]];
        }
        if (!Expand(zeros, width, b) || !Expand(poles, width, a)) return false;
        CTVRComplex dc, centre, hf;
        double g = ReferenceGain(b, width, a, width, dc, centre, hf);
        // A band-stop section is normalised at DC, not between DC and half the sample rate: each then
        // passes a constant as it is, so a constant channel passes the whole cascade exactly, and the
        // cascade's gain at half the sample rate is the product of the sections' there, 1 as designed.
        if (m_passKind == CTVRFilterParams::kBandStop) g = Magnitude(dc);
        if (!(g > 0.0) || !std::isfinite(g)) return false;
        dcTotal = dcTotal * dc;
        centreTotal = centreTotal * centre;
        hfTotal = hfTotal * hf;
        double* x = xs + 3 * k;
        double* y = ys + 3 * k;
        for (std::int32_t i = 0; i <= width; ++i) x[i] = b[i].re / a[width].re / g;
        for (std::int32_t i = 0; i < width; ++i) y[i] = -(a[i].re / a[width].re);
        y[width] = -1.0;
        for (std::int32_t i = 0; i <= width; ++i)
            if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
    }

    // The order of the second-order sections (a first-order one stays last). What a section rounds is
    // added to its output and goes round its own feedback (1 / its denominator) and then through every
    // section after it; near a narrow band's edges the feedback alone lifts it by 10^4 or more, and
    // whether the sections after it take that back decides how much of it reaches the output (a narrow
    // band stop at 0.002 of the sample rate kept 3e-9 of noise of +-1000 in one order and 3e-10 in
    // another). The order is built from the back: each place goes to the section whose rounding the
    // sections already placed after it carry out least, at its worst over frequencies up to half the
    // sample rate and at the poles' own, and between two of about the same, to the one that leaves the
    // signal before it the smaller: the signal's level is what the rounding is a fraction of (a band
    // stop of 0.002 to 0.49 of the sample rate must not first cut the upper pass band by 10^30 and then
    // lift it back).
    std::int32_t chosen[kMaxSections];
    for (std::int32_t k = 0; k < sectionCount; ++k) chosen[k] = k;
    if (seconds > 1) {
        constexpr std::int32_t kLinear = 64;
        constexpr std::int32_t kLogarithmic = 48;
        constexpr std::int32_t kMaxGrid = kLinear + kLogarithmic + kMaxPoles + 2;
        long double grid[kMaxGrid];
        std::int32_t points = 0;
        for (std::int32_t i = 0; i < kLinear; ++i) grid[points++] = 0.5L * (i + 0.5L) / kLinear;
        for (std::int32_t i = 0; i < kLogarithmic; ++i)
            grid[points++] = 1e-5L * std::pow(1e3L, static_cast<long double>(i) / (kLogarithmic - 1));
        const auto clampAlpha = [](long double a) { return std::clamp(a, 1e-6L, 0.5L - 1e-6L); };
        for (std::int32_t i = 0; i < n; ++i)
            grid[points++] = clampAlpha(std::fabs(std::atan2(static_cast<long double>(m_zPoles[i].im),
                                                             static_cast<long double>(m_zPoles[i].re))) /
                                        (2.0L * std::numbers::pi_v<long double>));
        grid[points++] = clampAlpha(m_alpha1);
        grid[points++] = clampAlpha(m_alpha2);
        // Logarithms of the sections' gains and of their feedbacks' gains, bounded below so that a zero
        // on the grid stays a number.
        double logGain[kMaxSections][kMaxGrid];
        double logFeedback[kMaxSections][kMaxGrid];
        double total[kMaxGrid] = {};
        for (std::int32_t k = 0; k < sectionCount; ++k) {
            const std::int32_t width = k < seconds ? 2 : 1;
            for (std::int32_t i = 0; i < points; ++i) {
                const std::complex<long double> z =
                    std::polar(1.0L, 2.0L * std::numbers::pi_v<long double> * grid[i]);
                const std::complex<long double> den = RecursionDenominator(ys + 3 * k, width, z);
                const long double m = std::abs(RecursionNumerator(xs + 3 * k, width, z) / den);
                logGain[k][i] = static_cast<double>(std::log(std::max(m, 1e-300L)));
                logFeedback[k][i] = static_cast<double>(-std::log(std::max(std::abs(den), 1e-300L)));
                total[i] += logGain[k][i];
            }
        }
        // What comes after the places filled so far: at first the first-order section, if any.
        double after[kMaxGrid] = {};
        if (sectionCount > seconds)
            for (std::int32_t i = 0; i < points; ++i) after[i] = logGain[seconds][i];
        bool placed[kMaxSections] = {};
        // In a design without gain at DC, the sections with a zero there go first: their numerators sum
        // to exactly 0, so a constant dies in the first section, while a section without that zero
        // holds it at a gain of its own, and the rounding about that level reaches the output (1e-9 of
        // a constant 5 behind a narrow band pass at 0.002 of the sample rate).
        const auto zeroAtDc = [&](std::int32_t k) {
            return !tvr::filter::StartsAtLevel(*this) && xs[3 * k] + xs[3 * k + 1] + xs[3 * k + 2] == 0.0;
        };
        // Rounding costs within a factor of 2 count as the same.
        constexpr double kSame = 0.7;
        for (std::int32_t place = seconds - 1; place >= 0; --place) {
            bool otherLeft = false;
            for (std::int32_t k = 0; k < seconds; ++k) otherLeft = otherLeft || (!placed[k] && !zeroAtDc(k));
            std::int32_t best = -1;
            double bestNoise = 0.0;
            double bestLevel = 0.0;
            for (std::int32_t k = 0; k < seconds; ++k) {
                if (placed[k] || (otherLeft && zeroAtDc(k))) continue;
                double noise = -HUGE_VAL;
                double level = -HUGE_VAL;
                for (std::int32_t i = 0; i < points; ++i) {
                    noise = std::max(noise, logFeedback[k][i] + after[i]);
                    level = std::max(level, total[i] - after[i] - logGain[k][i]);
                }
                if (best < 0 || noise < bestNoise - kSame ||
                    (noise <= bestNoise + kSame && level < bestLevel)) {
                    best = k;
                    bestNoise = noise;
                    bestLevel = level;
                }
            }
            placed[best] = true;
            chosen[place] = best;
            for (std::int32_t i = 0; i < points; ++i) after[i] += logGain[best][i];
        }
    }
    for (std::int32_t k = 0; k < sectionCount; ++k) {
        for (std::int32_t i = 0; i < 3; ++i) {
            m_sectionXCoeffs[3 * k + i] = xs[3 * chosen[k] + i];
            m_sectionYCoeffs[3 * k + i] = ys[3 * chosen[k] + i];
        }
    }
    // The gains of the whole cascade before normalisation.
    m_dcGain = dcTotal;
    m_centreGain = centreTotal;
    m_hfGain = hfTotal;
    return true;
}

double CTVRFilterDesign::FilterSampleSlow(double x)
{
    // A direct-form design has no section coefficients to run.
    if (!m_sections) return x;
    // Not a number or infinite: fed to the recursions it would stay in them for good.
    if (!std::isfinite(x)) return x;
    const std::int32_t seconds = std::min(GetSecondOrderSections(), kMaxSections);
    const std::int32_t total = std::min(seconds + (HasFirstOrderSection() ? 1 : 0), kMaxSections);
    if (m_restart) {
        const bool level = tvr::filter::StartsAtLevel(*this);
        std::fill(std::begin(m_sectionInputs), std::end(m_sectionInputs), level ? x : 0.0);
        std::fill(std::begin(m_sectionOutputs), std::end(m_sectionOutputs), level ? x : 0.0);
        m_sectionsAtStart = level && total > 0 ? (1u << total) - 1u : 0u;
        m_newer = 0;
        m_restart = 0;
    }
    // The sections still in their steady state pass x as it is (their histories all hold it, in either
    // order) until it changes; the others run as usual, on histories kept as FilterSample keeps them.
    const std::uint32_t newer = m_newer & 1u;
    const std::uint32_t older = newer ^ 1u;
    m_newer = older;
    for (std::int32_t k = 0; k < total; ++k) {
        const std::uint32_t bit = 1u << k;
        double* in = m_sectionInputs + 3 * k;
        double* out = m_sectionOutputs + 3 * k;
        if ((m_sectionsAtStart & bit) != 0) {
            if (x == in[0]) continue;
            m_sectionsAtStart &= ~bit;
        }
        const double* xc = m_sectionXCoeffs + 3 * k;
        const double* yc = m_sectionYCoeffs + 3 * k;
        if (k < seconds) {
            const double y = tvr::filter::Sum2(xc, yc, x, in[newer], in[older], out[newer], out[older]);
            in[older] = x;
            out[older] = y;
            x = y;
        } else {
            x = tvr::filter::Step<1>(xc, yc, in, out, x);
        }
    }
    return x;
}

namespace tvr::filter {

bool StartsAtLevel(const CTVRFilterDesign& d)
{
    return d.m_passKind == CTVRFilterParams::kLowPass || d.m_passKind == CTVRFilterParams::kBandStop;
}

namespace {

inline bool IsFinite(double x) { return x - x == 0.0; }

// From sample `from` on; Skip: whether skip flags are given, Screen: whether samples that are not finite
// are looked for.
template <int N, bool Skip, bool Screen>
void Recursion(const double* xc, const double* yc, double* y, const std::uint8_t* skip, std::uint32_t from,
               std::uint32_t count, double start, std::vector<std::uint32_t>* notFinite)
{
    double in[2] = {start, start};
    double out[2] = {start, start};
    for (std::uint32_t i = from; i < count; ++i) {
        if constexpr (Skip)
            if (skip[i] != 0) continue;
        const double x = y[i];
        if constexpr (Screen) {
            if (!IsFinite(x)) {
                notFinite->push_back(i);
                continue;
            }
        }
        y[i] = Step<N>(xc, yc, in, out, x);
    }
}

template <int N>
void Pass(const double* xc, const double* yc, double* y, const std::uint8_t* skip, std::uint32_t count,
          double start, bool atLevel, std::vector<std::uint32_t>* notFinite)
{
    std::uint32_t i = 0;
    // The steady state the section starts in: the samples at its level pass as they are.
    if (atLevel) {
        for (; i < count; ++i) {
            if (skip != nullptr && skip[i] != 0) continue;
            if (!IsFinite(y[i])) {
                if (notFinite != nullptr) notFinite->push_back(i);
                continue;
            }
            if (y[i] != start) break;
        }
    }
    if (skip == nullptr && notFinite == nullptr)
        Recursion<N, false, false>(xc, yc, y, skip, i, count, start, notFinite);
    else if (skip == nullptr)
        Recursion<N, false, true>(xc, yc, y, skip, i, count, start, notFinite);
    else if (notFinite == nullptr)
        Recursion<N, true, false>(xc, yc, y, skip, i, count, start, notFinite);
    else
        Recursion<N, true, true>(xc, yc, y, skip, i, count, start, notFinite);
}

}  // namespace

void RunSection(const CTVRFilterDesign& design, std::int32_t k, std::int32_t order, double* y,
                const std::uint8_t* skip, std::uint32_t count, double start,
                std::vector<std::uint32_t>* notFinite)
{
    const double* xc = design.m_sectionXCoeffs + 3 * k;
    const double* yc = design.m_sectionYCoeffs + 3 * k;
    const bool level = StartsAtLevel(design);
    if (order == 2)
        Pass<2>(xc, yc, y, skip, count, start, level, notFinite);
    else
        Pass<1>(xc, yc, y, skip, count, start, level, notFinite);
}

// A direct form of high order has large coefficients that cancel, and run on the samples themselves it
// loses its digits (a constant 5 drifted to 4.995). It runs instead as G times its input plus a
// recursion over the input's steps (each sample minus the one before): H = G + (1 - 1/z) Q / A, G its
// gain at DC (1 for low-pass and band-stop designs, 0 for the others) and Q the numerator of H - G
// divided by (1 - 1/z). The numerator is first scaled so that the coefficients themselves give G at DC
// (their rounding moves it, by 2e-6 in a band stop of order 10), and what remains of the division is
// rounding, left out. A constant makes no steps and comes out as exactly G times itself, and a glitch is
// one large step that dies away with the transient. (A cascade of sections has no such need and runs
// as written: carried through many sections, the steps' rounding grows.)
void RunDirect(const CTVRFilterDesign& design, double* y, const std::uint8_t* skip, std::uint32_t count,
               double start)
{
    const std::int32_t n = std::clamp<std::int32_t>(design.m_zPoleCount, 0, CTVRFilterDesign::kMaxPoles);
    if (n == 0) return;
    const double* xc = design.m_xCoeffs;
    const double* yc = design.m_yCoeffs;
    const double gain = StartsAtLevel(design) ? 1.0 : 0.0;
    // Sums in long double, as the coefficients are large.
    long double num = 0.0L;
    long double den = 1.0L;
    for (std::int32_t j = 0; j <= n; ++j) num += xc[j];
    for (std::int32_t j = 0; j < n; ++j) den -= yc[j];
    long double scale = 1.0L;
    if (gain != 0.0 && num != 0.0L && std::isfinite(static_cast<double>(num / den)))
        scale = static_cast<long double>(gain) * den / num;
    // Numerator of H - G by powers of 1/z: b_d - G a_d, with b_d = xc[n - d], a_0 = 1 and
    // a_d = -yc[n - d]. Divided by (1 - 1/z), its quotient's coefficient d is the sum of those up to d;
    // q[n - d] weighs the step d samples back.
    double q[CTVRFilterDesign::kMaxPoles + 1] = {};
    long double sum = 0.0L;
    for (std::int32_t d = 0; d < n; ++d) {
        const long double a = d == 0 ? 1.0L : -static_cast<long double>(yc[n - d]);
        sum += scale * static_cast<long double>(xc[n - d]) - static_cast<long double>(gain) * a;
        q[n - d] = static_cast<double>(sum);
    }
    // Oldest first, as the coefficients: [n] is the newest.
    double steps[CTVRFilterDesign::kMaxPoles + 1] = {};
    double moves[CTVRFilterDesign::kMaxPoles + 1] = {};
    double last = start;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (skip != nullptr && skip[i] != 0) continue;
        const double x = y[i];
        const double step = x - last;
        last = x;
        for (std::int32_t j = 0; j < n; ++j) {
            steps[j] = steps[j + 1];
            moves[j] = moves[j + 1];
        }
        steps[n] = step;
        double v = q[n] * step + yc[0] * moves[0];
        for (std::int32_t j = 1; j < n; ++j) v += q[j] * steps[j] + yc[j] * moves[j];
        moves[n] = v;
        y[i] = gain * x + v;
    }
}

}  // namespace tvr::filter
