/*
 * Keeps an ordered list of channel pointers beside a parallel vector of ownership flags: the two
 * vectors always have the same length, and flag i tells whether the list must delete channel i.
 * Every add and insert goes through Insert, which clamps the position and returns the last index.
 * RemoveAt, Clear and the one-pass RemoveIf delete a channel only when its flag is set. The copy
 * methods clear this list first and rebuild it from new owned channels. The queries and whole-list
 * operations walk the channels in index order and forward to each channel.
 */
#include "model/channel_list.h"

#include "model/channel.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

CTVRChannelList::CTVRChannelList() = default;

// Clear deletes only the owned channels; pointers added by AddPointer or InsertAt are left to
// their caller.
CTVRChannelList::~CTVRChannelList() { Clear(); }

// ---------------------------------------------------------------------------------------------------
// adding and removing

std::int32_t CTVRChannelList::Insert(CTVRChannel* ch, std::uint32_t pos, bool owned)
{
    // A position past the end appends: pos 99 on a list of 4 inserts at 4. The return is the last
    // index, not at: inserting at 0 into 3 entries returns 3.
    const std::size_t at = std::min<std::size_t>(pos, m_channels.size());
    // If the flag insert throws, the channel insert has already succeeded, so the catch erases
    // that pointer again to keep both vectors the same length.
    try {
        m_channels.insert(m_channels.begin() + static_cast<std::ptrdiff_t>(at), ch);
        m_owned.insert(m_owned.begin() + static_cast<std::ptrdiff_t>(at), owned);
    } catch (...) {
        // Keep both arrays parallel; a channel we created must not leak.
        if (m_channels.size() > m_owned.size())
            m_channels.erase(m_channels.begin() + static_cast<std::ptrdiff_t>(at));
        // Only a channel the list would have owned is deleted; an unowned pointer stays with the
        // caller, and the exception goes on unchanged.
        if (owned) delete ch;
        throw;
    }
    return static_cast<std::int32_t>(m_channels.size()) - 1;
}

std::int32_t CTVRChannelList::AddNew() { return InsertNewAt(GetCount()); }

std::int32_t CTVRChannelList::AddNewChannels(std::uint32_t n)
{
    // Example: 3 entries with capacity 4 and n 10 give size 13, so room is max(13, 8) = 13; with n
    // 2 the size is 5 and room is max(5, 8) = 8.
    const std::size_t size = m_channels.size() + n;
    // At least doubling: a list grown one channel at a time still moves its entries only now and then.
    if (size > m_channels.capacity()) {
        const std::size_t room = std::max(size, 2 * m_channels.capacity());
        m_channels.reserve(room);
        m_owned.reserve(room);
    }
    // After the reserve, neither push_back reallocates, so flag and pointer are stored as a pair;
    // the unique_ptr holds the channel only until its pointer is stored.
    while (m_channels.size() < size) {
        auto channel = std::make_unique<CTVRChannel>();
        m_owned.push_back(true);
        m_channels.push_back(channel.release());
    }
    return static_cast<std::int32_t>(m_channels.size()) - 1;
}

std::int32_t CTVRChannelList::AddNewOfType(std::int32_t xType, std::uint32_t growthStep)
{
    return Insert(new CTVRChannel(xType, growthStep), GetCount(), true);
}

std::int32_t CTVRChannelList::AddCopy(const CTVRChannel* ch) { return InsertCopyAt(ch, GetCount()); }

std::int32_t CTVRChannelList::AddPointer(CTVRChannel* ch) { return InsertAt(ch, GetCount()); }

std::int32_t CTVRChannelList::InsertCopyAt(const CTVRChannel* ch, std::uint32_t pos)
{
    // A null source still inserts a blank owned channel. If CopyFrom throws, the copy is deleted
    // here because Insert has not taken it yet.
    auto* copy = new CTVRChannel();
    if (ch != nullptr) {
        try {
            copy->CopyFrom(*ch);
        } catch (...) {
            delete copy;
            throw;
        }
    }
    return Insert(copy, pos, true);
}

std::int32_t CTVRChannelList::InsertAt(CTVRChannel* ch, std::uint32_t pos)
{
    // Refusing null keeps every listed entry dereferenceable; the queries and loops below use each
    // pointer without a check. AddPointer reaches this too, so it also returns -1 for null.
    if (ch == nullptr) return -1;
    return Insert(ch, pos, false);
}

std::int32_t CTVRChannelList::InsertNewAt(std::uint32_t pos) { return Insert(new CTVRChannel(), pos, true); }

void CTVRChannelList::RemoveAt(std::uint32_t i)
{
    if (i >= m_channels.size()) return;
    // Ownership decides the delete; the erase then moves later entries down one place in both
    // vectors.
    if (m_owned[i]) delete m_channels[i];
    m_channels.erase(m_channels.begin() + i);
    m_owned.erase(m_owned.begin() + i);
}

void CTVRChannelList::Clear()
{
    // Both vectors are emptied only after the loop has read every flag; the name is kept.
    for (std::size_t i = 0; i < m_channels.size(); ++i)
        if (m_owned[i]) delete m_channels[i];
    m_channels.clear();
    m_owned.clear();
}

void CTVRChannelList::RemoveIf(const std::function<bool(const CTVRChannel&)>& remove, std::uint32_t first)
{
    // The survivors move down once each: removing entry by entry would move the tail for every removal,
    // which a recording of thousands of channels cannot afford.
    std::size_t kept = std::min<std::size_t>(first, m_channels.size());
    // kept trails i: each survivor is copied down to slot kept, removed owned entries are deleted
    // on the spot, and the resize cuts both tails. Example: k1 r1 k2 with r1 removed gives slot 0
    // k1, r1 skipped, slot 1 k2, resize to 2. Entries before first are never passed to remove.
    for (std::size_t i = kept; i < m_channels.size(); ++i) {
        if (remove(*m_channels[i])) {
            if (m_owned[i]) delete m_channels[i];
            continue;
        }
        m_channels[kept] = m_channels[i];
        m_owned[kept] = m_owned[i];
        ++kept;
    }
    m_channels.resize(kept);
    m_owned.resize(kept);
}

void CTVRChannelList::RemoveUnselected()
{
    RemoveIf([](const CTVRChannel& ch) { return ch.m_selected == 0; });
}

void CTVRChannelList::RemoveUnselectedBy(const CTVRChannelList& other)
{
    // On the same list, each position's mark is the channel's own flag, so the plain unselected
    // removal gives the same result.
    if (&other == this) {
        RemoveUnselected();
        return;
    }
    std::uint32_t j = 0;
    // RemoveIf asks once per entry in index order from 0, so j counts the position of the entry
    // being tested, and the channel argument is not needed. Positions at or past other's count
    // stay.
    RemoveIf([&](const CTVRChannel&) {
        const std::uint32_t at = j++;
        return at < other.GetCount() && other.m_channels[at]->m_selected == 0;
    });
}

void CTVRChannelList::RemoveEmpty()
{
    RemoveIf([](const CTVRChannel& ch) { return ch.GetCount() == 0; });
}

// ---------------------------------------------------------------------------------------------------
// copies

void CTVRChannelList::CopyFrom(const CTVRChannelList& other)
{
    if (&other == this) return;
    // Clear runs first, so every entry of the result is an owned copy, including the copies of
    // other's unowned entries.
    Clear();
    for (CTVRChannel* ch : other.m_channels) AddCopy(ch);
}

void CTVRChannelList::CopyHeadersFrom(const CTVRChannelList& other)
{
    if (&other == this) return;
    Clear();
    for (CTVRChannel* ch : other.m_channels) {
        const std::int32_t i = AddNew();
        // AddNew returns the last index, which here is the channel just added.
        m_channels[static_cast<std::size_t>(i)]->CopyHeader(*ch);
    }
}

void CTVRChannelList::CopyHeadersTo(CTVRChannelList& other) const { other.CopyHeadersFrom(*this); }

void CTVRChannelList::CopyTimeRangeFrom(const CTVRChannelList& other, const CTVRTime& t1, const CTVRTime& t2,
                                        bool keep)
{
    if (&other == this) return;
    Clear();
    for (CTVRChannel* ch : other.m_channels) {
        const std::int32_t i = AddNew();
        CTVRChannel& copy = *m_channels[static_cast<std::size_t>(i)];
        copy.CopyTimeRange(*ch, t1, t2, keep);
        // The range copy takes the header alone: without the value texts and the link pattern a valve's
        // "Offen" would read as its number.
        copy.CopyTextsFrom(*ch);
    }
}

// ---------------------------------------------------------------------------------------------------
// queries

CTVRChannel* CTVRChannelList::FindByNumber(std::int32_t n) const
{
    // Linear scan: when numbers repeat, the first match wins; nullptr when none matches.
    for (CTVRChannel* ch : m_channels)
        if (ch->m_channelNumber == n) return ch;
    return nullptr;
}

CTVRChannel* CTVRChannelList::FindByGroupAndName(const CTVRString& group, const CTVRString& name) const
{
    for (CTVRChannel* ch : m_channels)
        if (ch->m_group == group && ch->m_name == name) return ch;
    return nullptr;
}

std::uint32_t CTVRChannelList::GetMaxCount() const
{
    std::uint32_t n = 0;
    // 0 for an empty list.
    for (CTVRChannel* ch : m_channels) n = std::max(n, ch->GetCount());
    return n;
}

std::uint64_t CTVRChannelList::GetMemorySize() const
{
    std::uint64_t size = sizeof(*this) + static_cast<std::uint64_t>(m_name.GetLength());
    for (CTVRChannel* ch : m_channels) size += ch->GetMemorySize();
    return size;
}

double CTVRChannelList::GetMemorySizeMB() const { return static_cast<double>(GetMemorySize()) / 1048576.0; }

namespace {

bool AnyHasSamples(const std::vector<CTVRChannel*>& channels)
{
    for (CTVRChannel* ch : channels)
        if (ch->GetCount() > 0) return true;
    return false;
}

}  // namespace

double CTVRChannelList::GetXStart() const
{
    if (m_channels.empty()) return 0.0;
    if (!AnyHasSamples(m_channels)) return m_channels[0]->GetXStart();
    double x = m_channels[0]->GetXStart();
    for (CTVRChannel* ch : m_channels) x = std::min(x, ch->GetXStart());
    return x;
}

double CTVRChannelList::GetXEnd() const
{
    if (m_channels.empty()) return 0.0;
    if (!AnyHasSamples(m_channels)) return m_channels[0]->GetXEnd();
    double x = m_channels[0]->GetXEnd();
    for (CTVRChannel* ch : m_channels) x = std::max(x, ch->GetXEnd());
    return x;
}

CTVRString CTVRChannelList::GetXUnit() const
{
    if (m_channels.empty()) return CTVRString("s");
    for (CTVRChannel* ch : m_channels)
        if (ch->GetXType() == CTVRChannel::kXY) return ch->m_xUnit;
    return m_channels[0]->m_xUnit;
}

double CTVRChannelList::GetLargestXDelta() const
{
    if (m_channels.empty()) return 0.0;
    // Starts below any delta so that the first channel sets it; channels without samples count
    // here, unlike in GetSmallestXDelta.
    double d = -CTVRChannel::kBig;
    for (CTVRChannel* ch : m_channels) d = std::max(d, ch->GetXDelta());
    return d;
}

double CTVRChannelList::GetSmallestXDelta() const
{
    if (m_channels.empty()) return 0.0;
    double d = CTVRChannel::kBig;
    for (CTVRChannel* ch : m_channels) {
        // Empty channels and non-positive deltas are skipped; when none is left, the result stays
        // kBig, while an empty list gives 0.
        if (ch->GetCount() == 0) continue;
        const double v = ch->GetXDelta();
        if (v > 0.0 && v < d) d = v;
    }
    return d;
}

CTVRTime CTVRChannelList::GetEarliestStartTime() const
{
    if (m_channels.empty()) return CTVRTime();
    // Uses m_startTime whether or not the channel has samples; GetStartTime below looks at first
    // samples instead.
    CTVRTime t = m_channels[0]->m_startTime;
    for (CTVRChannel* ch : m_channels)
        if (ch->m_startTime < t) t = ch->m_startTime;
    return t;
}

CTVRTime CTVRChannelList::GetLatestEndTime() const
{
    if (m_channels.empty()) return CTVRTime();
    CTVRTime t = m_channels[0]->GetEndTime();
    for (CTVRChannel* ch : m_channels) {
        const CTVRTime e = ch->GetEndTime();
        if (e > t) t = e;
    }
    return t;
}

CTVRTime CTVRChannelList::GetStartTime() const
{
    if (m_channels.empty()) return CTVRTime();
    // found lets the first channel with samples set t, so the default CTVRTime never takes part.
    // Example: a starting at t0+1 with x0 0 and b starting at t0 with x0 0.5 give t0+0.5.
    bool found = false;
    CTVRTime t;
    for (CTVRChannel* ch : m_channels) {
        if (ch->GetCount() == 0) continue;
        const CTVRTime s = ch->GetFirstSampleTime();
        if (!found || s < t) t = s;
        found = true;
    }
    return found ? t : m_channels[0]->GetFirstSampleTime();
}

CTVRTime CTVRChannelList::GetNextSampleTime(const CTVRTime& t) const
{
    return GetNextSampleTimeMasked(t, std::vector<bool>());
}

CTVRTime CTVRChannelList::GetNextSampleTimeMasked(const CTVRTime& t, const std::vector<bool>& skip) const
{
    // Only a time strictly after t can replace this start value, so a sample lying exactly at t is
    // passed over.
    CTVRTime best(2958464.0);
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        // i > 0 keeps channel 0 in whatever skip says; a skip shorter than the list leaves the
        // rest unmasked, and the empty vector from GetNextSampleTime masks nothing.
        if (i > 0 && i < skip.size() && skip[i]) continue;
        const CTVRChannel* ch = m_channels[i];
        if (ch->GetCount() == 0) continue;
        const CTVRTime next = ch->GetNextSampleTime(t);
        if (next > t && next < best) best = next;
    }
    return best;
}

bool CTVRChannelList::HasInvalidSamples() const
{
    for (CTVRChannel* ch : m_channels)
        if (ch->m_hasInvalid) return true;
    return false;
}

bool CTVRChannelList::HaveSameXAxis() const
{
    // Each channel is checked against channel 0 at tolerance 0.0; an empty or one-channel list
    // counts as having the same axis.
    for (std::size_t i = 1; i < m_channels.size(); ++i)
        if (!m_channels[i]->HasSameXAxis(*m_channels[0], 0.0)) return false;
    return true;
}

bool CTVRChannelList::CompareWith(const CTVRChannelList& other, double& maxY, double& maxX, double& maxTime,
                                  bool dstTolerant) const
{
    // Lists of different size or name are unequal before any channel is compared; a channel
    // mismatch returns false at once and leaves the maxima holding only the channels compared so
    // far.
    if (GetCount() != other.GetCount() || !(m_name == other.m_name)) return false;
    maxY = -1.0;
    maxX = -1.0;
    maxTime = -CTVRChannel::kBig;
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        double y = 0.0;
        double x = 0.0;
        double t = 0.0;
        if (!m_channels[i]->CompareWith(*other.m_channels[i], y, x, t, dstTolerant)) return false;
        maxY = std::max(maxY, y);
        maxX = std::max(maxX, x);
        maxTime = std::max(maxTime, t);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// operations on every channel

void CTVRChannelList::TryConvertAllToXT()
{
    for (CTVRChannel* ch : m_channels) ch->TryConvertToXT();
}

void CTVRChannelList::AverageDownAll(std::uint32_t n)
{
    for (CTVRChannel* ch : m_channels) ch->AverageDown(n);
}

void CTVRChannelList::MaxDownAll(std::uint32_t n)
{
    for (CTVRChannel* ch : m_channels) ch->MaxDown(n);
}

void CTVRChannelList::MinDownAll(std::uint32_t n)
{
    for (CTVRChannel* ch : m_channels) ch->MinDown(n);
}

void CTVRChannelList::DecimateAll(std::uint32_t n)
{
    for (CTVRChannel* ch : m_channels) ch->Decimate(n);
}

void CTVRChannelList::CropAllToTimeRange(const CTVRTime& t1, const CTVRTime& t2, bool keep)
{
    for (CTVRChannel* ch : m_channels) ch->CropToTimeRange(t1, t2, keep);
}

void CTVRChannelList::FreeAllData()
{
    for (CTVRChannel* ch : m_channels) ch->FreeData(true, true);
}

void CTVRChannelList::SetAllSelected(bool selected)
{
    for (CTVRChannel* ch : m_channels) ch->m_selected = selected ? 1 : 0;
}

void CTVRChannelList::SetAllGroups(const CTVRString& group)
{
    for (CTVRChannel* ch : m_channels) ch->m_group = group;
}

void CTVRChannelList::ClearAllUnits()
{
    for (CTVRChannel* ch : m_channels) ch->m_unit = CTVRString();
}

void CTVRChannelList::SetAllStartTimes(const CTVRTime& t)
{
    for (CTVRChannel* ch : m_channels) ch->m_startTime = t;
}

void CTVRChannelList::ShiftAllStartTimes(double seconds)
{
    for (CTVRChannel* ch : m_channels) ch->ShiftStartTime(seconds);
}

void CTVRChannelList::MakeUniqueNames()
{
    // One pass with a count per name: recordings may hold thousands of channels. The names are looked up
    // where they stand (only the unique names change here), so no name is copied for the count.
    std::unordered_map<std::string_view, std::int32_t> seen;
    seen.reserve(m_channels.size());
    for (CTVRChannel* ch : m_channels) {
        // operator[] enters a new name with count 0. The views point into the channels' own
        // m_name, which the loop never changes, so they stay valid while the map lives. Example:
        // A, A, B, A give A, A@1, B, A@2.
        std::int32_t& k = seen[ch->m_name.View()];
        if (k == 0) {
            ch->m_uniqueName = ch->m_name;
        } else {
            CTVRString unique = ch->m_name;
            unique += '@';
            unique += k;
            ch->m_uniqueName = std::move(unique);
        }
        ++k;
    }
}

void CTVRChannelList::CropAllToLatestStart()
{
    // The crop start is the latest start time. Each channel converts it to its own x, so a channel
    // starting at t0 with 1 s steps loses its samples before t0+1.
    CTVRTime t;
    for (CTVRChannel* ch : m_channels)
        if (ch->m_startTime > t) t = ch->m_startTime;
    // The window runs to the end of each channel; an open end keeps its last sample, which a window
    // ending exactly at the end time would cut off.
    const double end = std::numeric_limits<double>::infinity();
    for (CTVRChannel* ch : m_channels) ch->CropToXRange(ch->GetXAtTime(t), end, true);
}

void CTVRChannelList::MergeFrom(const CTVRChannelList& other)
{
    if (&other == this) return;
    for (CTVRChannel* b : other.m_channels) {
        CTVRChannel* target = nullptr;
        for (CTVRChannel* a : m_channels) {
            // The first channel with equal name and group takes the merge. Copies appended earlier
            // in this loop are searched too, so two channels of other with the same name and group
            // end up in one copy.
            if (a->m_name == b->m_name && a->m_group == b->m_group) {
                target = a;
                break;
            }
        }
        if (target != nullptr)
            target->MergeChannel(*b, false);
        else
            AddCopy(b);
    }
}
