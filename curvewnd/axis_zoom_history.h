// CTVRAxisZoomHistory: the zoom history the X axis and the Y axes keep the same way. Each zoom step pushes
// a copy of the axis as it was onto a chain of older states, tagged with the window's zoom level; zooming
// out drops states down to a level. The chain also yields the base range (the oldest state). Beside the
// chain an axis may hold a snapshot: a copy of itself without history that it can go back to later.
//
// Axis derives from CTVRAxisZoomHistory<Axis>; it needs a public Axis(CTVRCurveWnd*) constructor,
// CopyFrom(const Axis&) (which never copies the chain) and the fields MinValue and MaxValue.
#pragma once

#include <cstdint>
#include <memory>

template <class Axis>
class CTVRAxisZoomHistory {
public:
    std::int32_t GetZoomLevel() const { return m_ZoomLevel; }
    const Axis* GetOlderState() const { return m_pOlder.get(); }
    const Axis* GetRangeSnapshot() const { return m_pSnapshot.get(); }

    // A copy of the axis becomes the newest older state; the axis' zoom level becomes `level`.
    void PushZoom(std::int32_t level)
    {
        std::unique_ptr<Axis> state = MakeCopy();
        state->m_pOlder = std::move(m_pOlder);
        m_pOlder = std::move(state);
        m_ZoomLevel = level;
    }

    // Drops older states while `level` is below the axis' zoom level; the range is not restored.
    void PopZoom(std::int32_t level)
    {
        while (level < m_ZoomLevel && m_pOlder) {
            m_ZoomLevel = m_pOlder->m_ZoomLevel;
            std::unique_ptr<Axis> unlinked = std::move(m_pOlder);
            m_pOlder = std::move(unlinked->m_pOlder);
        }
    }

    // The state reached from the axis by following older states while level is below their level.
    const Axis* GetZoomState(std::int32_t level) const
    {
        const Axis* state = Self();
        while (level < state->m_ZoomLevel && state->m_pOlder) state = state->m_pOlder.get();
        return state;
    }

    double GetBaseMin() const { return GetBaseState().MinValue; }
    double GetBaseMax() const { return GetBaseState().MaxValue; }

protected:
    CTVRAxisZoomHistory() = default;
    ~CTVRAxisZoomHistory() = default;
    CTVRAxisZoomHistory(const CTVRAxisZoomHistory&) = delete;
    CTVRAxisZoomHistory& operator=(const CTVRAxisZoomHistory&) = delete;

    // The oldest state of the chain: the axis itself when it was never zoomed.
    const Axis& GetBaseState() const
    {
        const Axis* s = Self();
        while (s->m_pOlder) s = s->m_pOlder.get();
        return *s;
    }

    // A new axis with the values of this one (a deep copy of its snapshot included) and no history.
    std::unique_ptr<Axis> MakeCopy() const
    {
        auto copy = std::make_unique<Axis>(nullptr);
        copy->CopyFrom(*Self());
        return copy;
    }

    // The zoom level and a deep copy of the snapshot of `other`; never its chain, which stays this axis'
    // own (two owners of one chain would free it twice).
    void CopyZoomStateFrom(const CTVRAxisZoomHistory& other)
    {
        m_ZoomLevel = other.m_ZoomLevel;
        m_pSnapshot = other.m_pSnapshot ? other.m_pSnapshot->MakeCopy() : nullptr;
    }

    // Drops the chain and the snapshot and returns to zoom level 0.
    void ResetZoomHistory()
    {
        m_pOlder.reset();
        m_pSnapshot.reset();
        m_ZoomLevel = 0;
    }

    std::unique_ptr<Axis> m_pOlder;
    std::unique_ptr<Axis> m_pSnapshot;
    std::int32_t m_ZoomLevel = 0;

private:
    const Axis* Self() const { return static_cast<const Axis*>(this); }
};
