// CTVRRecord: the data of one document: the recording's source path, its start time, its channels, its
// variables (title and comment among them), its optional display settings and its spectrum options.
// The block reader fills it; the record window shows it; the document resets it before loading and
// copies it for CSV export.
#pragma once

#include "foundation/string.h"
#include "foundation/time.h"
#include "foundation/variable.h"
#include "model/channel_list.h"

#include <cstdint>
#include <memory>

class CTVRDisplaySettings;

// Options of the spectrum computation. Plain record, copied by assignment.
class CTVRFftParams {
public:
    CTVRFftParams() = default;
    CTVRFftParams(const CTVRFftParams&) = default;
    CTVRFftParams& operator=(const CTVRFftParams&) = default;
    bool operator==(const CTVRFftParams&) const = default;

    std::uint8_t m_removeMean = 1;        // subtract the mean of the valid samples before the transform
    std::uint8_t m_resampleXY = 1;        // explicit-x channels are made equidistant first (else no spectrum)
    std::uint8_t m_power = 0;             // square the amplitudes afterwards
    std::uint32_t m_smoothingPoints = 0;  // 2 or more: smooth the result over this many points
    double m_smoothingWidth = 0.0;        // below 2 points: smooth over this width in x units when positive
    std::uint32_t m_padMode = 0;          // 0 automatic, 1 truncate, 2 pad, 3 resample (others truncate)
    std::uint32_t m_window = 0;           // 0 none, 1 Hann, 2 Hamming, 3 Blackman-Harris (4 terms)
    std::int32_t m_lastSamples = -1;      // above 2 and below the count: analyse only the last samples
};

class CTVRRecord {
public:
    CTVRRecord();
    // Empties the variables, clears the channels (deleting the owned ones), deletes the display settings.
    ~CTVRRecord();
    // Copies go through CopyFrom / CopyHeader.
    CTVRRecord(const CTVRRecord&) = delete;
    CTVRRecord& operator=(const CTVRRecord&) = delete;

    // ---- plain parts (the block reader fills them directly) ----
    CTVRString m_name;     // the recording's source path
    CTVRTime m_startTime;  // the record's own start time (see GetStartTime)
    CTVRChannelList m_channels;
    CTVRVariables m_variables;
    CTVRFftParams m_fftParams;

    CTVRChannelList& GetChannels() { return m_channels; }
    const CTVRChannelList& GetChannels() const { return m_channels; }
    CTVRVariables& GetVariables() { return m_variables; }
    const CTVRVariables& GetVariables() const { return m_variables; }
    CTVRFftParams& GetFftParams() { return m_fftParams; }
    const CTVRFftParams& GetFftParams() const { return m_fftParams; }

    // ---- lifecycle and copies ----
    // Empties the name, start time 0, no variables, no channels; unless keepSettings, no display settings.
    void Reset(bool keepSettings);
    // Display settings (copied, or deleted when other has none) and variables; not the name, start time,
    // channels or spectrum options. Nothing when other is this record.
    void CopyHeader(const CTVRRecord& other);
    // What a read put into other: name, start time, variables, channels and display settings move over
    // (the spectrum options stay); other is left as Reset(false) leaves it. Nothing when other is this.
    void TakeFrom(CTVRRecord& other);
    // CopyHeader, then deep copies of other's channels (all owned).
    void CopyFrom(const CTVRRecord& other);

    // ---- name and times ----
    CTVRString GetName() const { return m_name; }
    void SetName(const CTVRString& name) { m_name = name; }
    // The earliest channel start time when there are channels, else the record's own start time.
    CTVRTime GetStartTime() const;
    // The record's and every channel's start time.
    void SetStartTime(const CTVRTime& t);

    // ---- display settings (owned; null means the recording has none) ----
    bool HasDisplaySettings() const { return m_displaySettings != nullptr; }
    // nullptr when the record has none; owned by the record.
    CTVRDisplaySettings* GetDisplaySettingsPtr() { return m_displaySettings.get(); }
    const CTVRDisplaySettings* GetDisplaySettingsPtr() const { return m_displaySettings.get(); }
    // A copy of them, or default settings when the record has none.
    void GetDisplaySettings(CTVRDisplaySettings& out) const;
    // Stores a copy (full copy, the minimum pane height included).
    void SetDisplaySettings(const CTVRDisplaySettings& settings);
    void DeleteDisplaySettings();

    // ---- title, comment, date and time variables ----
    // The title variable; without one, the file part of the name (split at the last '/' or '\') without
    // its extension.
    CTVRString GetTitle(bool hiddenOnly = false) const;
    bool HasTitle() const;
    void SetTitle(const CTVRString& text);
    // Empty when there is none.
    CTVRString GetComment() const;
    bool HasComment() const;
    void SetComment(const CTVRString& text, bool hidden = true);
    // Index of "Datum" (either flag), else "Date", else -1.
    std::int32_t FindDateVariable() const;
    // Index of "Zeit", else "Time", else -1.
    std::int32_t FindTimeVariable() const;

    // ---- channel operations ----
    bool SharesChannelName(const CTVRRecord& other) const;
    void CopyTimeRangeFrom(const CTVRRecord& other, const CTVRTime& t1, const CTVRTime& t2, bool keep);
    void CropToTimeRange(const CTVRTime& t1, const CTVRTime& t2, bool keep);
    bool CompareWith(const CTVRRecord& other, double& maxY, double& maxX, double& maxTime,
                     bool dstTolerant) const;
    // Merges other's channels into this record (matching by name, group unless ignoreGroup, and y unit),
    // moving the markers of shifted channels and taking over other's markers.
    void MergeFrom(const CTVRRecord& other, bool atEnd, bool ignoreGroup);
    // Renames each channel of other whose name and group equal a channel of this record to name + "_" + n
    // (smallest n >= 2 that no channel of this record in that group bears), and renames other's plots
    // of the old name to match.
    void MakeChannelNamesUnique(CTVRRecord& other) const;

private:
    std::unique_ptr<CTVRDisplaySettings> m_displaySettings;
};
