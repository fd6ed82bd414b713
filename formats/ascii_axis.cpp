// CAsciiAxisWalk: the merged axis of the CSV export.
#include "formats/ascii_axis.h"

#include "model/channel.h"
#include "model/load_budget.h"

#include <algorithm>
#include <cmath>

bool CAsciiAxisWalk::Init(const std::vector<const CTVRChannel*>& channels, bool relative, double tol,
                          CTVRTime& start)
{
    m_tol = tol;
    m_bound = 0;
    m_sources.clear();
    m_nodes.clear();
    m_sorted.clear();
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

    const CTVRChannel* lastMerged = nullptr;
    for (const CTVRChannel* ch : channels) {
        if (ch == nullptr || ch->GetCount() == 0) continue;
        // A matrix has no sample positions in time.
        if (ch->GetXType() == CTVRChannel::kZ) continue;
        if (lastMerged != nullptr && ch->HasSameXAxis(*lastMerged, tol)) continue;
        Source s;
        s.n = ch->GetCount();
        s.shift = relative ? (ch->GetStartTime() - start).GetTotalSeconds() : 0.0;
        if (ch->GetXType() == CTVRChannel::kXY && ch->GetXData() != nullptr) {
            s.x = ch->GetXData();
            if (!ch->IsXAscending()) {
                // Only positions in order can be merged: an unordered channel's are sorted here (the
                // export orders such channels itself and never gets here).
                std::vector<double>& sorted = m_sorted.emplace_back();
                for (std::uint32_t i = 0; i < s.n; ++i)
                    if (std::isfinite(s.x[i] + s.shift)) sorted.push_back(s.x[i]);
                std::sort(sorted.begin(), sorted.end());
                s.x = sorted.data();
                s.n = static_cast<std::uint32_t>(sorted.size());
            }
        } else {
            s.x0 = ch->m_x0;
            s.dx = ch->m_dx;
            s.reverse = !(s.dx >= 0.0);
        }
        m_bound += ch->GetCount();
        m_sources.push_back(s);
        lastMerged = ch;
    }
    if (m_bound > tvr::LoadBudgetBytes() / sizeof(double)) {
        m_sources.clear();
        return false;
    }
    m_nodes.resize(m_sources.size());
    return true;
}

// Output k of the chain: source 0 alone, then each further source merged into the union before it.
bool CAsciiAxisWalk::Pull(std::size_t k, double& v)
{
    if (k == 0) return m_sources[0].Next(v);
    Node& node = m_nodes[k];
    Source& src = m_sources[k];
    if (!node.started) {
        node.started = true;
        node.haveA = Pull(k - 1, node.a);
        node.haveB = src.Next(node.b);
    }
    if (node.haveA && node.haveB) {
        const bool close = std::fabs(node.b - node.a) < m_tol;
        if (node.a < node.b || close) {
            v = node.a;
            node.haveA = Pull(k - 1, node.a);
            // A position of the source closer than the tolerance to one already taken is taken once.
            if (close) node.haveB = src.Next(node.b);
        } else {
            v = node.b;
            node.haveB = src.Next(node.b);
        }
        return true;
    }
    if (node.haveA) {
        v = node.a;
        node.haveA = Pull(k - 1, node.a);
        return true;
    }
    if (node.haveB) {
        v = node.b;
        node.haveB = src.Next(node.b);
        return true;
    }
    return false;
}
