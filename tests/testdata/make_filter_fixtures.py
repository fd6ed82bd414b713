#!/usr/bin/python3
"""Reference numbers for the filter and Fourier tests, computed independently with SciPy and NumPy.

Run from the repository root: /usr/bin/python3 tests/testdata/make_filter_fixtures.py
Writes filter_coefficients.txt, filter_signal.txt and fft_reference.txt beside this script.
"""
import os

import numpy as np
import scipy.signal as sig

HERE = os.path.dirname(os.path.abspath(__file__))
DT = 0.001  # sample interval
F1, F2 = 50.0, 120.0  # band edges
RIPPLE = -1.0  # Chebyshev pass-band ripple in dB
KINDS = ["lowpass", "highpass", "bandpass", "bandstop"]


def reference_point(kind, a1, a2):
    """Where the design is normalised to unit gain: z = 1, z = -1, z = e^(j pi (a1 + a2)), or both ends."""
    if kind == 0:
        return [1.0]
    if kind == 1:
        return [-1.0]
    if kind == 2:
        return [np.exp(1j * np.pi * (a1 + a2))]
    return [1.0, -1.0]


def gain(b, a, points):
    values = [np.polyval(b, z) / np.polyval(a, z) for z in points]
    return abs(np.sqrt(np.prod(values))) if len(values) == 2 else abs(values[0])


def chebyshev_zpk(order, kind, a1, a2):
    # Chebyshev type I prototype whose -3 dB point (not the ripple edge) lies at 1 rad/s.
    z, p, k = sig.cheb1ap(order, -RIPPLE)
    eps = np.sqrt(10 ** (-RIPPLE / 10) - 1)
    v = np.cosh(np.arccosh(1 / eps) / order)
    p = p / v  # the gain is set at the reference point afterwards
    fs = 2.0
    w1 = 2 * fs * np.tan(np.pi * a1)
    w2 = 2 * fs * np.tan(np.pi * a2)
    if kind == 0:
        z, p, k = sig.lp2lp_zpk(z, p, k, w1)
    elif kind == 1:
        z, p, k = sig.lp2hp_zpk(z, p, k, w1)
    elif kind == 2:
        z, p, k = sig.lp2bp_zpk(z, p, k, np.sqrt(w1 * w2), w2 - w1)
    else:
        z, p, k = sig.lp2bs_zpk(z, p, k, np.sqrt(w1 * w2), w2 - w1)
    return sig.bilinear_zpk(z, p, k, fs)


def design(kind, design_kind, order):
    a1, a2 = F1 * DT, F2 * DT
    band = kind >= 2
    wn = [2 * a1, 2 * a2] if band else 2 * a1
    if design_kind == 0:
        b, a = sig.bessel(order, wn, KINDS[kind], norm="mag")
    elif design_kind == 1:
        b, a = sig.butter(order, wn, KINDS[kind])
    else:
        z, p, k = chebyshev_zpk(order, kind, a1, a2 if band else a1)
        b, a = sig.zpk2tf(z, p, k)
    b = np.real(b) / a[0]
    a = np.real(a) / a[0]
    b = b / gain(b, a, reference_point(kind, a1, a2 if band else a1))
    return b, a


def fmt(values):
    return " ".join("%.17g" % v for v in values)


with open(os.path.join(HERE, "filter_coefficients.txt"), "w") as out:
    out.write("# pass kind, design kind, order; b (x[n], x[n-1], ...); a (1, a1, ...)\n")
    out.write("# dt %g f1 %g f2 %g ripple %g\n" % (DT, F1, F2, RIPPLE))
    for kind in range(4):
        for design_kind in range(3):
            for order in (1, 2, 5, 10):
                b, a = design(kind, design_kind, order)
                out.write("%d %d %d %d %s %s\n" % (kind, design_kind, order, len(a), fmt(b), fmt(a)))

rng = np.random.default_rng(20261212)
signal = rng.uniform(-1.0, 1.0, 64) + 2.0
with open(os.path.join(HERE, "filter_signal.txt"), "w") as out:
    out.write("# 64 samples, then Butterworth order 4 low-pass (steady state at the first sample) and\n")
    out.write("# high-pass (at rest) outputs, direct form\n")
    out.write(fmt(signal) + "\n")
    b, a = design(0, 1, 4)
    out.write(fmt(sig.lfilter(b, a, signal, zi=sig.lfilter_zi(b, a) * signal[0])[0]) + "\n")
    b, a = design(1, 1, 4)
    out.write(fmt(sig.lfilter(b, a, signal)) + "\n")

with open(os.path.join(HERE, "fft_reference.txt"), "w") as out:
    out.write("# n; input; real parts; imaginary parts of numpy.fft.fft\n")
    for n in (16, 1024):
        x = rng.uniform(-1.0, 1.0, n)
        X = np.fft.fft(x)
        out.write("%d\n%s\n%s\n%s\n" % (n, fmt(x), fmt(X.real), fmt(X.imag)))
