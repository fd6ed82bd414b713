// Recursive (IIR) filters for channels: a design turns a request (pass kind, prototype, order,
// band edges, Chebyshev ripple) into recursion coefficients, as one direct-form polynomial pair or as a
// cascade of second-order sections. The route is the classical one: analogue prototype poles,
// prewarped transformation to the pass kind, bilinear transform, expansion into polynomials and
// normalisation to unit gain at the pass band's reference point.
#pragma once

#include "foundation/complex.h"

#include <cstdint>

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
    // or above half the sample rate, a Chebyshev ripple outside (-10 log10(2), 0) dB, and any design
    // whose coefficients or reference gain are not finite (or the gain is 0). Success sets restart.
    bool Design(const CTVRFilterParams& params, double sampleInterval);
    bool Design(std::int32_t passKind, double f1, double f2, double sampleInterval, std::int32_t designKind,
                std::int32_t order, double ripple, bool sections);
    // One sample through the cascade, keeping the histories between calls: the same output, to the bit,
    // as the channel's pass of the sections. Sections designs only: after a direct-form design the sample
    // comes back unchanged.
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
    double m_lastInput = 0.0;  // the sample before, for the steps the sections run on
    std::uint8_t m_restart = 1;
    bool m_sections = true;

private:
    // The reference gain of a numerator/denominator pair for the pass kind (its gains stored in the
    // three outputs).
    double ReferenceGain(const CTVRComplex* b, std::int32_t nb, const CTVRComplex* a, std::int32_t na,
                         CTVRComplex& dc, CTVRComplex& centre, CTVRComplex& hf) const;
};

// How the recursions of a design are run, by the sample-by-sample filter and by the channel passes alike.
// A recursion H of order n whose gain at DC is G runs as G times its input plus a recursion over the
// input's steps (each sample minus the one before): H = G + (1 - 1/z) Q / A, with Q the numerator of
// H - G divided by (1 - 1/z). The numerator is first scaled so that the coefficients themselves give G
// at DC (their rounding moves it, by 2e-6 in a direct-form band stop of order 10), and what remains of
// the division is rounding, left out. So G holds by construction: a constant makes no steps and comes
// out as exactly G times itself, whatever the conditioning of A. Nothing is anchored to a level either:
// a glitch in the first sample is one large step, which dies away with the filter's transient.
// In a cascade each section feeds the next its own output's steps, and the level path of the whole is
// the design's gain at DC (1 for low-pass and band-stop designs, 0 for high-pass and band-pass ones)
// rather than the rounded product of the sections' gains.
class CTVRFilterRun {
public:
    // History values, three per section (as the design's section histories) or n + 1 for a direct form.
    static constexpr std::int32_t kHistory = 3 * CTVRFilterDesign::kMaxSections + 1;

    // The design's cascade of sections.
    explicit CTVRFilterRun(const CTVRFilterDesign& design);
    // The design's direct form.
    static CTVRFilterRun Direct(const CTVRFilterDesign& design);
    // Section k of the design alone, of order 1 or 2.
    static CTVRFilterRun Section(const CTVRFilterDesign& design, std::int32_t k, std::int32_t order);

    // The sample taken to precede the first one: the first itself where the filter starts in the steady
    // state of its level (low-pass and band-stop), 0 where it starts at rest. The histories start at 0.
    double InputBefore(double first) const { return m_startsAtLevel ? first : 0.0; }
    // One sample on: `last` is the sample before (updated to x), `steps` and `moves` the histories of
    // the recursions' inputs and outputs.
    double Step(double x, double& last, double* steps, double* moves) const;

private:
    struct Stage {
        std::int32_t order = 0;
        std::int32_t offset = 0;     // into the histories and the step coefficients
        double gain = 0.0;           // at DC
        const double* yc = nullptr;  // the design's feedback coefficients, [j] weighs the output n - j back
    };
    CTVRFilterRun() = default;
    void AddStage(const double* xc, const double* yc, std::int32_t order, std::int32_t offset, double gain);

    Stage m_stages[CTVRFilterDesign::kMaxSections];
    std::int32_t m_stageCount = 0;
    double m_gain = 1.0;  // of the level path
    bool m_startsAtLevel = false;
    // Q, as the x coefficients: [offset + j] weighs the step n - j samples back (j = 1 .. n).
    double m_stepCoeffs[kHistory] = {};
};
