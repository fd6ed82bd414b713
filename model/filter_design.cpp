#include "model/filter_design.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

constexpr long double kExactPi = std::numbers::pi_v<long double>;
using Exact = std::complex<long double>;

CTVRComplex Round(const Exact& z)
{
    return CTVRComplex(static_cast<double>(z.real()), static_cast<double>(z.imag()));
}

Exact ExactPolynomial(const Exact* c, std::int32_t n, const Exact& z)
{
    Exact v = c[n];
    for (std::int32_t i = n - 1; i >= 0; --i) v = v * z + c[i];
    return v;
}

// coeffs[0 .. n] = the monic polynomial with the n roots, as Expand; false when an imaginary part stays
// above 1e-10.
bool ExpandExact(const Exact* roots, std::int32_t n, Exact* coeffs)
{
    coeffs[0] = 1.0L;
    for (std::int32_t i = 1; i <= n; ++i) coeffs[i] = 0.0L;
    for (std::int32_t r = 0; r < n; ++r) {
        for (std::int32_t i = n; i >= 1; --i) coeffs[i] = -roots[r] * coeffs[i] + coeffs[i - 1];
        coeffs[0] = -roots[r] * coeffs[0];
    }
    for (std::int32_t i = 0; i <= n; ++i)
        if (!(std::fabs(coeffs[i].imag()) <= 1e-10L)) return false;
    return true;
}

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

double Magnitude(const CTVRComplex& z) { return std::hypot(z.re, z.im); }

bool IsReal(const CTVRComplex& r) { return std::fabs(r.im) <= 1e-10 * (1.0 + Magnitude(r)); }

// The feedback coefficients of a second-order section, -a0 and -a1 of its denominator z^2 + a1 z + a0,
// rounded to doubles. Of poles within 1e-5 of the unit circle, the rounding alone moves the response
// next to them by 1e-8; the two roundings can however be set against each other there. Of the nearest
// double and its neighbours, each coefficient takes the one that leaves the denominator, at and about
// the pole's angle, nearest to its exact value.
void RoundFeedback(const Exact& pole, long double a0, long double a1, double* y)
{
    const long double angle = std::arg(pole);
    const long double distance = std::fabs(1.0L - std::abs(pole));
    const auto worst = [&](double y0, double y1) {
        long double most = 0.0L;
        for (const long double s : {0.0L, 0.5L, -0.5L, 1.0L, -1.0L, 2.0L, -2.0L}) {
            const Exact z = std::polar(1.0L, angle + s * distance);
            const Exact exact = z * z + a1 * z + a0;
            const Exact rounded = z * z - static_cast<long double>(y1) * z - static_cast<long double>(y0);
            most = std::max(most, std::abs(rounded - exact) / std::abs(exact));
        }
        return most;
    };
    const double near0 = y[0];
    const double near1 = y[1];
    long double best = worst(near0, near1);
    for (const double y0 : {std::nextafter(near0, -HUGE_VAL), near0, std::nextafter(near0, HUGE_VAL)})
        for (const double y1 : {std::nextafter(near1, -HUGE_VAL), near1, std::nextafter(near1, HUGE_VAL)}) {
            const long double w = worst(y0, y1);
            if (w < best) {
                best = w;
                y[0] = y0;
                y[1] = y1;
            }
        }
}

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

// The point of the unit circle at a fraction of the sample rate.
std::complex<long double> UnitPoint(long double alpha)
{
    return std::polar(1.0L, 2.0L * std::numbers::pi_v<long double> * alpha);
}

// The response at z = e^(j 2 pi alpha) of the recursion y = sum xc[j] x[j] + sum yc[j] y[j] of order n, with
// the stored coefficients: in long double, so that it shows what the coefficients do, not the rounding of the
// sum.
std::complex<long double> RecursionResponseAt(const double* xc, const double* yc, std::int32_t n,
                                              const std::complex<long double>& z)
{
    std::complex<long double> num = 0.0L;
    std::complex<long double> den = 0.0L;
    for (std::int32_t i = n; i >= 0; --i) {
        num = num * z + static_cast<long double>(xc[i]);
        den = den * z + (i == n ? 1.0L : -static_cast<long double>(yc[i]));
    }
    return num / den;
}

std::complex<long double> RecursionResponse(const double* xc, const double* yc, std::int32_t n,
                                            long double alpha)
{
    return RecursionResponseAt(xc, yc, n, UnitPoint(alpha));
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

// The cosine and sine of the point are the costly part of a section's response: taken once for all.
std::complex<long double> CascadeResponse(const CTVRFilterDesign& d, const std::complex<long double>& z)
{
    std::complex<long double> h = 1.0L;
    const std::int32_t seconds = d.GetSecondOrderSections();
    const std::int32_t total = seconds + (d.HasFirstOrderSection() ? 1 : 0);
    for (std::int32_t k = 0; k < total; ++k)
        h *= RecursionResponseAt(d.m_sectionXCoeffs + 3 * k, d.m_sectionYCoeffs + 3 * k, k < seconds ? 2 : 1,
                                 z);
    return h;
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
    // Up to some 260 kB: on the heap, as designs may run on threads with small stacks; only what this
    // design's sections and points take, as an allocation that large may be mapped afresh every time.
    const std::size_t row = static_cast<std::size_t>(points);
    std::vector<long double> gains(static_cast<std::size_t>(total) * row);
    std::vector<long double> feedbacks(gains.size());
    const auto gain = [&](std::int32_t k) { return gains.data() + static_cast<std::size_t>(k) * row; };
    const auto feedback = [&](std::int32_t k) {
        return feedbacks.data() + static_cast<std::size_t>(k) * row;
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
    // Coefficients rounded to doubles cannot hold every filter: poles within a hair of the unit circle
    // (edges near DC or half the sample rate, at high orders) move with the last bit, and a direct form
    // of high degree loses its response altogether (1.55 where the filter has 1.07). A design that
    // departs from the response of its exact poles and zeros by more than this is refused rather than
    // reported as designed; the limit keeps a margin below 1e-8 for the frequencies between those
    // looked at.
    constexpr long double kMostDeparture = 1e-8L;
    const long double departure = work.DepartureFromExact();
    // A little beyond the limit, the roundings of the sections can often be set against each other
    // (by an ulp each); far beyond it they cannot.
    const bool refine = sections && departure > kMostDeparture && departure < 4.0L * kMostDeparture;
    if (refine) work.RefineSectionRounding(kMostDeparture);
    if (!((refine ? work.DepartureFromExact() : departure) <= kMostDeparture)) return false;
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

void CTVRFilterDesign::ChoosePole(const CTVRComplex& pole) { ChoosePole(Exact(pole.re, pole.im)); }

void CTVRFilterDesign::ChoosePole(const Exact& pole)
{
    if (pole.real() < 0.0L && m_sPoleCount < kMaxPoles) {
        m_exactSPoles[m_sPoleCount] = pole;
        m_sPoles[m_sPoleCount] = Round(pole);
        ++m_sPoleCount;
    }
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
        const long double theta = (n % 2 != 0 ? i : i + 0.5L) * kExactPi / n;
        ChoosePole(Exact(std::cos(theta), std::sin(theta)));
    }
    if (m_designKind == CTVRFilterParams::kButterworth) return true;

    if (!(m_ripple < 0.0)) return false;
    const long double eps = std::sqrt(std::pow(10.0L, -static_cast<long double>(m_ripple) / 10.0L) - 1.0L);
    const long double inv = 1.0L / eps;
    // Below -10 log10(2) dB, 1 / eps < 1 and the shape factor has no real value (acosh of less than 1).
    if (!(inv >= 1.0L) || !std::isfinite(inv)) return false;
    const long double y = std::log(std::sqrt(inv * inv + 1.0L) + inv) / n;
    if (!(y > 0.0L)) return false;
    const long double v = std::cosh(std::log(inv + std::sqrt(inv * inv - 1.0L)) / n);
    for (std::int32_t i = 0; i < m_sPoleCount; ++i) {
        const Exact& p = m_exactSPoles[i];
        m_exactSPoles[i] = Exact(p.real() * std::sinh(y) / v, p.imag() * std::cosh(y) / v);
        m_sPoles[i] = Round(m_exactSPoles[i]);
    }
    return true;
}

void CTVRFilterDesign::Transform()
{
    if (m_passKind == CTVRFilterParams::kLowPass || m_passKind == CTVRFilterParams::kHighPass)
        m_alpha2 = m_alpha1;
    const long double warped1 = std::tan(kExactPi * m_alpha1) / kExactPi;
    const long double warped2 = std::tan(kExactPi * m_alpha2) / kExactPi;
    m_warpedAlpha1 = static_cast<double>(warped1);
    m_warpedAlpha2 = static_cast<double>(warped2);
    const long double w1 = 2.0L * kExactPi * warped1;
    const long double w2 = 2.0L * kExactPi * warped2;
    const std::int32_t n = m_sPoleCount;
    Exact* poles = m_exactSPoles;
    Exact* zeros = m_exactSZeros;
    switch (m_passKind) {
        case CTVRFilterParams::kLowPass:
            for (std::int32_t i = 0; i < n; ++i) poles[i] *= w1;
            m_sZeroCount = 0;
            break;
        case CTVRFilterParams::kHighPass:
            for (std::int32_t i = 0; i < n; ++i) poles[i] = w1 / poles[i];
            for (std::int32_t i = 0; i < n; ++i) zeros[i] = 0.0L;
            m_sZeroCount = static_cast<std::int16_t>(n);
            break;
        default: {
            const bool pass = m_passKind == CTVRFilterParams::kBandPass;
            const long double w0Squared = w1 * w2;
            const long double w0 = std::sqrt(w0Squared);
            const long double bw = w2 - w1;
            for (std::int32_t i = 0; i < n; ++i) {
                const Exact h = pass ? poles[i] * (0.5L * bw) : (0.5L * bw) / poles[i];
                const Exact q = w0 / h;
                const Exact t = std::sqrt(1.0L - q * q);
                // The two poles are the roots of s^2 - 2 h s + w0^2: h (1 + t) and h (1 - t). Of a wide
                // band the smaller is the difference of two nearly equal numbers, and is taken instead
                // from their product, w0^2, by the larger.
                Exact plus = h * (1.0L + t);
                Exact minus = h * (1.0L - t);
                if (std::abs(plus) >= std::abs(minus))
                    minus = w0Squared / plus;
                else
                    plus = w0Squared / minus;
                poles[i] = plus;
                poles[n + i] = minus;
            }
            if (pass) {
                for (std::int32_t i = 0; i < n; ++i) zeros[i] = 0.0L;
                m_sZeroCount = static_cast<std::int16_t>(n);
            } else {
                for (std::int32_t i = 0; i < n; ++i) {
                    zeros[i] = Exact(0.0L, w0);
                    zeros[n + i] = Exact(0.0L, -w0);
                }
                m_sZeroCount = static_cast<std::int16_t>(2 * n);
            }
            m_sPoleCount = static_cast<std::int16_t>(2 * n);
            break;
        }
    }
    for (std::int32_t i = 0; i < m_sPoleCount; ++i) m_sPoles[i] = Round(poles[i]);
    for (std::int32_t i = 0; i < m_sZeroCount; ++i) m_sZeros[i] = Round(zeros[i]);
}

void CTVRFilterDesign::MapToZPlane()
{
    m_zPoleCount = m_sPoleCount;
    m_zZeroCount = m_sZeroCount;
    const auto map = [](const Exact& s) { return (2.0L + s) / (2.0L - s); };
    for (std::int32_t i = 0; i < m_sPoleCount; ++i) m_exactZPoles[i] = map(m_exactSPoles[i]);
    for (std::int32_t i = 0; i < m_sZeroCount; ++i) m_exactZZeros[i] = map(m_exactSZeros[i]);
    while (m_zZeroCount < m_zPoleCount) m_exactZZeros[m_zZeroCount++] = -1.0L;
    for (std::int32_t i = 0; i < m_zPoleCount; ++i) m_zPoles[i] = Round(m_exactZPoles[i]);
    for (std::int32_t i = 0; i < m_zZeroCount; ++i) m_zZeros[i] = Round(m_exactZZeros[i]);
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

long double CTVRFilterDesign::ExactReferenceGain(const Exact* b, std::int32_t nb, const Exact* a,
                                                 std::int32_t na, Exact& dc, Exact& centre, Exact& hf) const
{
    const auto evaluate = [&](const Exact& z) {
        return ExactPolynomial(b, nb, z) / ExactPolynomial(a, na, z);
    };
    dc = evaluate(1.0L);
    centre = evaluate(std::polar(1.0L, kExactPi * (static_cast<long double>(m_alpha1) + m_alpha2)));
    hf = evaluate(-1.0L);
    switch (m_passKind) {
        case CTVRFilterParams::kLowPass:
            return std::abs(dc);
        case CTVRFilterParams::kHighPass:
            return std::abs(hf);
        case CTVRFilterParams::kBandPass:
            return std::abs(centre);
        default:
            return std::abs(std::sqrt(dc * hf));
    }
}

bool CTVRFilterDesign::ExpandDirect()
{
    Exact b[kMaxPoles + 1];
    Exact a[kMaxPoles + 1];
    const std::int32_t n = m_zPoleCount;
    if (!ExpandExact(m_exactZZeros, m_zZeroCount, b) || !ExpandExact(m_exactZPoles, n, a)) return false;
    Exact dc, centre, hf;
    if (!(ExactReferenceGain(b, m_zZeroCount, a, n, dc, centre, hf) > 0.0L)) return false;
    m_dcGain = Round(dc);
    m_centreGain = Round(centre);
    m_hfGain = Round(hf);
    for (std::int32_t i = 0; i <= n; ++i) m_yCoeffs[i] = static_cast<double>(-(a[i].real() / a[n].real()));
    // Normalised with the denominator as it is rounded, so that the gain at the reference point is 1 as
    // the coefficients stand.
    Exact rounded[kMaxPoles + 1];
    for (std::int32_t i = 0; i < n; ++i) rounded[i] = -static_cast<long double>(m_yCoeffs[i]);
    rounded[n] = 1.0L;
    const long double g = ExactReferenceGain(b, m_zZeroCount, rounded, n, dc, centre, hf);
    // A gain of 0 or an infinite one would give infinite or NaN coefficients.
    if (!(g > 0.0L) || !std::isfinite(g)) return false;
    for (std::int32_t i = 0; i <= n; ++i) {
        m_xCoeffs[i] = static_cast<double>(b[i].real() / a[n].real() / g);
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
    Exact dcTotal = 1.0L, centreTotal = 1.0L, hfTotal = 1.0L;
    const std::int32_t sectionCount = (n + 1) / 2;
    const std::int32_t seconds = n / 2;
    double xs[3 * kMaxSections] = {};
    double ys[3 * kMaxSections] = {};
    for (std::int32_t k = 0; k < sectionCount; ++k) {
        const std::int32_t width = (2 * k + 1 < n) ? 2 : 1;
        Exact poles[2], zeros[2], a[3], b[3];
        for (std::int32_t i = 0; i < width; ++i) {
            poles[i] = m_exactZPoles[poleOrder[2 * k + i]];
            zeros[i] = m_exactZZeros[zeroOrder[2 * k + i]];
        }
        if (!ExpandExact(zeros, width, b) || !ExpandExact(poles, width, a)) return false;
        Exact dc, centre, hf;
        if (!(ExactReferenceGain(b, width, a, width, dc, centre, hf) > 0.0L)) return false;
        dcTotal *= dc;
        centreTotal *= centre;
        hfTotal *= hf;
        double* x = xs + 3 * k;
        double* y = ys + 3 * k;
        for (std::int32_t i = 0; i < width; ++i) y[i] = static_cast<double>(-(a[i].real() / a[width].real()));
        if (width == 2) RoundFeedback(poles[0], a[0].real() / a[2].real(), a[1].real() / a[2].real(), y);
        // Normalised with the denominator as it is rounded (see ExpandDirect).
        Exact rounded[3];
        for (std::int32_t i = 0; i < width; ++i) rounded[i] = -static_cast<long double>(y[i]);
        rounded[width] = 1.0L;
        Exact rdc, rcentre, rhf;
        long double g = ExactReferenceGain(b, width, rounded, width, rdc, rcentre, rhf);
        // A band-stop section is normalised at DC, not between DC and half the sample rate: each then
        // passes a constant as it is, so a constant channel passes the whole cascade exactly, and the
        // cascade's gain at half the sample rate is the product of the sections' there, 1 as designed.
        if (m_passKind == CTVRFilterParams::kBandStop) g = std::abs(rdc);
        if (!(g > 0.0L) || !std::isfinite(g)) return false;
        for (std::int32_t i = 0; i <= width; ++i)
            x[i] = static_cast<double>(b[i].real() / a[width].real() / g);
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
    m_dcGain = Round(dcTotal);
    m_centreGain = Round(centreTotal);
    m_hfGain = Round(hfTotal);
    return true;
}

long double CTVRFilterDesign::DepartureFromExact() const
{
    const std::int32_t n = std::clamp<std::int32_t>(m_zPoleCount, 0, kMaxPoles);
    const auto exact = [&](const Exact& z) {
        Exact h = 1.0L;
        for (std::int32_t i = 0; i < n; ++i) h *= (z - m_exactZZeros[i]) / (z - m_exactZPoles[i]);
        return h;
    };
    long double gain = 0.0L;
    switch (m_passKind) {
        case CTVRFilterParams::kLowPass:
            gain = std::abs(exact(1.0L));
            break;
        case CTVRFilterParams::kHighPass:
            gain = std::abs(exact(-1.0L));
            break;
        case CTVRFilterParams::kBandPass:
            gain =
                std::abs(exact(std::polar(1.0L, kExactPi * (static_cast<long double>(m_alpha1) + m_alpha2))));
            break;
        default:
            gain = std::sqrt(std::abs(exact(1.0L)) * std::abs(exact(-1.0L)));
            break;
    }
    if (!(gain > 0.0L) || !std::isfinite(gain)) return HUGE_VALL;
    // The departures peak at the poles' angles, within a few of their distances from the unit circle;
    // between them a grid, linear and towards DC logarithmic, and the band edges.
    constexpr std::int32_t kLinear = 256;
    constexpr std::int32_t kLogarithmic = 160;
    constexpr long double kSpread[] = {0.0L, 0.25L, -0.25L, 0.5L, -0.5L, 1.0L, -1.0L, 2.0L, -2.0L};
    // The fixed part of the grid and its points on the unit circle are the same for every design: their
    // powers, sines and cosines took most of a design's time.
    static const std::vector<Exact> fixedGrid = [] {
        std::vector<Exact> fixed;
        const auto add = [&](long double alpha) { fixed.push_back(UnitPoint(alpha)); };
        add(0.0L);
        add(0.5L);
        for (std::int32_t i = 1; i < kLinear; ++i) add(0.5L * i / kLinear);
        for (std::int32_t i = 0; i < kLogarithmic; ++i)
            add(1e-9L * std::pow(1e7L, static_cast<long double>(i) / (kLogarithmic - 1)));
        return fixed;
    }();
    std::vector<long double> grid = {m_alpha1, m_alpha2};
    grid.reserve(2 + std::size(kSpread) * static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        const long double angle = std::fabs(std::arg(m_exactZPoles[i])) / (2.0L * kExactPi);
        const long double distance = std::fabs(1.0L - std::abs(m_exactZPoles[i])) / (2.0L * kExactPi);
        for (const long double s : kSpread) grid.push_back(std::clamp(angle + s * distance, 0.0L, 0.5L));
    }
    // The largest departure: a point that gives no number makes the departure infinite wherever it lies.
    long double most = 0.0L;
    const auto look = [&](const Exact& z) {
        const Exact rounded =
            m_sections ? CascadeResponse(*this, z) : RecursionResponseAt(m_xCoeffs, m_yCoeffs, n, z);
        const long double departure = std::abs(rounded - exact(z) / gain);
        if (!(departure <= most)) most = std::isnan(departure) ? HUGE_VALL : departure;
    };
    for (const Exact& z : fixedGrid) look(z);
    for (const long double alpha : grid) look(UnitPoint(alpha));
    return most;
}

void CTVRFilterDesign::RefineSectionRounding(long double limit)
{
    const std::int32_t seconds = std::min(GetSecondOrderSections(), kMaxSections);
    const long double reference =
        m_passKind == CTVRFilterParams::kLowPass || m_passKind == CTVRFilterParams::kBandStop ? 0.0L
        : m_passKind == CTVRFilterParams::kHighPass                                           ? 0.5L
                                                    : (static_cast<long double>(m_alpha1) + m_alpha2) / 2.0L;
    long double best = DepartureFromExact();
    // Each section in turn takes the neighbouring roundings of its two feedback coefficients that leave
    // the whole cascade nearest its exact response, its numerator scaled to unit gain again.
    for (std::int32_t pass = 0; pass < 2 && best > limit; ++pass) {
        for (std::int32_t k = 0; k < seconds; ++k) {
            double* xc = m_sectionXCoeffs + 3 * k;
            double* yc = m_sectionYCoeffs + 3 * k;
            const double kept[6] = {xc[0], xc[1], xc[2], yc[0], yc[1], yc[2]};
            double chosen[6];
            std::copy(std::begin(kept), std::end(kept), chosen);
            for (const int d0 : {-1, 0, 1}) {
                for (const int d1 : {-1, 0, 1}) {
                    if (d0 == 0 && d1 == 0) continue;
                    const auto step = [](double v, int d) {
                        return d == 0 ? v : std::nextafter(v, d < 0 ? -HUGE_VAL : HUGE_VAL);
                    };
                    std::copy(kept, kept + 3, xc);
                    yc[0] = step(kept[3], d0);
                    yc[1] = step(kept[4], d1);
                    const long double gain = std::abs(RecursionResponse(xc, yc, 2, reference));
                    if (!(gain > 0.0L) || !std::isfinite(gain)) continue;
                    for (int i = 0; i < 3; ++i) xc[i] = static_cast<double>(kept[i] / gain);
                    const long double departure = DepartureFromExact();
                    if (departure < best) {
                        best = departure;
                        std::copy(xc, xc + 3, chosen);
                        std::copy(yc, yc + 3, chosen + 3);
                    }
                }
            }
            std::copy(chosen, chosen + 3, xc);
            std::copy(chosen + 3, chosen + 6, yc);
        }
    }
}

double CTVRFilterDesign::SecondOrderStepChecked(std::uint32_t k, double x, std::uint32_t newer,
                                                std::uint32_t older)
{
    double* in = m_sectionInputs + 3 * k;
    double* out = m_sectionOutputs + 3 * k;
    const double* xc = m_sectionXCoeffs + 3 * k;
    const double* yc = m_sectionYCoeffs + 3 * k;
    double y = tvr::filter::Sum2(xc, yc, x, in[newer], in[older], out[newer], out[older]);
    if (!tvr::filter::IsFiniteValue(y)) {
        y = tvr::filter::WideSum2(xc, yc, x, in[newer], in[older], out[newer], out[older]);
        if (!tvr::filter::IsFiniteValue(y)) {
            // Passed by: the pairs keep their values, which the caller's turn of m_newer would swap.
            std::swap(in[newer], in[older]);
            std::swap(out[newer], out[older]);
            return y;
        }
    }
    in[older] = x;
    out[older] = y;
    return y;
}

double CTVRFilterDesign::FilterSampleSlow(double x)
{
    const double result = FilterSampleCareful(x);
    m_nearOverflow = 0;
    for (std::int32_t i = 0; i < 3 * kMaxSections; ++i)
        if (!(std::fabs(m_sectionInputs[i]) <= kFastLimit && std::fabs(m_sectionOutputs[i]) <= kFastLimit))
            m_nearOverflow = 1;
    return result;
}

double CTVRFilterDesign::FilterSampleCareful(double x)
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
            // An infinity from an overflow before passes by, as on the channel road.
            if (x == in[0] || !tvr::filter::IsFiniteValue(x)) continue;
            m_sectionsAtStart &= ~bit;
        }
        const double* xc = m_sectionXCoeffs + 3 * k;
        const double* yc = m_sectionYCoeffs + 3 * k;
        if (k < seconds) {
            x = SecondOrderStepChecked(static_cast<std::uint32_t>(k), x, newer, older);
        } else {
            x = tvr::filter::Step<1>(xc, yc, in, out, x);
        }
    }
    return x;
}

namespace tvr::filter {

double WideSum2(const double* xc, const double* yc, double x, double in0, double in1, double out0,
                double out1)
{
    if (!IsFiniteValue(x)) return x;
    using L = long double;
    const L y = static_cast<L>(xc[2]) * x + static_cast<L>(xc[1]) * in0 + static_cast<L>(xc[0]) * in1 +
                static_cast<L>(yc[0]) * out1 + static_cast<L>(yc[1]) * out0;
    return static_cast<double>(y);
}

double WideSum1(const double* xc, const double* yc, double x, double in0, double out0)
{
    if (!IsFiniteValue(x)) return x;
    using L = long double;
    return static_cast<double>(static_cast<L>(xc[1]) * x + static_cast<L>(xc[0]) * in0 +
                               static_cast<L>(yc[0]) * out0);
}

bool StartsAtLevel(const CTVRFilterDesign& d)
{
    return d.m_passKind == CTVRFilterParams::kLowPass || d.m_passKind == CTVRFilterParams::kBandStop;
}

namespace {

inline bool IsFinite(double x) { return IsFiniteValue(x); }

// From sample `from` on; Skip: whether skip flags are given, Screen: whether samples that are not finite
// are looked for.
// From sample `from` on; Skip: whether skip flags are given, Screen: whether samples that are not finite
// are looked for.
//
// Near the top of the range the sums overflow (see WideSum2). A test of every sum would cost the
// recursion a tenth of its speed; the inputs are tested instead, which a screening pass does anyway:
// below kFastLimit no sum of a section's five terms comes near overflowing, and an input beyond it sends
// the recursion the careful way (Step) until its histories are all below the limit again.
template <int N, bool Skip, bool Screen>
void Recursion(const double* xc, const double* yc, double* y, const std::uint8_t* skip, std::uint32_t from,
               std::uint32_t count, double start, std::vector<std::uint32_t>* notFinite)
{
    constexpr double kLimit = CTVRFilterDesign::kFastLimit;
    double in[2] = {start, start};
    double out[2] = {start, start};
    bool careful = !(std::fabs(start) <= kLimit);
    for (std::uint32_t i = from; i < count; ++i) {
        if constexpr (Skip)
            if (skip[i] != 0) continue;
        const double x = y[i];
        if (!(std::fabs(x) <= kLimit) || careful) [[unlikely]] {
            if constexpr (Screen) {
                if (!IsFinite(x)) {
                    notFinite->push_back(i);
                    continue;
                }
            }
            y[i] = Step<N>(xc, yc, in, out, x);
            careful = !(std::fabs(in[0]) <= kLimit && std::fabs(in[1]) <= kLimit &&
                        std::fabs(out[0]) <= kLimit && std::fabs(out[1]) <= kLimit);
            continue;
        }
        if constexpr (N == 2) {
            const double v = Sum2(xc, yc, x, in[0], in[1], out[0], out[1]);
            in[1] = in[0];
            in[0] = x;
            out[1] = out[0];
            out[0] = v;
            y[i] = v;
        } else {
            const double v = Sum1(xc, yc, x, in[0], out[0]);
            in[0] = x;
            out[0] = v;
            y[i] = v;
        }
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
    // Near 1e308 the sums overflow, and so can the steps and the recursion's own values where the output
    // does not (x + v with v beyond the range): from such a sample on the state is held in long double,
    // whose range holds it, until it is back well within the doubles'. The output is the exact one's
    // double (an infinity where it is beyond), and the filter is itself again once the huge values have
    // died away in it.
    using L = long double;
    L wideSteps[CTVRFilterDesign::kMaxPoles + 1] = {};
    L wideMoves[CTVRFilterDesign::kMaxPoles + 1] = {};
    constexpr L kWithin = 1e300L;
    // The run in long double from sample i; the index of the sample after it.
    const auto wideRun = [&](std::uint32_t i) {
        for (std::int32_t j = 0; j <= n; ++j) {
            wideSteps[j] = steps[j];
            wideMoves[j] = moves[j];
        }
        L wideLast = last;
        for (; i < count; ++i) {
            if (skip != nullptr && skip[i] != 0) continue;
            const double x = y[i];
            const L step = static_cast<L>(x) - wideLast;
            L v = static_cast<L>(q[n]) * step + static_cast<L>(yc[0]) * wideMoves[1];
            for (std::int32_t j = 1; j < n; ++j)
                v += static_cast<L>(q[j]) * wideSteps[j + 1] + static_cast<L>(yc[j]) * wideMoves[j + 1];
            wideLast = x;
            L largest = std::fabs(step) + std::fabs(v);
            for (std::int32_t j = 0; j < n; ++j) {
                wideSteps[j] = wideSteps[j + 1];
                wideMoves[j] = wideMoves[j + 1];
                largest += std::fabs(wideSteps[j]) + std::fabs(wideMoves[j]);
            }
            wideSteps[n] = step;
            wideMoves[n] = v;
            y[i] = static_cast<double>(static_cast<L>(gain) * x + v);
            if (largest < kWithin) {
                ++i;
                break;
            }
        }
        for (std::int32_t j = 0; j <= n; ++j) {
            steps[j] = static_cast<double>(wideSteps[j]);
            moves[j] = static_cast<double>(wideMoves[j]);
        }
        last = static_cast<double>(wideLast);
        return i;
    };
    for (std::uint32_t i = 0; i < count;) {
        if (skip != nullptr && skip[i] != 0) {
            ++i;
            continue;
        }
        const double x = y[i];
        const double step = x - last;
        double v = q[n] * step + yc[0] * moves[1];
        for (std::int32_t j = 1; j < n; ++j) v += q[j] * steps[j + 1] + yc[j] * moves[j + 1];
        const double out = gain * x + v;
        if (!IsFiniteValue(out) || !IsFiniteValue(v)) [[unlikely]] {
            i = wideRun(i);
            continue;
        }
        last = x;
        for (std::int32_t j = 0; j < n; ++j) {
            steps[j] = steps[j + 1];
            moves[j] = moves[j + 1];
        }
        steps[n] = step;
        moves[n] = v;
        y[i] = out;
        ++i;
    }
}

}  // namespace tvr::filter
