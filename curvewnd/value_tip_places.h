// Where the value tips of one pane stand while the tips are placed at the cursor. The search of a free
// place asks, for each candidate place, whether it meets any tip of the pane; a walk over the pane's tips
// made every cursor move quadratic in the channels of the pane. This map answers the same question from
// the pixels the tips cover.
#pragma once

#include "foundation/rect.h"

#include <cstdint>
#include <vector>

class CTVRValueTipPlaces {
public:
    // The pixels of `bounds` are mapped; a tip reaching outside them is kept aside and compared whole.
    explicit CTVRValueTipPlaces(const CTVRRect& bounds);

    // A tip's rect (normalised first; an empty one covers nothing). Remove takes back one Add of that rect.
    void Add(const CTVRRect& rect);
    void Remove(const CTVRRect& rect);

    // Whether some tip meets `rect` (a common area that is not empty, as CTVRRect::Intersect tells).
    bool Meets(const CTVRRect& rect) const;

    // For a column span [left, right) and the rows [top, bottom): sums[i] is the number of rows among the
    // first i that hold a tip pixel within the span, so a candidate of those columns and rows [a, b) is free
    // of mapped tips when sums[b - top] == sums[a - top]. Tips kept aside are not counted: ask MeetsAside.
    void CountCoveredRows(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom,
                          std::vector<std::int32_t>& sums) const;
    bool MeetsAside(const CTVRRect& rect) const;

private:
    bool IsMapped(const CTVRRect& r) const;
    void Cover(const CTVRRect& r, std::int32_t delta);
    bool RowCovered(std::int32_t row, std::int32_t left, std::int32_t right) const;

    CTVRRect m_Bounds;
    std::int32_t m_Width = 0;
    std::int32_t m_WordsPerRow = 0;
    // Tips covering each pixel; a bit per pixel says whether that count is above zero.
    std::vector<std::uint32_t> m_Count;
    std::vector<std::uint64_t> m_Covered;
    std::vector<CTVRRect> m_Aside;
};
