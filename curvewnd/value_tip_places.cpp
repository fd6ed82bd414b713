/*
 * Keeps, for the pixels of the mapped bounds, a count of the tips covering each one and a bit per
 * pixel that is set while that count is above zero. Add and Remove change the counts and bits
 * through Cover. A tip reaching outside the bounds is kept whole in the aside list instead. Meets
 * first compares the aside list, then looks for a set bit in the clipped rows. CountCoveredRows
 * turns the same row test into prefix sums over a column span.
 */
#include "curvewnd/value_tip_places.h"

#include <algorithm>

CTVRValueTipPlaces::CTVRValueTipPlaces(const CTVRRect& bounds) : m_Bounds(bounds.GetNormalized())
{
    m_Width = std::max(0, m_Bounds.Width());
    const std::int64_t height = std::max(0, m_Bounds.Height());
    // Rounded up to whole words: a width of 200 takes 4 words (256 bits), and the top 56 bits of
    // the last word are never set.
    m_WordsPerRow = (m_Width + 63) / 64;
    m_Count.assign(static_cast<std::size_t>(m_Width * height), 0);
    m_Covered.assign(static_cast<std::size_t>(m_WordsPerRow * height), 0);
}

bool CTVRValueTipPlaces::IsMapped(const CTVRRect& r) const
{
    return r.left >= m_Bounds.left && r.right <= m_Bounds.right && r.top >= m_Bounds.top &&
           r.bottom <= m_Bounds.bottom;
}

void CTVRValueTipPlaces::Cover(const CTVRRect& r, std::int32_t delta)
{
    // Whole words of the bit rows at a time: a tip covers hundreds of pixels, and every tip of a crowded
    // pane is added at each cursor move.
    const std::int32_t from = r.left - m_Bounds.left;
    const std::int32_t to = r.right - m_Bounds.left;  // exclusive
    const std::int32_t firstWord = from / 64;
    // The exclusive end is stepped back first: columns 0 .. 64 (exclusive) touch word 0 only, not
    // word 1.
    const std::int32_t lastWord = (to - 1) / 64;
    for (std::int32_t y = r.top; y < r.bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y - m_Bounds.top);
        std::uint32_t* count = m_Count.data() + row * static_cast<std::size_t>(m_Width);
        std::uint64_t* bits = m_Covered.data() + row * static_cast<std::size_t>(m_WordsPerRow);
        for (std::int32_t x = from; x < to; ++x)
            count[x] = static_cast<std::uint32_t>(static_cast<std::int64_t>(count[x]) + delta);
        for (std::int32_t w = firstWord; w <= lastWord; ++w) {
            const std::int32_t begin = std::max(from, w * 64);
            const std::int32_t end = std::min(to, w * 64 + 64);
            // For word 0 with begin 10 and end 20 this gives ((1 << 20) - 1) & (~0 << 10), bits 10
            // to 19. A full word is taken apart because shifting by 64 is undefined.
            const std::uint64_t span =
                (end - w * 64 == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (end - w * 64)) - 1) &
                (~std::uint64_t{0} << (begin - w * 64));
            // Added: every pixel of the span is covered now. Taken back: those whose count fell to 0 are
            // free.
            if (delta > 0) {
                bits[w] |= span;
                continue;
            }
            // A pixel may still lie under another tip, so the span's bits are rebuilt from the
            // counts rather than cleared.
            std::uint64_t word = 0;
            for (std::int32_t x = begin; x < end; ++x) word |= std::uint64_t{count[x] != 0} << (x - w * 64);
            bits[w] = (bits[w] & ~span) | word;
        }
    }
}

void CTVRValueTipPlaces::Add(const CTVRRect& rect)
{
    const CTVRRect r = rect.GetNormalized();
    // An empty rect never reaches the counts or the aside list, so its Remove does nothing either.
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (IsMapped(r))
        Cover(r, 1);
    else
        m_Aside.push_back(r);
}

void CTVRValueTipPlaces::Remove(const CTVRRect& rect)
{
    const CTVRRect r = rect.GetNormalized();
    if (r.left >= r.right || r.top >= r.bottom) return;
    if (IsMapped(r)) {
        Cover(r, -1);
        return;
    }
    // Only an exact match is erased, and only one of them: a rect added twice outside the bounds
    // needs two Removes.
    const auto it = std::find_if(m_Aside.begin(), m_Aside.end(), [&r](const CTVRRect& a) {
        return a.left == r.left && a.top == r.top && a.right == r.right && a.bottom == r.bottom;
    });
    if (it != m_Aside.end()) m_Aside.erase(it);
}

bool CTVRValueTipPlaces::RowCovered(std::int32_t row, std::int32_t left, std::int32_t right) const
{
    // Columns relative to the mapped bounds, already clipped to them.
    const std::uint64_t* bits = m_Covered.data() + static_cast<std::size_t>(row) * m_WordsPerRow;
    const std::int32_t first = left / 64;
    const std::int32_t last = (right - 1) / 64;
    for (std::int32_t w = first; w <= last; ++w) {
        std::uint64_t word = bits[w];
        // For left 10 and right 70: word 0 loses its bits below 10, and word 1 keeps bits 0 to 5
        // (columns 64 to 69). A right edge on a word boundary keeps the whole last word.
        if (w == first) word &= ~std::uint64_t{0} << (left % 64);
        if (w == last && right % 64 != 0) word &= ~std::uint64_t{0} >> (64 - right % 64);
        if (word != 0) return true;
    }
    return false;
}

bool CTVRValueTipPlaces::MeetsAside(const CTVRRect& rect) const
{
    CTVRRect common;
    return std::any_of(m_Aside.begin(), m_Aside.end(),
                       [&](const CTVRRect& a) { return common.Intersect(a, rect); });
}

bool CTVRValueTipPlaces::Meets(const CTVRRect& rect) const
{
    const CTVRRect r = rect.GetNormalized();
    if (MeetsAside(r)) return true;
    // Columns become relative to the bounds here; rows stay absolute until RowCovered is called.
    const std::int32_t left = std::max(r.left, m_Bounds.left) - m_Bounds.left;
    const std::int32_t right = std::min(r.right, m_Bounds.right) - m_Bounds.left;
    const std::int32_t top = std::max(r.top, m_Bounds.top);
    const std::int32_t bottom = std::min(r.bottom, m_Bounds.bottom);
    // No overlap with the bounds means no mapped tip can meet it, and the aside tips were already
    // asked.
    if (left >= right || top >= bottom) return false;
    for (std::int32_t y = top; y < bottom; ++y)
        if (RowCovered(y - m_Bounds.top, left, right)) return true;
    return false;
}

void CTVRValueTipPlaces::CountCoveredRows(std::int32_t left, std::int32_t right, std::int32_t top,
                                          std::int32_t bottom, std::vector<std::int32_t>& sums) const
{
    // Holds bottom - top + 1 entries with sums[0] = 0; rows outside the bounds count as free. With
    // top 0 and only rows 2 and 3 covered, sums runs 0, 0, 0, 1, 2, 2 and so on.
    sums.assign(static_cast<std::size_t>(std::max(0, bottom - top)) + 1, 0);
    const std::int32_t l = std::max(left, m_Bounds.left) - m_Bounds.left;
    const std::int32_t r = std::min(right, m_Bounds.right) - m_Bounds.left;
    for (std::int32_t y = top; y < bottom; ++y) {
        const bool covered =
            l < r && y >= m_Bounds.top && y < m_Bounds.bottom && RowCovered(y - m_Bounds.top, l, r);
        sums[static_cast<std::size_t>(y - top) + 1] =
            sums[static_cast<std::size_t>(y - top)] + (covered ? 1 : 0);
    }
}
