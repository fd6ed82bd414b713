// CTVRChannelList: a named, ordered list of channel pointers that knows, per entry, whether it owns the
// channel. The record, each curve window (which keeps copies of the channels it shows) and the block
// reader's selective reading hold their channels in one.
//
// Channels the list creates (AddNew, AddCopy, Insert...New/Copy) are owned and deleted when their entry
// is removed or the list is cleared; pointers handed in by AddPointer and InsertAt are not owned and
// must outlive their entry. Every add or insert returns the index of the last entry (the new count - 1).
// Nothing here takes a lock; only the channels' own merge and append take their data lock.
#pragma once

#include "foundation/string.h"
#include "foundation/time.h"

#include <cstdint>
#include <functional>
#include <vector>

class CTVRChannel;

class CTVRChannelList {
public:
    CTVRChannelList();
    // Clears (deleting the owned channels).
    ~CTVRChannelList();
    // A list owns channels: copies go through CopyFrom.
    CTVRChannelList(const CTVRChannelList&) = delete;
    CTVRChannelList& operator=(const CTVRChannelList&) = delete;

    // Exchanges the entries (with their ownership) of the two lists; the names stay.
    void SwapEntries(CTVRChannelList& other) noexcept
    {
        m_channels.swap(other.m_channels);
        m_owned.swap(other.m_owned);
    }

    // ---- entries ----
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_channels.size()); }
    bool IsEmpty() const { return m_channels.empty(); }
    // nullptr for an index past the end.
    CTVRChannel* GetAt(std::uint32_t i) const { return i < m_channels.size() ? m_channels[i] : nullptr; }
    CTVRChannel* operator[](std::uint32_t i) const { return GetAt(i); }
    // False for an index past the end.
    bool IsOwned(std::uint32_t i) const { return i < m_owned.size() && m_owned[i]; }
    void SetName(const CTVRString& name) { m_name = name; }
    CTVRString GetName() const { return m_name; }

    // ---- adding (each returns the new count - 1; Throws std::bad_alloc from the channel copies) ----
    std::int32_t AddNew();
    // n new channels at the end, the room for their entries taken at once (a reader meeting a channel
    // number far ahead makes every channel up to it).
    std::int32_t AddNewChannels(std::uint32_t n);
    std::int32_t AddNewOfType(std::int32_t xType, std::uint32_t growthStep);
    std::int32_t AddCopy(const CTVRChannel* ch);
    // Not owned; the caller keeps the channel alive while it is listed. nullptr is refused (-1).
    std::int32_t AddPointer(CTVRChannel* ch);
    // pos past the end appends.
    std::int32_t InsertCopyAt(const CTVRChannel* ch, std::uint32_t pos);
    std::int32_t InsertAt(CTVRChannel* ch, std::uint32_t pos);
    std::int32_t InsertNewAt(std::uint32_t pos);

    // ---- removing ----
    // Deletes channel i when owned and removes its entry; later entries move down. Nothing for an index
    // past the end.
    void RemoveAt(std::uint32_t i);
    // Deletes every owned channel and empties the list; the name stays.
    void Clear();
    void RemoveUnselected();
    // Position j is removed when other's channel j is not selected; positions past other's end stay.
    void RemoveUnselectedBy(const CTVRChannelList& other);
    void RemoveEmpty();
    // Removes (deleting the owned ones) the entries from `first` on for which `remove` is true, keeping the
    // order of the rest, in one pass: `remove` is asked once per entry, in order.
    void RemoveIf(const std::function<bool(const CTVRChannel&)>& remove, std::uint32_t first = 0);

    // ---- copies (nothing when other is this list; this list's name stays) ----
    void CopyFrom(const CTVRChannelList& other);
    void CopyHeadersFrom(const CTVRChannelList& other);
    void CopyHeadersTo(CTVRChannelList& other) const;
    void CopyTimeRangeFrom(const CTVRChannelList& other, const CTVRTime& t1, const CTVRTime& t2, bool keep);

    // ---- queries ----
    CTVRChannel* FindByNumber(std::int32_t n) const;
    // Case-sensitive.
    CTVRChannel* FindByGroupAndName(const CTVRString& group, const CTVRString& name) const;
    std::uint32_t GetMaxCount() const;
    // Bytes (an estimate).
    std::uint64_t GetMemorySize() const;
    double GetMemorySizeMB() const;
    // Smallest start / largest end over all channels (those without samples included); 0 for an empty
    // list; channel 0's when no channel has samples.
    double GetXStart() const;
    double GetXEnd() const;
    // "s" for an empty list; the x unit of the first XY channel, else of channel 0.
    CTVRString GetXUnit() const;
    double GetLargestXDelta() const;
    double GetSmallestXDelta() const;
    CTVRTime GetEarliestStartTime() const;
    CTVRTime GetLatestEndTime() const;
    CTVRTime GetStartTime() const;
    // 9999-12-31 (day count 2958464) when no channel has a later sample.
    CTVRTime GetNextSampleTime(const CTVRTime& t) const;
    // skip[i] set skips channel i > 0 (channel 0 always takes part); entries past skip's end take part.
    CTVRTime GetNextSampleTimeMasked(const CTVRTime& t, const std::vector<bool>& skip) const;
    bool HasInvalidSamples() const;
    bool HaveSameXAxis() const;
    bool CompareWith(const CTVRChannelList& other, double& maxY, double& maxX, double& maxTime,
                     bool dstTolerant) const;

    // ---- operations on every channel, in order ----
    void TryConvertAllToXT();
    void AverageDownAll(std::uint32_t n);
    void MaxDownAll(std::uint32_t n);
    void MinDownAll(std::uint32_t n);
    void DecimateAll(std::uint32_t n);
    void CropAllToTimeRange(const CTVRTime& t1, const CTVRTime& t2, bool keep);
    void FreeAllData();
    void SetAllSelected(bool selected);
    void SetAllGroups(const CTVRString& group);
    void ClearAllUnits();
    void SetAllStartTimes(const CTVRTime& t);
    void ShiftAllStartTimes(double seconds);
    // Unique name of each channel: its name, or name + "@" + k where k counts the earlier channels of
    // the same name (case-sensitive).
    void MakeUniqueNames();
    void CropAllToLatestStart();
    // Each channel of other merges into the first channel of equal name and group, else is appended as
    // a copy.
    void MergeFrom(const CTVRChannelList& other);

private:
    std::int32_t Insert(CTVRChannel* ch, std::uint32_t pos, bool owned);

    CTVRString m_name;
    std::vector<CTVRChannel*> m_channels;
    std::vector<bool> m_owned;
};
