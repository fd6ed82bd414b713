#include "platform/qt/quarter_turn.h"

#include "platform/worker_pool.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvr::platform {

namespace {

constexpr int kTile = 64;

// One tile: source columns [x0, x1), rows [y0, y1). Four rows by four columns at a time are one 4 x 4
// transpose in registers; taking the rows bottom up gives the clockwise order directly. What is left at the
// tile's right and bottom edges goes pixel by pixel.
void TurnTile(const QRgb* in, qsizetype inStride, QRgb* out, qsizetype outStride, int h, int x0, int x1,
              int y0, int y1)
{
    int y = y0;
#if defined(__SSE2__)
    const int xEnd = x0 + (x1 - x0) / 4 * 4;
    for (; y + 4 <= y1; y += 4) {
        const QRgb* r0 = in + y * inStride;
        for (int x = x0; x < xEnd; x += 4) {
            const __m128 a =
                _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 3 * inStride + x)));
            const __m128 b =
                _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 2 * inStride + x)));
            const __m128 c =
                _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + inStride + x)));
            const __m128 d = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x)));
            const __m128 ab0 = _mm_unpacklo_ps(a, b);  // a0 b0 a1 b1
            const __m128 ab1 = _mm_unpackhi_ps(a, b);  // a2 b2 a3 b3
            const __m128 cd0 = _mm_unpacklo_ps(c, d);
            const __m128 cd1 = _mm_unpackhi_ps(c, d);
            QRgb* o = out + x * outStride + (h - 4 - y);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_castps_si128(_mm_movelh_ps(ab0, cd0)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + outStride),
                             _mm_castps_si128(_mm_movehl_ps(cd0, ab0)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * outStride),
                             _mm_castps_si128(_mm_movelh_ps(ab1, cd1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * outStride),
                             _mm_castps_si128(_mm_movehl_ps(cd1, ab1)));
        }
        for (int x = xEnd; x < x1; ++x) {
            QRgb* o = out + x * outStride + (h - 1 - y);
            for (int k = 0; k < 4; ++k) o[-k] = in[(y + k) * inStride + x];
        }
    }
#endif
    for (; y < y1; ++y) {
        const QRgb* row = in + y * inStride;
        for (int x = x0; x < x1; ++x) out[x * outStride + (h - 1 - y)] = row[x];
    }
}

}  // namespace

void TurnQuarterClockwise(const QImage& source, const QRect& area, QImage& turned)
{
    const int w = source.width(), h = source.height();
    if (turned.width() != h || turned.height() != w || source.depth() != 32 || turned.depth() != 32) return;
    const QRect r = area.normalized() & source.rect();
    if (r.isEmpty()) return;
    const auto* in = reinterpret_cast<const QRgb*>(source.constBits());
    auto* out = reinterpret_cast<QRgb*>(turned.bits());
    const qsizetype inStride = source.bytesPerLine() / 4;
    const qsizetype outStride = turned.bytesPerLine() / 4;
    // Each band of source columns fills its own rows of the turned picture, so bands run side by side
    // without sharing a written cache line; within a band, tiles keep both pictures' lines in the cache.
    const int left = r.left(), right = r.right() + 1, top = r.top(), bottom = r.bottom() + 1;
    const auto bands = static_cast<std::size_t>((right - left + kTile - 1) / kTile);
    const std::size_t threads = std::size_t{1} * r.width() * r.height() >= 256 * 1024 ? PoolThreads() : 1;
    RunParts(bands, threads, [&](std::size_t band) {
        const int x0 = left + static_cast<int>(band) * kTile;
        const int x1 = std::min(right, x0 + kTile);
        for (int y0 = top; y0 < bottom; y0 += kTile)
            TurnTile(in, inStride, out, outStride, h, x0, x1, y0, std::min(bottom, y0 + kTile));
    });
}

}  // namespace tvr::platform
