#include "curvewnd/multiple_scanner.h"

#include "model/channel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Values below this size are truncated and divided with the round-to-nearest trick; beyond it (and for
// NaN and infinities) the exact scalar test decides.
constexpr double kSmall = 1e15;
constexpr double kRound = 6755399441055744.0;  // 1.5 x 2^52: adding and subtracting rounds to an integer
// Scans that read more blocks than this without an answer make the block bounds worth building.
constexpr std::uint64_t kBoundsAfterBlocks = 64;

// trunc(v) for |v| < kSmall through the rounding trick, without a library call or a branch.
inline double TruncSmall(double v)
{
    const double r = (v + kRound) - kRound;
    return r - (r > v && v >= 0.0 ? 1.0 : 0.0) + (r < v && v < 0.0 ? 1.0 : 0.0);
}

// Whether any of kBlock samples may hold a multiple of m (or a value beyond the fast test). Only double
// arithmetic and selects, so the compiler vectorises it: floating-point exceptions are looked at nowhere
// in the program, which lets GCC if-convert the selects. Below kSmall a true multiple rounds to its
// exact quotient and the check k x m == whole is exact.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-trapping-math")))
#endif
bool BlockMayHoldMultiple(const double* y, double m, double reciprocal)
{
    double hits = 0.0;
    for (std::uint32_t j = 0; j < CTVRMultipleScanner::kBlock; ++j) {
        const double v = y[j];
        const double whole = TruncSmall(v);
        const double k = (whole * reciprocal + kRound) - kRound;
        hits += (std::fabs(v) < kSmall ? 0.0 : 1.0) + (k * m == whole ? 1.0 : 0.0);
    }
    return hits != 0.0;
}

// Smallest and largest integer part of a block; false when a value is beyond the fast test.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-trapping-math")))
#endif
bool BlockBounds(const double* y, double& low, double& high)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    double bad = 0.0;
    for (std::uint32_t j = 0; j < CTVRMultipleScanner::kBlock; ++j) {
        const double v = y[j];
        const double whole = TruncSmall(v);
        lo = whole < lo ? whole : lo;
        hi = whole > hi ? whole : hi;
        bad += std::fabs(v) < kSmall ? 0.0 : 1.0;
    }
    low = lo;
    high = hi;
    return bad == 0.0;
}

bool BlockHasFlag(const std::uint8_t* flags)
{
    std::uint8_t any = 0;
    for (std::uint32_t j = 0; j < CTVRMultipleScanner::kBlock; ++j) any |= flags[j];
    return any != 0;
}

// No multiple of m lies in [low, high] (whole numbers below kSmall). The correctly rounded quotient is
// whole only when it is exact, so its ceiling is the true one; the product stays exact.
inline bool NoMultipleBetween(double low, double high, double m)
{
    const double c = std::ceil(low / m);
    return c * m > high;
}

}  // namespace

bool CTVRMultipleScanner::IsMultiple(double value, double m)
{
    const double whole = std::trunc(value);
    if (!std::isfinite(whole)) return false;
    return std::fmod(whole, m) == 0.0;
}

std::uint32_t CTVRMultipleScanner::FindFromPlain(const CTVRChannel& channel, std::uint32_t k, double m)
{
    const std::uint32_t count = channel.GetCount();
    for (; k < count; ++k) {
        if (IsMultiple(channel.GetValueAt(k), m)) return k;
    }
    return count;
}

void CTVRMultipleScanner::Reset()
{
    m_pChannel = nullptr;
    m_Memos.clear();
    m_BlocksRead = 0;
    m_Low.clear();
    m_High.clear();
    m_HaveBounds = false;
}

std::uint32_t CTVRMultipleScanner::FindFrom(const CTVRChannel& channel, std::uint32_t k, double m)
{
    if (m_pChannel != &channel) {
        Reset();
        m_pChannel = &channel;
    }
    const std::uint32_t count = channel.GetCount();
    if (k >= count) return count;
    Memo* memo = nullptr;
    for (Memo& entry : m_Memos) {
        if (entry.m == m) memo = &entry;
    }
    if (memo != nullptr && k >= memo->from && k <= memo->found) return memo->found;
    const std::uint32_t found = Scan(channel, k, m);
    if (memo == nullptr) memo = &m_Memos.emplace_back();
    *memo = Memo{m, k, found};
    return found;
}

void CTVRMultipleScanner::BuildBlockBounds(const CTVRChannel& channel)
{
    const std::uint32_t count = channel.GetCount();
    const std::uint32_t blocks = count / kBlock;
    const double* y = channel.GetYData();
    const std::uint8_t* flags = channel.GetInvalidData();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    m_Low.assign(blocks, nan);
    m_High.assign(blocks, nan);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const std::uint32_t start = b * kBlock;
        if (flags != nullptr && BlockHasFlag(flags + start)) continue;
        double low = 0.0;
        double high = 0.0;
        if (!BlockBounds(y + start, low, high)) continue;
        m_Low[b] = low;
        m_High[b] = high;
    }
    m_HaveBounds = true;
}

std::uint32_t CTVRMultipleScanner::Scan(const CTVRChannel& channel, std::uint32_t k, double m)
{
    const std::uint32_t count = channel.GetCount();
    const double* y = channel.GetYData();
    const std::uint8_t* flags = channel.GetInvalidData();
    const bool fastTest = m < kSmall;
    const double reciprocal = 1.0 / m;
    while (k < count) {
        const bool wholeBlock = k % kBlock == 0 && count - k >= kBlock;
        if (wholeBlock && fastTest) {
            if (!m_HaveBounds && m_BlocksRead > kBoundsAfterBlocks) BuildBlockBounds(channel);
            const std::uint32_t b = k / kBlock;
            if (m_HaveBounds && !std::isnan(m_Low[b]) && NoMultipleBetween(m_Low[b], m_High[b], m)) {
                k += kBlock;
                continue;
            }
            ++m_BlocksRead;
            if (!(flags != nullptr && BlockHasFlag(flags + k)) &&
                !BlockMayHoldMultiple(y + k, m, reciprocal)) {
                k += kBlock;
                continue;
            }
        }
        // Sample by sample up to the next block start (or through a block that may hold the answer).
        const std::uint32_t end = std::min<std::uint32_t>(count, (k / kBlock + 1) * kBlock);
        for (; k < end; ++k) {
            if (flags != nullptr && flags[k] != 0) return k;
            if (IsMultiple(y[k], m)) return k;
        }
    }
    return count;
}
