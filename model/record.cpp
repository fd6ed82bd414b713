/*
 * Implements CTVRRecord: reset, move and copy of a record, start-time and display-settings access,
 * title, comment, date and time lookups through the variables, and channel operations that mostly
 * pass through to the channel list. The display settings are owned through a unique_ptr that may
 * be null, and every method that reads them checks for null first. MergeFrom and
 * MakeChannelNamesUnique also keep the plots of the display settings in step with the channels
 * they match by name and group.
 */
#include "model/record.h"

#include "model/channel.h"
#include "model/display_settings.h"

#include <optional>

CTVRRecord::CTVRRecord() = default;

CTVRRecord::~CTVRRecord()
{
    // Clears the variables, then the channels, then the display settings.
    m_variables.RemoveAll();
    m_channels.Clear();
    m_displaySettings.reset();
}

// ---------------------------------------------------------------------------------------------------
// lifecycle and copies

void CTVRRecord::Reset(bool keepSettings)
{
    m_name = CTVRString();
    m_startTime = CTVRTime();
    m_variables.RemoveAll();
    m_channels.Clear();
    if (!keepSettings) m_displaySettings.reset();
}

void CTVRRecord::TakeFrom(CTVRRecord& other)
{
    // Without this guard, the Reset(false) call below would wipe the record before it could take
    // anything from itself.
    if (&other == this) return;
    Reset(false);
    m_name = other.m_name;
    m_startTime = other.m_startTime;
    m_variables = std::move(other.m_variables);
    // This list is empty after the Reset above, so the swap hands other's entries over and leaves
    // other's list empty.
    m_channels.SwapEntries(other.m_channels);
    m_displaySettings = std::move(other.m_displaySettings);
    // Resetting other afterwards leaves it in the defined Reset(false) state, whatever the moves
    // above left behind; m_fftParams is untouched on both sides.
    other.Reset(false);
}

void CTVRRecord::CopyHeader(const CTVRRecord& other)
{
    if (&other == this) return;
    // When other has no settings, this record's own settings are deleted rather than kept, so both
    // records end up with the same settings state.
    if (other.m_displaySettings != nullptr)
        SetDisplaySettings(*other.m_displaySettings);
    else
        m_displaySettings.reset();
    // The name, start time, channels and spectrum options stay as they were; CopyFrom adds only
    // the channels.
    m_variables.Copy(other.m_variables);
}

void CTVRRecord::CopyFrom(const CTVRRecord& other)
{
    if (&other == this) return;
    CopyHeader(other);
    // The channels are copied after the header, because CopyHeader does not touch them.
    m_channels.CopyFrom(other.m_channels);
}

// ---------------------------------------------------------------------------------------------------
// times and display settings

CTVRTime CTVRRecord::GetStartTime() const
{
    // Example: with an own start time of t0 and one channel starting at t0 + 60, the result is t0
    // + 60, even though the own time is earlier.
    return m_channels.IsEmpty() ? m_startTime : m_channels.GetEarliestStartTime();
}

void CTVRRecord::SetStartTime(const CTVRTime& t)
{
    m_startTime = t;
    // Every channel is set as well, so that GetStartTime returns t afterwards whether or not there
    // are channels.
    m_channels.SetAllStartTimes(t);
}

void CTVRRecord::GetDisplaySettings(CTVRDisplaySettings& out) const
{
    // The out parameter is overwritten in both branches, so nothing the caller put into it
    // survives.
    if (m_displaySettings == nullptr)
        out = CTVRDisplaySettings();
    else
        out = *m_displaySettings;
}

void CTVRRecord::SetDisplaySettings(const CTVRDisplaySettings& settings)
{
    // Passing the record's own settings object back in does nothing, instead of copying it onto
    // itself.
    if (m_displaySettings.get() == &settings) return;
    // The copy constructor keeps every field, the minimum pane height included.
    m_displaySettings = std::make_unique<CTVRDisplaySettings>(settings);
}

void CTVRRecord::DeleteDisplaySettings() { m_displaySettings.reset(); }

// ---------------------------------------------------------------------------------------------------
// title, comment, date and time

CTVRString CTVRRecord::GetTitle(bool hiddenOnly) const
{
    CTVRString title;
    // Example file names: "C:\data\run7.tvd" gives "run7", and "/data/v1.2/run" gives "run",
    // because only the file part is searched for an extension.
    if (m_variables.GetTitle(title, hiddenOnly)) return title;
    // Recordings made elsewhere may carry a Windows path; the file part is split at either separator.
    return m_name.GetFileName().GetWithoutExtension();
}

bool CTVRRecord::HasTitle() const { return m_variables.HasTitle(); }

void CTVRRecord::SetTitle(const CTVRString& text) { m_variables.SetTitle(text); }

CTVRString CTVRRecord::GetComment() const
{
    CTVRString comment;
    // Returns an empty string when there is no comment, whatever GetComment left in its argument.
    if (!m_variables.GetComment(comment)) return CTVRString();
    return comment;
}

bool CTVRRecord::HasComment() const { return m_variables.HasComment(); }

void CTVRRecord::SetComment(const CTVRString& text, bool hidden) { m_variables.SetComment(text, hidden); }

namespace {

std::int32_t FindEither(const CTVRVariables& variables, const char* first, const char* second)
{
    // The first name wins whenever it exists. With both "Date" and "Datum" stored, the index of
    // "Datum" is returned, whatever order they were added in.
    std::int32_t i = variables.FindAnyIndex(CTVRString(first));
    if (i >= 0) return i;
    i = variables.FindAnyIndex(CTVRString(second));
    // Any negative result becomes -1.
    return i >= 0 ? i : -1;
}

}  // namespace

std::int32_t CTVRRecord::FindDateVariable() const { return FindEither(m_variables, "Datum", "Date"); }

std::int32_t CTVRRecord::FindTimeVariable() const { return FindEither(m_variables, "Zeit", "Time"); }

// ---------------------------------------------------------------------------------------------------
// channel operations

bool CTVRRecord::SharesChannelName(const CTVRRecord& other) const
{
    // Compares names only, ignoring group and unit, with one pass over this record's channels for
    // each channel of other.
    for (std::uint32_t i = 0; i < other.m_channels.GetCount(); ++i) {
        const CTVRString& name = other.m_channels.GetAt(i)->m_name;
        for (std::uint32_t j = 0; j < m_channels.GetCount(); ++j)
            if (m_channels.GetAt(j)->m_name == name) return true;
    }
    return false;
}

void CTVRRecord::CopyTimeRangeFrom(const CTVRRecord& other, const CTVRTime& t1, const CTVRTime& t2, bool keep)
{
    m_channels.CopyTimeRangeFrom(other.m_channels, t1, t2, keep);
}

void CTVRRecord::CropToTimeRange(const CTVRTime& t1, const CTVRTime& t2, bool keep)
{
    m_channels.CropAllToTimeRange(t1, t2, keep);
}

bool CTVRRecord::CompareWith(const CTVRRecord& other, double& maxY, double& maxX, double& maxTime,
                             bool dstTolerant) const
{
    return m_channels.CompareWith(other.m_channels, maxY, maxX, maxTime, dstTolerant);
}

namespace {

// Returns the first plot whose name matches, and whose group matches too unless ignoreGroup is
// set; returns nullptr when there is none.
CTVRPlotSettings* FindPlotOf(CTVRDisplaySettings& settings, const CTVRChannel& ch, bool ignoreGroup)
{
    for (CTVRPlotSettings& plot : settings.Plots)
        if (plot.Name == ch.m_name && (ignoreGroup || plot.Group == ch.m_group)) return &plot;
    return nullptr;
}

}  // namespace

void CTVRRecord::MergeFrom(const CTVRRecord& other, bool atEnd, bool ignoreGroup)
{
    // Merging a record into itself does nothing.
    if (&other == this) return;
    // Markers of other's channels that move along their channel are shifted in a working copy of other's
    // settings, which is what this record takes the markers from: the other record stays as it was.
    std::optional<CTVRDisplaySettings> otherSettings;
    // Stays empty when other has no settings; both shift branches and the final marker merge check
    // for that.
    if (other.m_displaySettings != nullptr) otherSettings.emplace(*other.m_displaySettings);

    const std::uint32_t otherCount = other.m_channels.GetCount();
    for (std::uint32_t bi = 0; bi < otherCount; ++bi) {
        const CTVRChannel& b = *other.m_channels.GetAt(bi);
        CTVRChannel* a = nullptr;
        // Takes the first channel of this record with the same name, group (unless ignoreGroup)
        // and unit; a differing unit never matches.
        for (std::uint32_t ai = 0; ai < m_channels.GetCount(); ++ai) {
            CTVRChannel* c = m_channels.GetAt(ai);
            if (c->m_name == b.m_name && (ignoreGroup || c->m_group == b.m_group) && c->m_unit == b.m_unit) {
                a = c;
                break;
            }
        }
        if (a != nullptr) {
            // A positive shift moves other's markers in the working copy. A negative shift moves
            // this record's own markers by its absolute value. Example: a merged channel starting
            // 2 s later turns a marker at 0.5 into 2.5.
            const double shift = a->MergeChannel(b, atEnd);
            if (shift > 0.0 && otherSettings.has_value()) {
                if (CTVRPlotSettings* plot = FindPlotOf(*otherSettings, b, ignoreGroup))
                    plot->ShiftMarkers(shift);
            } else if (shift < 0.0 && m_displaySettings != nullptr) {
                if (CTVRPlotSettings* plot = FindPlotOf(*m_displaySettings, *a, ignoreGroup))
                    plot->ShiftMarkers(-shift);
            }
        } else {
            // An unmatched channel is appended as a copy. It gets a plot only when this record
            // already has display settings.
            m_channels.AddCopy(&b);
            if (m_displaySettings != nullptr) m_displaySettings->AddPlotForChannel(b);
        }
    }
    // Markers are taken over only when both records have settings.
    if (m_displaySettings != nullptr && otherSettings.has_value())
        m_displaySettings->MergeMarkers(*otherSettings);
    m_channels.TryConvertAllToXT();
}

void CTVRRecord::MakeChannelNamesUnique(CTVRRecord& other) const
{
    if (&other == this) return;
    // Checks name and group against this record's channels only.
    const auto nameTaken = [this](const CTVRString& name, const CTVRString& group) {
        for (std::uint32_t i = 0; i < m_channels.GetCount(); ++i) {
            const CTVRChannel* c = m_channels.GetAt(i);
            if (c->m_name == name && c->m_group == group) return true;
        }
        return false;
    };
    for (std::uint32_t i = 0; i < other.m_channels.GetCount(); ++i) {
        CTVRChannel* ch = other.m_channels.GetAt(i);
        if (!nameTaken(ch->m_name, ch->m_group)) continue;
        const CTVRString oldName = ch->m_name;
        CTVRString newName;
        // Counts up from 2 until a free name is found. With "A" and "A_2" both taken in the same
        // group, "A" becomes "A_3".
        for (std::int32_t n = 2;; ++n) {
            newName = oldName;
            newName += '_';
            newName += n;
            if (!nameTaken(newName, ch->m_group)) break;
        }
        ch->m_name = newName;
        // Plots are renamed by the old name alone, without checking their group.
        if (other.m_displaySettings != nullptr) {
            for (CTVRPlotSettings& plot : other.m_displaySettings->Plots)
                if (plot.Name == oldName) plot.Name = newName;
        }
    }
}
