// CTVRRowWalk: rows of samples over channels of any rates and offsets, walked one at a time: the rows
// of the CSV export and of the curve window's value table, which so list the same rows.
//
// Every row stands for samples, and its time text is theirs: each sample's time (relative: the time of
// day, start + position) or own x is rounded to the decimals the row's text shows
// (CTVRRowKey). The samples of all channels are taken in the order of their positions (equal
// positions in the order of the channels), and a row takes the next sample as long as it has the row's
// text and its channel is not on the row yet; otherwise the sample begins the next row, and only
// samples of exactly its position (of other channels) may still join the row. So every sample
// stands on exactly one row, under its own text; rows follow the samples' order in time and never
// descend; samples of different channels with the same text share a row unless a sample between them
// needs a row of its own; two samples of one channel never share a row (a channel with several samples
// of one text gives as many rows of that text); there is no row without a sample. A row's position is
// that of its earliest sample; missing values are interpolated there.
//
// The channels are taken in their order; a channel with exactly the x axis of the one taken before it
// shares that one's rows (its source); matrices and channels without samples give none; positions that
// are not finite numbers are left out. Each channel's positions are read where they lie, but those of an
// explicit-x channel out of order, which are read from a copy in their order; nothing else is stored per
// position.
#pragma once

#include "foundation/key_sort.h"
#include "foundation/time.h"
#include "platform/sample_storage.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class CTVRChannel;

// The text a time or position is written with: whole + units / 10^decimals, 0 <= units < 10^decimals.
// The number is rounded as the decimal value it stands for: one within its rounding noise of a half unit
// counts as the half (a sample at 0.05 s reads 0.1 with one decimal whether its computed time lies a
// little above or below), and halves go away from zero; truncated (the whole seconds of a time of day
// written without decimals), one within that noise, or within `carry`, below a whole one counts as that
// one. The noise is what the few roundings of computing the number can amount to: some units of the
// last bit of the largest number it was computed from. A sample that lies truly near a half is not one
// (44.1 kHz from 12345.6 s: sample 202 at 12345.604580498866 s reads 12345.604580).
struct CTVRRowKey {
    double whole = 0.0;  // an integer
    std::int64_t units = 0;

    bool operator==(const CTVRRowKey& o) const { return whole == o.whole && units == o.units; }
    bool operator!=(const CTVRRowKey& o) const { return !(*this == o); }
    bool operator<(const CTVRRowKey& o) const
    {
        return whole < o.whole || (whole == o.whole && units < o.units);
    }

    // decimals 0..17; v finite. v was computed from numbers of up to `magnitude` in all (a start, an
    // origin, an offset, a product of index and step), whose rounding errors it carries.
    static CTVRRowKey Of(double v, std::int32_t decimals, bool truncate, double magnitude = 0.0,
                         double carry = 0.0);
    // 10^decimals.
    static std::int64_t Scale(std::int32_t decimals);
};

class CTVRRowWalk {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr std::int32_t kNoSource = -1;

    // Sets up the walk over the channels; start becomes the earliest first-sample time (day 0 when no
    // channel has samples). With relative (layouts 1 to 5), every channel's positions are moved by its
    // start time minus start, and a row's text is the time of day start + position with `decimals`
    // decimals of the second (without decimals the whole second); without it (layout 7) the positions
    // stay relative to each channel's own start and the text is the position with `decimals` decimals.
    // normalise: a time of day without decimals within half a microsecond of the next second is that
    // second (CTVRTime::NormalizeFraction). False (and an empty walk) when the rows could be more than
    // the load budget (tvr::LoadBudgetBytes) allows for.
    bool Init(const std::vector<const CTVRChannel*>& channels, bool relative, std::int32_t decimals,
              CTVRTime& start, bool normalise = false);
    // The decimals that tell a sample from the next of its channel: at least `least`, more where an
    // equidistant channel steps finer than 10^-least, but never more than the largest time's double
    // holds (15 significant digits): beyond those, digits print rounding noise and tell nothing apart.
    std::int32_t DecimalsTellingSamplesApart(std::int32_t least) const;
    // The next row: its position; false at the end.
    bool Next(double& pos);
    // The text of the current row, of start + position (relative) or of the position: start's whole
    // second plus `whole` seconds and the units of the decimals, or the position's whole and units.
    const CTVRRowKey& Key() const { return m_key; }
    // The source whose rows channel k (of the list given to Init) is on; kNoSource for none.
    std::int32_t SourceOf(std::size_t k) const { return m_sourceOf[k]; }
    // The sample of a source on the current row, or kNone.
    std::uint32_t SampleOf(std::int32_t source) const
    {
        return source < 0 ? kNone : m_sources[static_cast<std::size_t>(source)].current;
    }
    // The most rows the walk can produce (the sum of the sources' counts).
    std::uint64_t GetBound() const { return m_bound; }
    // The samples of the sources that the rows so far took, and those passed for want of a finite
    // position: it grows with every row and is GetBound once the walk is over, however many samples the
    // rows shared. The measure of a walk's progress.
    std::uint64_t GetPassed() const { return m_passed; }
    // Whether the walk is over one source of equidistant, finite, rising (or equal) positions, before
    // its first row: then its rows are that source's samples, sample k on row k at GridPosition(k), and
    // a caller may find any row without walking to it.
    bool IsOneGrid() const;
    double GridPosition(std::uint64_t row) const
    {
        const Source& s = m_sources.front();
        return s.x0 + static_cast<double>(row) * s.dx + s.shift;
    }
    // The text of a position of a source's sample (its channel's x plus ShiftOf), as the rows give it:
    // every sample on a row has the row's text.
    CTVRRowKey KeyAt(std::int32_t source, double pos) const
    {
        return KeyOf(m_sources[static_cast<std::size_t>(source)], pos);
    }
    // What a source's positions are moved by: its start time minus the common start (relative), else 0.
    double ShiftOf(std::int32_t source) const { return m_sources[static_cast<std::size_t>(source)].shift; }
    // The current row's position counted from the common start, rounded to `decimals` as the rows' texts
    // are (halves away from zero): the row's seconds since the start say the time its text says.
    CTVRRowKey PositionKey(std::int32_t decimals) const
    {
        return CTVRRowKey::Of(m_rowPos, decimals, false, m_rowMagnitude + std::fabs(m_rowPos) + m_base);
    }

private:
    struct Source {
        const double* x = nullptr;                // explicit positions, or null for x0 + i * dx
        const tvr::KeyedSample* order = nullptr;  // the samples by position, where they are out of order
        double x0 = 0.0;
        double dx = 0.0;
        double shift = 0.0;
        double magnitude = 0.0;  // of the numbers besides the position that its times are computed from
        bool reverse = false;    // a falling step: the positions are taken from the last one
        std::uint32_t n = 0;
        // The next sample not yet on a row (in taking order), its position and its text.
        std::uint32_t scan = 0;
        bool havePeek = false;
        double peekPos = 0.0;
        CTVRRowKey peekKey;
        std::uint32_t current = kNone;  // the sample on the current row

        std::uint32_t IndexAt(std::uint32_t t) const
        {
            return order != nullptr ? order[t].index : reverse ? n - 1 - t : t;
        }
        double PositionAt(std::uint32_t t) const
        {
            if (order != nullptr) return order[t].key + shift;
            const std::uint32_t i = IndexAt(t);
            return x != nullptr ? x[i] + shift : x0 + i * dx + shift;
        }
    };

    // Moves a source's peek to its next sample with a finite position.
    void Peek(Source& s) const;
    // Whether source a's next sample comes before source b's: by position, then by list order.
    bool Before(std::uint32_t a, std::uint32_t b) const
    {
        const Source& sa = m_sources[a];
        const Source& sb = m_sources[b];
        return sa.peekPos < sb.peekPos || (sa.peekPos == sb.peekPos && a < b);
    }
    // The sources with samples left, as a heap with the earliest next sample on top.
    void SiftDown(std::size_t i);
    void PopTop();
    void Push(std::uint32_t source);
    CTVRRowKey KeyOf(const Source& s, double pos) const
    {
        return CTVRRowKey::Of(m_base + pos, m_decimals, m_truncate, s.magnitude + std::fabs(pos), m_carry);
    }

    std::int32_t m_decimals = 0;
    bool m_truncate = false;
    double m_carry = 0.0;
    double m_base = 0.0;  // added to a position before it is rounded: start's fraction of a second
    double m_rowPos = 0.0;
    double m_rowMagnitude = 0.0;  // of the current row's earliest sample
    std::uint64_t m_bound = 0;
    std::uint64_t m_passed = 0;
    CTVRRowKey m_key;
    std::vector<Source> m_sources;
    std::vector<std::uint32_t> m_heap;
    std::vector<std::uint32_t> m_aside;  // sources whose next sample waits for the next row
    std::vector<std::int32_t> m_sourceOf;
    // The samples of explicit-x channels out of order, by position, with their positions; as large as
    // their positions, so paged with them.
    using Order = tvr::SortVector<tvr::KeyedSample>;
    std::vector<Order> m_orders;
};
