// CAsciiAxisWalk: the merged axis of the CSV export, walked one position at a time.
//
// The axis is the ascending union of the channels' sample positions: the channels are taken in their
// order, a channel with the same x axis as the last one taken is skipped, matrices and channels without
// samples give nothing, positions that are not finite numbers are dropped, and each channel's positions
// are merged into the union of those before it, a position closer than the tolerance to one already
// there being taken once (earlier channels win). The walk produces exactly that sequence without
// storing it: each channel's positions are read where they lie (an explicit-x channel out of order has
// its positions sorted first), and the pairwise merges run as a chain with one cursor per channel.
#pragma once

#include "foundation/time.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class CTVRChannel;

class CAsciiAxisWalk {
public:
    // Sets up the walk over the channels; start becomes the earliest first-sample time (day 0 when no
    // channel has samples). With relative, every channel's positions are moved by its start time minus
    // start; without it they stay relative to each channel's own start. False (and an empty walk) when
    // the axis could hold more positions than the load budget (tvr::LoadBudgetBytes) allows for.
    bool Init(const std::vector<const CTVRChannel*>& channels, bool relative, double tol, CTVRTime& start);
    // The next position; false at the end.
    bool Next(double& pos)
    {
        if (m_sources.size() == 1) return m_sources.front().Next(pos);
        return m_sources.empty() ? false : Pull(m_sources.size() - 1, pos);
    }
    // The most positions the walk can produce (the sum of the merged channels' counts).
    std::uint64_t GetBound() const { return m_bound; }

private:
    struct Source {
        const double* x = nullptr;  // explicit positions, or null for x0 + i * dx
        double x0 = 0.0;
        double dx = 0.0;
        double shift = 0.0;
        bool reverse = false;  // a falling step: the positions are taken from the last one
        std::uint32_t n = 0;
        std::uint32_t taken = 0;

        // The next position that is a finite number (others would break the ordered merge).
        bool Next(double& v)
        {
            while (taken < n) {
                const std::uint32_t i = reverse ? n - 1 - taken : taken;
                ++taken;
                v = x != nullptr ? x[i] + shift : x0 + i * dx + shift;
                if (std::isfinite(v)) return true;
            }
            return false;
        }
    };
    // The union of the chain before a source (side a) with that source (side b).
    struct Node {
        bool started = false;
        bool haveA = false;
        bool haveB = false;
        double a = 0.0;
        double b = 0.0;
    };

    bool Pull(std::size_t k, double& v);

    double m_tol = 0.001;
    std::uint64_t m_bound = 0;
    std::vector<Source> m_sources;
    std::vector<Node> m_nodes;
    std::vector<std::vector<double>> m_sorted;  // positions of unordered explicit-x channels
};
