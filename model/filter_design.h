// Recursive (IIR) filters for channels: a design turns a request (pass kind, prototype, order,
// band edges, Chebyshev ripple) into recursion coefficients, as one direct-form polynomial pair or as a
// cascade of second-order sections. The route is the classical one: analogue prototype poles,
// prewarped transformation to the pass kind, bilinear transform, expansion into polynomials and
// normalisation to unit gain at the pass band's reference point.
#pragma once

#include "foundation/complex.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

class CTVRFilterParams {
public:
    static constexpr std::int32_t kLowPass = 0;
    static constexpr std::int32_t kHighPass = 1;
    static constexpr std::int32_t kBandPass = 2;
    static constexpr std::int32_t kBandStop = 3;
    static constexpr std::int32_t kBessel = 0;
    static constexpr std::int32_t kButterworth = 1;
    static constexpr std::int32_t kChebyshev = 2;

    CTVRFilterParams() = default;
    CTVRFilterParams(const CTVRFilterParams&) = default;
    CTVRFilterParams& operator=(const CTVRFilterParams&) = default;

    std::int32_t m_passKind = kLowPass;
    double m_f1 = 1.0;  // cut-off, or lower band edge (per unit of x: Hz for seconds)
    double m_f2 = 0.0;  // upper band edge (band kinds)
    std::int32_t m_designKind = kButterworth;
    std::int32_t m_order = 10;
    double m_ripple = -3.0;       // Chebyshev pass-band ripple in dB, between -10 log10(2) and 0
    std::uint8_t m_sections = 1;  // 1 cascade of sections, 0 one direct-form polynomial pair
};

// Value of the polynomial c[0] + c[1] z + ... + c[n] z^n (Horner's rule from the top).
CTVRComplex EvaluatePolynomial(const CTVRComplex* c, std::int32_t n, const CTVRComplex& z);

class CTVRFilterDesign {
public:
    static constexpr std::int32_t kMaxOrder = 20;
    static constexpr std::int32_t kMaxBesselOrder = 10;
    static constexpr std::int32_t kMaxPoles = 40;
    static constexpr std::int32_t kMaxSections = 20;

    CTVRFilterDesign();

    // A design checks its request and computes into a copy: on failure (false) the object keeps its
    // previous coefficients. Refused: an order outside 1..20 (Bessel 1..10), a pass kind outside 0..3, a
    // sample interval that is not positive and finite, f1 <= 0, f2 <= f1 for band kinds, a band edge at
    // or above half the sample rate, a Chebyshev ripple outside (-10 log10(2), 0) dB, any design
    // whose coefficients or reference gain are not finite (or the gain is 0), and one whose recursions,
    // as their rounded coefficients stand, would not die away (cut-offs within a hair of 0 or of half
    // the sample rate), or a cascade whose rounding could reach the size of its input (bands reaching
    // down to a ten-millionth of the sample rate at high orders). Success sets restart.
    bool Design(const CTVRFilterParams& params, double sampleInterval);
    bool Design(std::int32_t passKind, double f1, double f2, double sampleInterval, std::int32_t designKind,
                std::int32_t order, double ripple, bool sections);
    // One sample through the cascade, keeping the histories between calls: the same output, to the bit,
    // as the channel's pass of the sections. Sections designs only: after a direct-form design the sample
    // comes back unchanged. A sample that is not a number or infinite is not fed to the sections: it
    // comes back as it is and the filter goes on from where it was before it.
    double FilterSample(double x);

    // ---- the design steps ----
    void InitBesselTable();
    bool DesignDirect();
    bool DesignSections();
    bool ComputePrototype();
    void ChoosePole(const CTVRComplex& pole);
    void Transform();
    void MapToZPlane();
    bool ExpandDirect();
    bool ExpandSections();
    // coeffs[0 .. n] = the monic polynomial with the n roots; false when an imaginary part stays above
    // 1e-10.
    bool Expand(const CTVRComplex* roots, std::int32_t n, CTVRComplex* coeffs) const;
    // Multiplies (z - root) into c[0 .. top].
    void MultiplyIn(const CTVRComplex& root, CTVRComplex* c, std::int32_t top) const;
    // b(z) / a(z).
    CTVRComplex Evaluate(const CTVRComplex* b, std::int32_t nb, const CTVRComplex* a, std::int32_t na,
                         const CTVRComplex& z) const;

    // Number of second-order sections and whether a first-order one follows.
    std::int32_t GetSecondOrderSections() const { return m_zPoleCount / 2; }
    bool HasFirstOrderSection() const { return m_zPoleCount % 2 != 0; }

    // ---- fields ----
    std::int32_t m_passKind = CTVRFilterParams::kLowPass;
    std::int32_t m_designKind = CTVRFilterParams::kButterworth;
    double m_f1 = 0.0;
    double m_f2 = 0.0;
    std::int32_t m_order = 10;
    double m_ripple = -3.0;
    double m_alpha1 = 0.0;  // f1 * sample interval
    double m_alpha2 = 0.0;
    double m_xCoeffs[41] = {};
    double m_yCoeffs[41] = {};
    double m_sectionXCoeffs[60] = {};
    double m_sectionYCoeffs[60] = {};
    CTVRComplex m_dcGain;
    CTVRComplex m_centreGain;
    CTVRComplex m_hfGain;
    CTVRComplex m_besselTable[30];
    CTVRComplex m_sPoles[kMaxPoles];
    CTVRComplex m_sZeros[kMaxPoles];
    CTVRComplex m_zPoles[kMaxPoles];
    CTVRComplex m_zZeros[kMaxPoles];
    std::int16_t m_sPoleCount = 0;
    std::int16_t m_sZeroCount = 0;
    std::int16_t m_zPoleCount = 0;
    std::int16_t m_zZeroCount = 0;
    double m_warpedAlpha1 = 0.0;
    double m_warpedAlpha2 = 0.0;
    double m_sectionInputs[60] = {};
    double m_sectionOutputs[60] = {};
    // Bit k: section k is still in the steady state it started in (see tvr::filter).
    std::uint32_t m_sectionsAtStart = 0;
    std::uint32_t m_newer = 0;  // where the newer value of each pair of section histories is
    // 1 while a history holds a value beyond kFastLimit: the sums may then overflow, and the samples
    // take the slow road, which sees to that (tvr::filter::WideSum2).
    std::uint8_t m_nearOverflow = 0;
    static constexpr double kFastLimit = 1e290;
    std::uint8_t m_restart = 1;
    bool m_sections = true;

private:
    using Exact = std::complex<long double>;
    // The poles and zeros as the design computes them, in long double: the lists above are these
    // rounded. Rounded first, the poles of a band reaching near DC or near half the sample rate lose
    // the digits that set the response at the band's edges (a band pass of order 16 from 1e-4 of the
    // sample rate was off by 4e-4 there); only the coefficients are rounded to doubles, once, at the end.
    Exact m_exactSPoles[kMaxPoles];
    Exact m_exactSZeros[kMaxPoles];
    Exact m_exactZPoles[kMaxPoles];
    Exact m_exactZZeros[kMaxPoles];
    // The reference gain of the whole design, from the exact poles and zeros.
    long double m_exactGain = 1.0L;

    // The largest departure, over frequencies up to half the sample rate, of the response of the
    // rounded coefficients from that of the exact poles and zeros.
    long double DepartureFromExact() const;
    void ChoosePole(const Exact& pole);
    // Sets the roundings of the sections' feedback coefficients against each other where the departure
    // of each alone adds up beyond the limit.
    void RefineSectionRounding(long double limit);
    long double ExactReferenceGain(const Exact* b, std::int32_t nb, const Exact* a, std::int32_t na,
                                   Exact& dc, Exact& centre, Exact& hf) const;

    // FilterSample at a restart, in the steady state it starts in, and for samples it passes by.
    double FilterSampleSlow(double x);
    double FilterSampleCareful(double x);
    // Second-order section k of FilterSample on its histories, the newer of each pair at `newer`.
    double SecondOrderStep(std::uint32_t k, double x, std::uint32_t newer, std::uint32_t older);
    // The same with the care of tvr::filter::Step for sums that overflow.
    double SecondOrderStepChecked(std::uint32_t k, double x, std::uint32_t newer, std::uint32_t older);
    // The reference gain of a numerator/denominator pair for the pass kind (its gains stored in the
    // three outputs).
    double ReferenceGain(const CTVRComplex* b, std::int32_t nb, const CTVRComplex* a, std::int32_t na,
                         CTVRComplex& dc, CTVRComplex& centre, CTVRComplex& hf) const;
};

// How the sections of a design are run, by the sample-by-sample filter and by the channel passes alike:
// each one as written, y = xc[n] x + sum over j < n of (xc[j] x[j] + yc[j] y[j]), in the same order of
// operations on both roads, so that they agree to the bit.
//
// One thing is added. The sections of low-pass and band-stop designs have unit gain at DC and start in
// the steady state of their first input: all their histories hold it. As long as they are fed that
// value they stay there, and give it back as it is rather than the rounding of their sums, which at a
// low cut-off is off by some ulps. A constant channel so passes exactly. This is the only steady state
// a section keeps to the bit, and it is kept outside the recursion's loop, which costs nothing there.
namespace tvr::filter {

// The sums of a recursion of order 2 and 1, from its histories (newest first).
inline double Sum2(const double* xc, const double* yc, double x, double in0, double in1, double out0,
                   double out1)
{
    return xc[2] * x + xc[1] * in0 + xc[0] * in1 + yc[0] * out1 + yc[1] * out0;
}
inline double Sum1(const double* xc, const double* yc, double x, double in0, double out0)
{
    return xc[1] * x + xc[0] * in0 + yc[0] * out0;
}

inline bool IsFiniteValue(double x) { return x - x == 0.0; }

// A sum that came out infinite or not a number, again in long double, whose range holds every sum of
// finite doubles times the coefficients: near 1e308 the products and partial sums overflow where the
// output itself may not. What that is not a double either comes back infinite, and an input that is
// not finite comes back as it is; the recursion then passes that sample by (its histories stay as they
// were, as for a sample that is not a number), so that it recovers once the huge inputs have left its
// histories instead of carrying infinities and NaN to the channel's end.
double WideSum2(const double* xc, const double* yc, double x, double in0, double in1, double out0,
                double out1);
double WideSum1(const double* xc, const double* yc, double x, double in0, double out0);

// The histories of a recursion of order 1 or 2, newest first: inputs in[0 .. N - 1], outputs
// out[0 .. N - 1].
template <int N>
inline double Step(const double* xc, const double* yc, double* in, double* out, double x)
{
    double y = 0.0;
    if constexpr (N == 2) {
        y = Sum2(xc, yc, x, in[0], in[1], out[0], out[1]);
        if (!IsFiniteValue(y)) [[unlikely]] {
            y = WideSum2(xc, yc, x, in[0], in[1], out[0], out[1]);
            if (!IsFiniteValue(y)) return y;
        }
        in[1] = in[0];
        in[0] = x;
        out[1] = out[0];
        out[0] = y;
    } else {
        y = Sum1(xc, yc, x, in[0], out[0]);
        if (!IsFiniteValue(y)) [[unlikely]] {
            y = WideSum1(xc, yc, x, in[0], out[0]);
            if (!IsFiniteValue(y)) return y;
        }
        in[0] = x;
        out[0] = y;
    }
    return y;
}

// Whether the design's recursions have unit gain at DC (low-pass and band-stop kinds); their histories
// then start at the first sample, the others at 0.
bool StartsAtLevel(const CTVRFilterDesign& design);

// Section k (order 1 or 2) of a design over y[0 .. count) in place, passing by the samples whose skip
// flag is set (they stay as they are and the recursion goes on from its state before them). The
// histories start at `start`. With `notFinite`, samples that are not numbers or infinite are passed by
// as well and their indexes appended there.
void RunSection(const CTVRFilterDesign& design, std::int32_t k, std::int32_t order, double* y,
                const std::uint8_t* skip, std::uint32_t count, double start,
                std::vector<std::uint32_t>* notFinite = nullptr);
// The direct form the same way (see there for how it runs); skip must cover every sample to pass by.
void RunDirect(const CTVRFilterDesign& design, double* y, const std::uint8_t* skip, std::uint32_t count,
               double start);

}  // namespace tvr::filter

// Called once per sample, a call would cost as much as the sums of a short cascade: the common case is
// inline, and straight: one test for all that it does not do (a restart due, a section still in the
// steady state it started in, a direct-form design, a sample that is not finite), then the sections with
// the channel's sums (tvr::filter::Sum2). Between calls the histories wait in memory, and each round trip
// through it costs more than a multiplication and an addition: the pairs are not shifted, the newer
// value of each is at m_newer and the value taken in overwrites the older, so that an output is stored
// once and read back twice, instead of being copied into the older place on the way.
inline double CTVRFilterDesign::SecondOrderStep(std::uint32_t k, double x, std::uint32_t newer,
                                                std::uint32_t older)
{
    double* in = m_sectionInputs + 3 * k;
    double* out = m_sectionOutputs + 3 * k;
    const double y = tvr::filter::Sum2(m_sectionXCoeffs + 3 * k, m_sectionYCoeffs + 3 * k, x, in[newer],
                                       in[older], out[newer], out[older]);
    in[older] = x;
    out[older] = y;
    return y;
}

inline double CTVRFilterDesign::FilterSample(double x)
{
    const std::uint32_t unusual =
        m_restart | static_cast<std::uint32_t>(!m_sections) | m_sectionsAtStart | m_nearOverflow;
    if (unusual != 0 || !(std::fabs(x) <= kFastLimit)) return FilterSampleSlow(x);
    const std::uint32_t newer = m_newer & 1u;
    const std::uint32_t older = newer ^ 1u;
    m_newer = older;
    const std::uint32_t poles = static_cast<std::uint16_t>(m_zPoleCount);
    // Two sections (order 4 low- and high-pass, order 2 band kinds) are the common case, and the one
    // where the loop's own work shows: written out, with the sections' places known.
    if (poles == 4) return SecondOrderStep(1, SecondOrderStep(0, x, newer, older), newer, older);
    const std::uint32_t seconds = std::min<std::uint32_t>(poles >> 1, kMaxSections);
    for (std::uint32_t k = 0; k < seconds; ++k) x = SecondOrderStep(k, x, newer, older);
    if ((poles & 1u) != 0 && seconds < kMaxSections) {
        const std::uint32_t k = seconds;
        x = tvr::filter::Step<1>(m_sectionXCoeffs + 3 * k, m_sectionYCoeffs + 3 * k, m_sectionInputs + 3 * k,
                                 m_sectionOutputs + 3 * k, x);
    }
    return x;
}
