// Fourier transforms beneath the channel spectrum (CTVRChannel::ComputeFft, InverseSpectrum).
//
// The transforms work in place on n = 2^m values with 4 <= n <= 2^31; for any other n (or an m that
// does not match n, or a null array) they do nothing.
#pragma once

#include <cstdint>

// Forward complex radix-2 FFT, unscaled: X[k] = sum of x[t] e^(-2 pi j k t / n).
void FftComplex(double* re, double* im, std::uint32_t n, std::int16_t m);
// Inverse of FftComplex (scaled by 1 / n).
void InverseFftComplex(double* re, double* im, std::uint32_t n, std::int16_t m);
// The full n-point DFT of the n real values in re (im is output only), through one complex FFT of
// n / 2 points.
void FftReal(double* re, double* im, std::uint32_t n, std::int16_t m);
// The inverse transform of a real-valued sequence in re: re = Re(X) / n, im = -Im(X) / n.
void InverseFftReal(double* re, double* im, std::uint32_t n, std::int16_t m);
// The forward DFT by its definition, O(n^2), for any n >= 1.
void Dft(double* re, double* im, std::uint32_t n);
