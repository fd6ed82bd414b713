#include "model/channel_summary.h"

#include "model/channel.h"

#include <algorithm>
#include <cmath>
#include <limits>

void CTVRChannelSummary::Extent::AddSample(std::uint32_t i, double y)
{
    if (!any) {
        any = true;
        firstValid = i;
        min = y;
        max = y;
    } else {
        min = std::min(min, y);
        max = std::max(max, y);
    }
    lastValid = i;
    if (y > 0.0) {
        minPositive = anyPositive ? std::min(minPositive, y) : y;
        anyPositive = true;
    } else {
        anyNonPositive = true;
    }
}

void CTVRChannelSummary::Extent::Add(const Extent& other)
{
    if (!other.any) return;
    if (!any) {
        *this = other;
        return;
    }
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    firstValid = std::min(firstValid, other.firstValid);
    lastValid = std::max(lastValid, other.lastValid);
    if (other.anyPositive) {
        minPositive = anyPositive ? std::min(minPositive, other.minPositive) : other.minPositive;
        anyPositive = true;
    }
    anyNonPositive = anyNonPositive || other.anyNonPositive;
}

namespace {

struct Fast {
    double min;
    double max;
    double minPositive;
    double nonPositive;  // count of values <= 0
    double bad;          // count of values that are not finite
};

// Branch-free over finite values, so that the compiler vectorises it; floating-point exceptions are looked
// at nowhere in the program, which lets GCC if-convert the selects.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-trapping-math")))
#endif
Fast ScanFast(const double* y, std::uint32_t i0, std::uint32_t i1)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    Fast f{kInf, -kInf, kInf, 0.0, 0.0};
    for (std::uint32_t i = i0; i <= i1; ++i) {
        const double v = y[i];
        const bool finite = v - v == 0.0;  // false for NaN and infinities
        f.bad += finite ? 0.0 : 1.0;
        const double w = finite ? v : 0.0;
        f.min = w < f.min ? w : f.min;
        f.max = w > f.max ? w : f.max;
        f.minPositive = w > 0.0 && w < f.minPositive ? w : f.minPositive;
        f.nonPositive += w > 0.0 ? 0.0 : 1.0;
    }
    return f;
}

}  // namespace

CTVRChannelSummary::Extent CTVRChannelSummary::Scan(const CTVRChannel& channel, std::uint32_t i0,
                                                    std::uint32_t i1) const
{
    Extent e;
    const double* y = channel.GetYData();
    const std::uint8_t* flags = channel.GetInvalidData();
    if (flags == nullptr) {
        const Fast f = ScanFast(y, i0, i1);
        if (f.bad == 0.0) {
            e.any = true;
            e.firstValid = i0;
            e.lastValid = i1;
            e.min = f.min;
            e.max = f.max;
            e.anyPositive = f.minPositive != std::numeric_limits<double>::infinity();
            e.minPositive = e.anyPositive ? f.minPositive : 0.0;
            e.anyNonPositive = f.nonPositive > 0.0;
            return e;
        }
    }
    for (std::uint32_t i = i0; i <= i1; ++i) {
        if ((flags != nullptr && flags[i] != 0) || !std::isfinite(y[i])) continue;
        e.AddSample(i, y[i]);
    }
    return e;
}

void CTVRChannelSummary::Rebuild(const CTVRChannel& channel)
{
    for (auto& level : m_Levels) level.clear();
    m_Whole = Extent();
    m_Count = 0;
    m_Version = channel.GetDataVersion();
    Extend(channel);
}

void CTVRChannelSummary::Extend(const CTVRChannel& channel)
{
    const std::uint32_t count = channel.GetCount();
    // The last incomplete block is summarised again from its start.
    std::uint32_t start = static_cast<std::uint32_t>(m_Levels[0].size()) * kBlock;
    while (start + kBlock <= count) {
        m_Levels[0].push_back(Scan(channel, start, start + kBlock - 1));
        start += kBlock;
    }
    for (int k = 1; k < kLevels; ++k) {
        const std::vector<Extent>& below = m_Levels[k - 1];
        std::vector<Extent>& level = m_Levels[k];
        while ((level.size() + 1) * kFanOut <= below.size()) {
            Extent e;
            const std::size_t first = level.size() * kFanOut;
            for (std::size_t b = first; b < first + kFanOut; ++b) e.Add(below[b]);
            level.push_back(e);
        }
    }
    // The whole: the top level, then what lies beyond it level by level, then the incomplete block.
    Extent whole;
    std::size_t covered = 0;  // blocks of level 0 covered so far
    for (int k = kLevels - 1; k >= 0; --k) {
        std::size_t size = 1;
        for (int j = 0; j < k; ++j) size *= kFanOut;
        for (std::size_t b = covered / size; b < m_Levels[k].size(); ++b) whole.Add(m_Levels[k][b]);
        covered = std::max(covered, m_Levels[k].size() * size);
    }
    if (start < count) whole.Add(Scan(channel, start, count - 1));
    m_Whole = whole;
    m_Count = count;
}

void CTVRChannelSummary::Update(const CTVRChannel& channel)
{
    if (channel.GetDataVersion() != m_Version || channel.GetCount() < m_Count) {
        Rebuild(channel);
    } else if (channel.GetCount() != m_Count) {
        Extend(channel);
    }
}

CTVRChannelSummary::Extent CTVRChannelSummary::Query(const CTVRChannel& channel, std::uint32_t i0,
                                                     std::uint32_t i1) const
{
    Extent e;
    if (m_Count == 0 || i0 > i1 || i0 >= m_Count) return e;
    i1 = std::min(i1, m_Count - 1);
    const std::uint64_t end = std::uint64_t{i1} + 1;
    const std::uint64_t summarised = std::uint64_t{m_Levels[0].size()} * kBlock;
    std::uint64_t i = i0;
    while (i < end) {
        // The largest summarised block that starts at i and ends inside the range.
        int level = -1;
        std::uint64_t size = kBlock;
        for (int k = 0; k < kLevels; ++k, size *= kFanOut) {
            if (i % size != 0 || i + size > end || (i / size) >= m_Levels[k].size()) break;
            level = k;
        }
        if (level >= 0) {
            std::uint64_t blockSize = kBlock;
            for (int k = 0; k < level; ++k) blockSize *= kFanOut;
            e.Add(m_Levels[level][i / blockSize]);
            i += blockSize;
            continue;
        }
        // Sample by sample up to the next block start (or the range end).
        const std::uint64_t next = i < summarised ? std::min(end, (i / kBlock + 1) * kBlock) : end;
        e.Add(Scan(channel, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(next - 1)));
        i = next;
    }
    return e;
}
