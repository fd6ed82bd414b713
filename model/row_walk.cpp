// CTVRRowWalk: rows of samples over channels of any rates and offsets.
#include "model/row_walk.h"

#include "model/channel.h"
#include "model/load_budget.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::int32_t kMaxKeyDecimals = 17;

constexpr double kScaleD[kMaxKeyDecimals + 1] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                                 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

struct ScaleTable {
    std::int64_t v[kMaxKeyDecimals + 1] = {};
    constexpr ScaleTable()
    {
        v[0] = 1;
        for (std::int32_t i = 1; i <= kMaxKeyDecimals; ++i) v[i] = v[i - 1] * 10;
    }
};
constexpr ScaleTable kScaleI;

// True when the finite positions of an explicit-x channel ascend (numbers that are not finite are left
// out of the walk wherever they stand).
bool FiniteAscending(const double* x, std::uint32_t n, double shift)
{
    bool have = false;
    double last = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double v = x[i] + shift;
        if (!std::isfinite(v)) continue;
        if (have && v < last) return false;
        last = v;
        have = true;
    }
    return true;
}

}  // namespace

std::int64_t CTVRRowKey::Scale(std::int32_t decimals)
{
    return kScaleI.v[std::clamp(decimals, 0, kMaxKeyDecimals)];
}

CTVRRowKey CTVRRowKey::Of(double v, std::int32_t decimals, bool truncate, double magnitude, double carry)
{
    decimals = std::clamp(decimals, 0, kMaxKeyDecimals);
    const double scale = kScaleD[decimals];
    CTVRRowKey key;
    key.whole = std::floor(v);
    // Exact: the whole part of a double is itself a double, and so is the rest.
    const double scaled = (v - key.whole) * scale;
    double units = std::floor(scaled);
    const double rest = scaled - units;
    // How far a number computed from a sample's index and step (x0 + i * dx plus the start's offset,
    // or an x stored by a recorder) may lie from the decimal value it stands for, in units: each of its
    // numbers carries half a last bit from its own decimal value, and each addition, product and the
    // scaling above half a last bit of its result; eight last bits of their sum bound all of that.
    const double noise = std::min(0.25, (std::fabs(v) + magnitude + 1.0) * scale * 0x1p-50);
    if (truncate) {
        if (rest >= 1.0 - std::max(noise, carry)) units += 1.0;
    } else if (rest > 0.5 + noise || (rest >= 0.5 - noise && v >= 0.0)) {
        units += 1.0;
    }
    key.units = static_cast<std::int64_t>(units);
    const std::int64_t whole = kScaleI.v[decimals];
    if (key.units >= whole) {
        key.units -= whole;
        key.whole += 1.0;
    }
    key.whole += 0.0;  // no negative zero
    return key;
}

bool CTVRRowWalk::Init(const std::vector<const CTVRChannel*>& channels, bool relative, std::int32_t decimals,
                       CTVRTime& start, bool normalise)
{
    m_decimals = std::clamp(decimals, 0, kMaxKeyDecimals);
    m_truncate = relative && m_decimals == 0;
    // What prints as 1.000000 with six decimals.
    m_carry = normalise ? 5e-7 : 0.0;
    m_base = 0.0;
    m_bound = 0;
    m_passed = 0;
    m_key = CTVRRowKey();
    m_sources.clear();
    m_heap.clear();
    m_orders.clear();
    m_sourceOf.assign(channels.size(), kNoSource);
    start = CTVRTime();
    // The common start is the earliest first sample of all channels.
    bool haveStart = false;
    for (const CTVRChannel* ch : channels) {
        if (ch == nullptr || ch->GetCount() == 0) continue;
        const CTVRTime first = ch->GetFirstSampleTime();
        if (!haveStart || first < start) start = first;
        haveStart = true;
    }
    if (!haveStart) return true;
    // Times of day are rounded from start's whole second on.
    if (relative) m_base = std::isfinite(start.frac) ? start.frac : 0.0;

    const CTVRChannel* lastMerged = nullptr;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const CTVRChannel* ch = channels[k];
        if (ch == nullptr || ch->GetCount() == 0) continue;
        // A matrix has no sample positions in time.
        if (ch->GetXType() == CTVRChannel::kZ) continue;
        // The very same positions give the very same rows.
        if (lastMerged != nullptr && ch->HasSameXAxis(*lastMerged, 0.0)) {
            m_sourceOf[k] = static_cast<std::int32_t>(m_sources.size() - 1);
            continue;
        }
        Source s;
        s.n = ch->GetCount();
        s.shift = relative ? (ch->GetStartTime() - start).GetTotalSeconds() : 0.0;
        if (ch->GetXType() == CTVRChannel::kXY && ch->GetXData() != nullptr) {
            s.x = ch->GetXData();
            if (!FiniteAscending(s.x, s.n, s.shift)) {
                // Read through the order of the positions (the export orders such channels itself and
                // never gets here), each position with its sample: the walk then reads the order front to
                // back, never the positions at random. The order is as large as the positions, and paged
                // with them. Equal positions keep their samples' order, as a stable sort keeps it.
                const double* x = s.x;
                const double shift = s.shift;
                std::size_t finite = 0;
                for (std::uint32_t i = 0; i < s.n; ++i) finite += std::isfinite(x[i] + shift) ? 1 : 0;
                Order& order = m_orders.emplace_back();
                std::uint32_t next = 0;
                tvr::FillRecords(order, finite, [&](tvr::KeyedSample* piece, std::size_t, std::size_t count) {
                    for (std::size_t j = 0; j < count; ++j, ++next) {
                        while (!std::isfinite(x[next] + shift)) ++next;
                        piece[j] = {x[next], next};
                    }
                });
                tvr::SortByKey(order, true);
                s.order = order.data();
                s.n = static_cast<std::uint32_t>(order.size());
            }
        } else {
            s.x0 = ch->m_x0;
            s.dx = ch->m_dx;
            s.reverse = !(s.dx >= 0.0);
        }
        // x0 + i * dx + shift: the product is at most the position plus x0 and the shift.
        s.magnitude = 2.0 * (std::fabs(s.x0) + std::fabs(s.shift));
        m_bound += s.n;
        m_sourceOf[k] = static_cast<std::int32_t>(m_sources.size());
        m_sources.push_back(s);
        lastMerged = ch;
    }
    if (m_bound > tvr::LoadBudgetBytes() / sizeof(double)) {
        m_sources.clear();
        m_sourceOf.assign(channels.size(), kNoSource);
        return false;
    }
    for (std::uint32_t i = 0; i < m_sources.size(); ++i) {
        Peek(m_sources[i]);
        m_passed += m_sources[i].scan;
        if (m_sources[i].havePeek) m_heap.push_back(i);
    }
    for (std::size_t i = m_heap.size() / 2; i-- > 0;) SiftDown(i);
    return true;
}

std::int32_t CTVRRowWalk::DecimalsTellingSamplesApart(std::int32_t least) const
{
    double step = std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (const Source& s : m_sources) {
        if (s.n == 0) continue;
        largest = std::max({largest, std::fabs(s.x0), std::fabs(s.shift)});
        for (const std::uint32_t t : {0u, s.n - 1}) {
            const double p = m_base + s.PositionAt(t);
            if (std::isfinite(p)) largest = std::max(largest, std::fabs(p));
        }
        if (s.x == nullptr && s.n > 1 && std::isfinite(s.dx) && s.dx != 0.0)
            step = std::min(step, std::fabs(s.dx));
    }
    std::int32_t whole = 1;
    for (double ten = 10.0; whole < 17 && largest >= ten; ten *= 10.0) ++whole;
    const std::int32_t most = std::clamp(15 - whole, least, kMaxKeyDecimals);
    std::int32_t decimals = std::clamp(least, 0, kMaxKeyDecimals);
    // The slack takes a step computed as 1e-7 a hair below the decimal it stands for.
    while (decimals < most && step * kScaleD[decimals] < 1.0 - 1e-9) ++decimals;
    return decimals;
}

bool CTVRRowWalk::IsOneGrid() const
{
    if (m_sources.size() != 1) return false;
    const Source& s = m_sources.front();
    // Positions between two finite ends of a straight line are finite; each sample has a row of its own
    // (two samples of one channel never share one).
    return s.x == nullptr && s.scan == 0 && s.n > 0 && !s.reverse && std::isfinite(s.dx) &&
           std::isfinite(s.PositionAt(0)) && std::isfinite(s.PositionAt(s.n - 1));
}

void CTVRRowWalk::Peek(Source& s) const
{
    for (; s.scan < s.n; ++s.scan) {
        const double p = s.PositionAt(s.scan);
        if (!std::isfinite(p)) continue;
        s.havePeek = true;
        s.peekPos = p;
        s.peekKey = KeyOf(s, p);
        return;
    }
    s.havePeek = false;
}

void CTVRRowWalk::SiftDown(std::size_t i)
{
    const std::size_t n = m_heap.size();
    for (;;) {
        std::size_t first = i;
        const std::size_t l = 2 * i + 1;
        if (l < n && Before(m_heap[l], m_heap[first])) first = l;
        if (l + 1 < n && Before(m_heap[l + 1], m_heap[first])) first = l + 1;
        if (first == i) return;
        std::swap(m_heap[i], m_heap[first]);
        i = first;
    }
}

void CTVRRowWalk::PopTop()
{
    m_heap.front() = m_heap.back();
    m_heap.pop_back();
    SiftDown(0);
}

void CTVRRowWalk::Push(std::uint32_t source)
{
    m_heap.push_back(source);
    for (std::size_t i = m_heap.size() - 1; i > 0;) {
        const std::size_t parent = (i - 1) / 2;
        if (!Before(m_heap[i], m_heap[parent])) break;
        std::swap(m_heap[i], m_heap[parent]);
        i = parent;
    }
}

bool CTVRRowWalk::Next(double& pos)
{
    for (Source& s : m_sources) s.current = kNone;
    bool have = false;
    bool blocked = false;  // a sample of a channel on the row was met, at blockedAt
    double blockedAt = 0.0;
    while (!m_heap.empty()) {
        const std::uint32_t top = m_heap.front();
        Source& s = m_sources[top];
        // The row ends before a sample of another text, and before a sample of a channel that is on it
        // already; samples of exactly that sample's position may still join.
        if (have && (s.peekKey != m_key || (blocked && s.peekPos != blockedAt))) break;
        if (s.current != kNone) {
            blocked = true;
            blockedAt = s.peekPos;
            m_aside.push_back(top);
            PopTop();
            continue;
        }
        if (!have) {
            m_key = s.peekKey;
            pos = s.peekPos;
            m_rowPos = s.peekPos;
            m_rowMagnitude = s.magnitude;
            have = true;
        }
        s.current = s.IndexAt(s.scan);
        const std::uint32_t from = s.scan++;
        Peek(s);
        m_passed += s.scan - from;
        if (s.havePeek)
            SiftDown(0);
        else
            PopTop();
    }
    for (const std::uint32_t source : m_aside) Push(source);
    m_aside.clear();
    return have;
}
