// CTVRChannel: one measurement channel with its header (names, units, start time, x scale, colour) and
// its samples. The class is split over several sources:
//   channel.cpp          storage, construction, copying, appends, value texts, rescaling, the data lock
//   channel_queries.cpp  reading values, searches, interpolation, ranges, statistics, comparisons
//   channel_matrix.cpp   matrix (Z) channels: builders, index conversions, scans, bilinear values
// Further groups of members (transforms, computations, filters, spectrum, block readers) live in their
// own sources; their sections below are marked.
//
// x-types: 0 XT (equidistant, x = x0 + i * dx, no x array), 1 XY (explicit x array parallel to y),
// 2 Z (matrix: count / columns rows of columns values, row-major).
//
// Storage: plain arrays of `capacity` elements each (x only for XY), held in malloc/realloc storage.
// The invalid-flag array exists only once a sample has been flagged: no flag array means every sample
// is valid, so channels without gaps never spend or touch a byte per sample on flags. Growth follows the
// channel's growth step, which starts at 1000 and is raised to a tenth of the capacity whenever the capacity
// is set, so large channels grow by about 10 % at a time. Capacities of 2^29 samples or more, and any growth
// that cannot be allocated, throw std::bad_alloc.
//
// Indexes are unsigned; an index range given as (-1, -1) means the whole channel (-1 converts to
// kAll). Invalid samples keep a stored value but every value accessor reads them as 0.
#pragma once

#include "foundation/string.h"
#include "foundation/time.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CTVRRectD;
class CTVRFile;
class CTVRFftParams;
class CTVRFilterDesign;
class CTVRChannelSummary;
struct TVRQuantGrid;

// The rounding of a value to an index used by all channel code: half away from zero, saturating at
// 2147483646 above and -2147483647 below. NaN gives 0; +inf and -inf give the bounds.
int RoundToInt(double v);
// The truncating twin (toward zero) with the same saturation bounds; NaN gives 0. Every double-to-index
// conversion of the channel goes through one of these two.
int TruncateToInt(double v);
// The last point of the grid origin + k * step (k = 0 .. n - 1, each the double the channel computes for
// it) at or before v, or with strict before v; -1 when there is none or v is not a number. A sample or
// column exactly at v is found: (v - origin) / step alone often truncates to the index before it.
std::int64_t GridIndexAtOrBefore(double v, double origin, double step, std::uint32_t n, bool strict = false);
// How far a number may lie from the value it stands for when it was computed from numbers whose
// magnitudes add up to `magnitude`: an origin plus an index times a step (each rounding once, the step
// itself a rounded decimal), a decimal text of 16 or more digits read back, a difference of two times.
// Two units in the last place of that sum (four to eight of a position on a zero origin): what these
// roads can add up to, and far below any step a recording has.
inline double RoundingNoise(double magnitude) { return magnitude * 0x1p-51; }
// The point of the grid origin + k * step (k = 0 .. n - 1) that lies within rounding noise of v, noise of
// numbers of `magnitude` counted in too; v itself when none does. A value on a point, typed as a decimal
// or computed on another road, then finds that point.
double GridPointNear(double v, double origin, double step, std::uint32_t n, double magnitude = 0.0);

class CTVRChannel {
public:
    // ---- constants ----
    static constexpr std::int32_t kXT = 0;
    static constexpr std::int32_t kXY = 1;
    static constexpr std::int32_t kZ = 2;
    // Index range marker for "whole channel" (-1 as unsigned).
    static constexpr std::uint32_t kAll = 0xFFFFFFFFu;
    // Capacities of this many samples or more are refused with std::bad_alloc.
    static constexpr std::uint32_t kMaxSamples = 1u << 29;
    static constexpr std::uint32_t kDefaultGrowthStep = 1000;
    // Value-text indexes above this bound are refused by SetValueText: the table size (index + 1) must
    // stay a 32-bit count. Any index a file can carry below it costs memory only for its own text.
    static constexpr std::uint32_t kMaxValueTextIndex = 0xFFFFFFFEu;
    // How long Lock waits for the data lock, in milliseconds.
    static constexpr std::uint32_t kDefaultLockWaitMs = 30000;
    // Running extremes start here; a scan over no sample returns them.
    static constexpr double kBig = 1e300;

    // ---- header fields (plain fields that the readers and dialogs assign directly) ----
    std::int16_t m_storageType = 5;        // sample coding for the block writer: 4 float, 5 double
    std::int16_t m_storedStorageType = 5;  // the coding as read from the file
    CTVRString m_name;
    CTVRString m_group;
    CTVRString m_infoText;
    CTVRString m_uniqueName;  // name, or name + "@" + k, unique within a channel list
    CTVRString m_sourceFile;  // path of the block file the channel was read from
    std::int32_t m_channelNumber = -1;
    CTVRString m_xUnit;             // default "s"
    CTVRString m_unit;              // y unit
    CTVRString m_rowUnit;           // unit of the matrix row axis
    CTVRTime m_startTime;           // time of x = 0
    double m_dx = 1.0;              // sample spacing (XT); column spacing (Z)
    double m_x0 = 0.0;              // x of sample 0 (XT); x of column 0 (Z)
    std::uint8_t m_ascending = 1;   // x never decreases (always 1 for XT)
    std::uint8_t m_hasInvalid = 0;  // at least one sample is flagged invalid
    std::int32_t m_colour = -1;     // display colour 0x00BBGGRR; -1 automatic
    double m_xOffset = 0.0;         // change only through SetXOffset (it moves the x values)
    double m_yOffset = 0.0;         // change only through SetYOffset (it moves the values)
    double m_yFactor = 1.0;         // change only through SetYFactor (it scales the values)
    std::uint8_t m_linkFlag = 0;
    std::uint8_t m_selected = 0;
    CTVRString m_linkPattern;         // "{}" stands for the value text
    std::uint32_t m_columns = 0;      // Z: x positions per row
    double m_rowStart = 0.0;          // Z: row-axis value of row 0
    double m_rowStep = 1.0;           // Z: row-axis spacing
    std::uint8_t m_colourMatrix = 0;  // Z: values are colours (byte 0 red, 1 green, 2 blue)
    std::int32_t m_matrixMode = 0;    // Z: 2 makes the matrix drawing use unit scales

    // ---- construction, copy, clear ----
    CTVRChannel();
    // growthStep is taken only when it is greater than 1000.
    CTVRChannel(std::int32_t xType, std::uint32_t growthStep);
    ~CTVRChannel();
    // The channel owns a lock and its arrays: copies go through CopyFrom.
    CTVRChannel(const CTVRChannel&) = delete;
    CTVRChannel& operator=(const CTVRChannel&) = delete;

    // Every field to its default and the value-text table emptied; the arrays are forgotten, not freed
    // (callers free them first); the link pattern and the data lock are left alone.
    void InitFields();
    // data: frees the arrays (capacity 0, growth step 1000); texts: empties link pattern and value
    // texts; always: count 0, ascending 1, has invalid 0.
    void FreeData(bool data, bool texts);
    void Clear();
    // Deep copy (not the lock); nothing when src is this channel. Returns 0. Throws std::bad_alloc.
    int CopyFrom(const CTVRChannel& src);
    // Header only: no samples, link pattern or value texts; ascending 1, growth step 1000.
    void CopyHeader(const CTVRChannel& src);
    void CopyTextsFrom(const CTVRChannel& src);

    // ---- storage access ----
    std::int32_t GetXType() const { return m_xType; }
    std::uint32_t GetCount() const { return m_count; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint32_t GetGrowthStep() const { return m_growthStep; }
    bool IsEmpty() const { return m_count == 0; }
    // The arrays (capacity elements each; null while capacity is 0; x only for XY). Valid until the
    // next call that changes the capacity, and for samples viewed in their file (HoldsFileView) until
    // the first call that changes the channel.
    // A channel that holds coded samples (IsCoded) decodes them all into an array of its own first (paged
    // when large): the roads that read every sample of such a channel through this pointer pay the
    // memory of doubles, so the common ones read through ReadValues instead.
    const double* GetXData() const { return m_x; }
    const double* GetYData() const
    {
        if (IsCoded()) DecodeCodes();
        return m_y;
    }
    // Null when no sample has ever been flagged: every sample is valid.
    const std::uint8_t* GetInvalidData() const { return m_flags; }
    double* GetXDataForWrite()
    {
        MarkDataChanged();
        return m_x;
    }
    double* GetYDataForWrite()
    {
        MarkDataChanged();
        return m_y;
    }
    // Taking the flag array for writing drops the cached valid-index bounds; write the flags before the
    // next query. The array is created (every sample valid) when the channel has none; null only while
    // the capacity is 0. Throws std::bad_alloc.
    std::uint8_t* GetInvalidDataForWrite();
    // Drops the cached index of valid samples. Every member that changes flags below the count, or lowers
    // the count, calls it (appends at the end need not: the index follows the count).
    void InvalidateValidCache()
    {
        ++m_flagEpoch;
        MarkDataChanged();
    }
    // The version of the samples: every member that changes samples, flags, x values or lowers the count
    // (and every ...ForWrite accessor) calls MarkDataChanged, so that summaries of the samples (the curve
    // drawing's min/max summary) know when to rebuild. Plain appends at the end only raise the count.
    std::uint64_t GetDataVersion() const { return m_dataVersion; }
    void MarkDataChanged()
    {
        ++m_dataVersion;
        // Coded samples are decoded before they change: the codes stay as the file gave them. A change
        // has the channel to itself, so codes kept for readers of a decode go now.
        if (IsCoded()) DecodeCodes();
        if (m_codes) ReleaseDecodedCodes();
        // Samples that are a view of a file are about to change: they move to storage of the
        // channel's own first, which is paged when it is large, as the system cannot write changed
        // pages of a view anywhere but into the process's memory.
        if (m_yViewed) OwnViewedSamples();
    }
    // The samples are a view of the file they were read from (AdoptYArray of such a view) and have not
    // changed since.
    bool HoldsFileView() const { return m_yViewed; }
    // The min/max summary a reader built while it decoded the samples, for the first view of the channel to
    // take instead of reading every sample again. Taken (moved out) only while it is current: after any
    // change of the samples it is dropped and the view builds its own. Not copied by CopyFrom.
    void SetReadSummary(std::unique_ptr<CTVRChannelSummary> summary);
    std::unique_ptr<CTVRChannelSummary> TakeReadSummary();
    bool HasReadSummary() const;

    // ---- capacity ----
    // Reallocates the arrays to n elements (n >= count); growth step = max(step, n / 10).
    // Throws std::bad_alloc for n >= 2^29 or when the memory is not there (the channel is unchanged).
    void SetCapacity(std::uint32_t n);
    void Grow();
    void EnsureCapacity(std::uint32_t n);
    // Only while nothing is allocated.
    void SetXType(std::int32_t xType);

    // A channel without samples takes n valid samples from an array it then owns and frees (one of
    // AllocateSamples, or a view of a file: viewed), instead of copying them. Only a channel without an x
    // array that is not XY; false (nothing changed) otherwise or for n of kMaxSamples or more.
    bool AdoptYArray(double* y, std::uint32_t n, bool viewed = false);

    // ---- coded samples (channel_coded.cpp) ----
    // An equidistant channel read from 16-bit coded blocks may keep the codes as they are (2 bytes a
    // sample, a view of the file where one block holds them all) and decode each value when it is read:
    // code * factor + offset (the code itself for factor 1 and offset 0), with the factor and offset of
    // the block each run of samples came from. Any change of the samples, and GetYData, first decodes them
    // all into an array of the channel's own; copies share the codes.
    struct CodedRun {
        std::uint32_t first = 0;  // the run's first sample; runs ascend, the first starts at 0
        double factor = 1.0;
        double offset = 0.0;
    };
    bool IsCoded() const { return m_coded.load(std::memory_order_acquire) != nullptr; }
    // The codes (count of them) and their runs; null and empty for a channel that is not coded.
    const std::uint16_t* GetCodes() const;
    std::vector<CodedRun> GetCodedRuns() const;
    // The stored values of samples first .. first + n - 1 (first + n <= count) into out, decoded where
    // the channel is coded; flags are not applied (invalid samples give their stored value).
    void ReadValues(std::uint32_t first, std::uint32_t n, double* out) const;
    // The stored value of sample i (< count).
    double StoredValueAt(std::uint32_t i) const
    {
        return m_coded.load(std::memory_order_acquire) == nullptr ? m_y[i] : CodedValueAt(i);
    }
    // A channel without samples that is not XY takes n codes from an array it then owns (one of
    // AllocateSamples, or a view of a file); false (nothing changed) otherwise.
    bool AdoptCodes(std::uint16_t* codes, std::uint32_t n, double factor, double offset);
    // Appends up to n little-endian 16-bit codes from the stream's position to a coded channel (or to
    // one without samples that is not XY, which becomes coded). 0; -1205 when fewer bytes came (the
    // whole codes read are kept); -1 when the channel can take no codes (nothing read). Throws
    // std::bad_alloc when the room for them is not there.
    std::int32_t AppendCodes(CTVRFile& file, std::uint32_t n, double factor, double offset);
    // Readers keep codes coded (the default) or decode them as they come. For benches and tests.
    static void SetKeepCodes(bool on);
    static bool IsKeepingCodes();
    // How often a coded channel was decoded whole (GetYData or a change); tests watch that the roads
    // meant to read codes as codes never do.
    static std::uint64_t CodedChannelsDecoded();

    // ---- appending ----
    // mode 1 refuses every channel that is not XT (result 0); mode 0 appends to any channel (the caller
    // fills the x array itself). Returns the index of the new sample.
    std::uint32_t AppendValue(double y, bool invalid, int mode);
    // Appends (x, y), promoting an XT channel (or a channel without arrays) to XY when x leaves the
    // grid; a Z channel with arrays refuses. Returns 0.
    int AppendXY(double x, double y);
    // n copies of one value with one flag. Throws std::bad_alloc (writing nothing) when count + n
    // reaches 2^29.
    void AppendRepeated(double y, bool invalid, std::uint32_t n);
    // XT (or Z) to XY: x = x0 + shift + j * dx; invalid samples are removed.
    void ConvertToXY(double shift);
    // Concatenation under the data lock; nothing when src is this channel or empty.
    void AppendChannel(const CTVRChannel& src);
    void CopyValueTextsFrom(const CTVRChannel& src);

    // Bulk appends of y values, all valid, for readers that decode whole blocks (x array untouched).
    void AppendYValues(const double* y, std::uint32_t n);
    void AppendYValues(const float* y, std::uint32_t n);
    // Decodes n little-endian 64-bit (or 32-bit) floats from raw file bytes; each sample is
    // raw * factor + offset, or the raw value when factor is 1 and offset 0.
    void AppendLittleEndianDoubles(const std::uint8_t* bytes, std::uint32_t n, double factor = 1.0,
                                   double offset = 0.0);
    void AppendLittleEndianFloats(const std::uint8_t* bytes, std::uint32_t n, double factor = 1.0,
                                  double offset = 0.0);
    // Two-step append for decoders that write straight into the array: BeginAppend makes room for n
    // more samples (capacity rule of the block readers: exactly count + n when n exceeds the growth
    // step, else one growth step) and returns &y[count]; CommitAppend(k <= n) then marks k samples
    // valid and adds them to the count. Throws std::bad_alloc like SetCapacity.
    double* BeginAppend(std::uint32_t n);
    void CommitAppend(std::uint32_t k);

    // ---- value texts and link text ----
    // The value-text table has GetValueTextCount() entries; only entries with a text are stored, every
    // other entry reads as empty. Indexes come from files and may be sparse (3 and 70000).
    std::uint32_t AddValueText(const CTVRString& text, bool reuse);
    // Grows the table to index + 1 entries as needed. Returns false (nothing changed) for an index above
    // kMaxValueTextIndex.
    bool SetValueText(std::uint32_t index, const CTVRString& text);
    CTVRString GetTextTableEntry(std::uint32_t index) const;
    CTVRString GetValueText(std::uint32_t index) const;
    CTVRString GetTextForValue(double y) const;
    bool IsTextIndex(double y) const;
    CTVRString GetLinkText() const;
    std::uint32_t GetValueTextCount() const { return m_valueTextCount; }
    // The raw stored entry at index (no link pattern), or null when the entry is empty or past the table.
    const CTVRString* FindTextTableEntry(std::uint32_t index) const;
    // The stored entries by ascending index: the entries that are not empty.
    const std::map<std::uint32_t, CTVRString>& GetStoredValueTexts() const { return m_valueTexts; }

    // ---- header access and rescaling setters ----
    CTVRString GetName() const { return m_name; }
    CTVRString GetGroup() const { return m_group; }
    CTVRString GetInfoText() const { return m_infoText; }
    CTVRString GetUniqueName() const { return m_uniqueName; }
    CTVRString GetSourceFile() const { return m_sourceFile; }
    CTVRString GetXUnit() const { return m_xUnit; }
    CTVRString GetUnit() const { return m_unit; }
    CTVRString GetRowUnit() const { return m_rowUnit; }
    CTVRTime GetStartTime() const { return m_startTime; }
    // columns for a Z channel, else 0.
    std::uint32_t GetMatrixColumns() const;
    // Bytes used by the channel and its arrays and texts (an estimate).
    std::uint64_t GetMemorySize() const;
    // True for an XT channel, or when the ascending flag is set and, for an XY channel, the positions that
    // are numbers do ascend: the flag compares neighbours only, so a position that is not a number hides a
    // step down from it.
    bool IsXAscending() const;
    void SetValueAt(std::uint32_t index, double y);
    void SetXOffset(double off);
    void SetYOffset(double off);
    void SetYFactor(double f);
    // Returns the index of the first invalid sample (count when none; 0 for XY and Z).
    std::uint32_t RecheckInvalid();
    // Returns the index where the scan stopped.
    std::uint32_t RecheckAscending();
    // The channel keeps no list of viewers.
    void AddView(void* window) { (void)window; }
    void RemoveView(void* window) { (void)window; }

    // ---- data lock (counting semaphore, count 1, maximum 1; not re-entrant) ----
    // 0 when taken, -1304 after the wait (kDefaultLockWaitMs unless changed).
    int Lock();
    // 0, or -1022 when the semaphore refuses the release (it is not held).
    int Unlock();
    // Tests shorten the wait.
    void SetLockWaitMs(std::uint32_t ms) { m_lockWaitMs = ms; }
    std::uint32_t GetLockWaitMs() const { return m_lockWaitMs; }

    // ---- value and position access (channel_queries.cpp) ----
    double GetValueAt(std::uint32_t i) const;
    bool IsInvalidAt(std::uint32_t i) const;
    double GetLastValue() const;
    double GetXAt(std::uint32_t i) const;
    double GetXDelta() const;
    double GetSmallestXStep() const;
    void GetXStepRange(double& minStep, double& maxStep) const;
    double GetXStart() const;
    double GetXEnd() const;
    double GetMinX() const;
    double GetMaxX() const;

    // ---- time mapping ----
    CTVRTime GetTimeAtX(double x) const;
    CTVRTime GetFirstSampleTime() const;
    CTVRTime GetEndTime() const;
    // The x of t; a t within rounding noise of a sample's time gives that sample's own position. t may
    // have been computed from a value of `magnitude` (an axis value) whose noise then counts as well.
    double GetXAtTime(const CTVRTime& t, double magnitude = 0.0) const;
    double GetValueAtTime(const CTVRTime& t, bool hold) const;
    bool IsSampleAtTime(const CTVRTime& t, double tol, std::uint32_t& index) const;
    std::uint32_t FindIndexAtTime(const CTVRTime& t) const;
    CTVRTime GetNextSampleTime(const CTVRTime& t) const;
    void ShiftStartTime(double seconds);

    // ---- index searches ----
    // The searches keep a record of the valid samples, brought up to date on first use after a change.
    // Called first (under the data lock), it lets several threads run const searches side by side: they
    // then only read it.
    void PrepareSearches() const
    {
        GetValidIndex();
        if (m_xType == kXY && m_x != nullptr) GetPositionIndex();
    }
    // The own position of the sample (the column of a matrix) that lies within rounding noise of x, the
    // noise of numbers of `magnitude` counted in too, and nearer than a quarter of the gap to the
    // neighbouring sample; x itself when none does. Every x query takes its x
    // through this first: a position within rounding noise of a sample's own position is at that sample.
    double SnapToSample(double x, double magnitude = 0.0) const;
    std::uint32_t FindNearestIndex(double x) const;
    std::uint32_t FindIndexAtOrBefore(double x) const;
    std::uint32_t FindIndexAtOrAfter(double x) const;
    // Samples strictly after x1 up to x2; false when there is none.
    bool FindIndexRange(double x1, double x2, std::uint32_t& first, std::uint32_t& last) const;
    // The same with x1 and x2 taken as they are: the edges of pixel columns are no positions a user gave,
    // and a sample on an edge must fall into one column whichever search the drawing takes.
    bool FindIndexRangeExact(double x1, double x2, std::uint32_t& first, std::uint32_t& last) const;
    std::uint32_t NextValidIndex(std::uint32_t pos) const;
    std::uint32_t NextInvalidIndex(std::uint32_t pos) const;
    bool IsSampleAtX(double x, double tol, std::uint32_t& index) const;
    bool HasDataInXRange(double x1, double x2) const;

    // ---- value searches (each returns an x) ----
    double FindXOfNearestValue(double v) const;
    double FindXAtValue(double v) const;
    // Over [first, min(count, last)); fallback when not found.
    double FindXAtValueInRange(double fallback, double v, std::uint32_t first, std::uint32_t last) const;
    double FindXAtValueFrom(double v, double xMin) const;
    double GetXOfMaximum() const;

    // ---- interpolation, ranges and statistics ----
    double GetValueAtX(double x, bool hold = false, bool zeroOutside = false) const;
    // The usable samples (valid, at a position that is a number) that bracket x: the last at or before it
    // and the first after it, as GetValueAtX interpolates between them. False where none lies on one side,
    // and for positions out of order.
    bool FindUsableAround(double x, std::uint32_t& before, std::uint32_t& after) const;
    // Over [first, min(last, count - 1)] inclusive; invalid samples take part with their stored value.
    double GetMaxValue(std::uint32_t first = kAll, std::uint32_t last = kAll) const;
    double GetMinValue(std::uint32_t first = kAll, std::uint32_t last = kAll) const;
    // Over [first, min(count, last)) without invalid samples; Z gives the row-axis range.
    void GetValueRange(double& minV, double& maxV, bool positiveOnly, std::uint32_t first = kAll,
                       std::uint32_t last = kAll) const;
    bool GetValueRangeWithZero(double x1, double x2, double& minV, double& maxV) const;
    bool GetValueRangeInXRange(double x1, double x2, double& minV, double& maxV) const;
    bool GetMinMaxInXWindow(double x1, double x2, double& minV, double& maxV) const;
    // Over the valid samples of [first, min(count, last)); (0, 0) means all; all outputs 0 when empty.
    // Values that are not finite are left out: used counts the samples taken, notFinite the valid ones
    // left out (each when given).
    void GetStatistics(double& minV, double& maxV, double& mean, double& deviation, double& xOfMin,
                       double& xOfMax, std::uint32_t first = 0, std::uint32_t last = 0,
                       std::uint32_t* used = nullptr, std::uint32_t* notFinite = nullptr) const;
    double GetMean() const;

    // ---- steps and comparisons ----
    bool GetDominantXStep(double& step, double tol) const;
    // The step a sample usually lies from the one before: dx when equidistant; for explicit x the median of
    // the finite steps above 0, which a jittered time base or lost samples leave at the rate where the
    // first or the most frequent step need not be. False (step 0) when there is none. Reads at most about
    // a million steps, evenly spread.
    bool GetTypicalXStep(double& step) const;
    bool GetDominantYStep(double& step, bool absolute, double tol) const;
    bool GetRegularStep(double& step) const;
    std::uint32_t CountStepsNear(double step, std::uint32_t limit, double tol) const;
    bool HasSameXAxis(const CTVRChannel& other, double tol) const;
    bool CompareWith(const CTVRChannel& other, double& maxYDiff, double& maxXDiff, double& timeDiff,
                     bool dstTolerant) const;
    bool IsBinary() const;
    bool IsNonDecreasing() const;
    bool IsStrictlyIncreasing() const;
    bool HitTestSegments(const CTVRRectD& rect) const;

    // ---- matrix channels (channel_matrix.cpp); nothing, 0 or false for other x-types ----
    // Builders. Throw std::bad_alloc when columns * rows reaches 2^29.
    void InitMatrixFilled(double fill, std::uint32_t columns, std::uint32_t rows, double dx, double rowStep);
    void InitMatrix(std::uint32_t columns, std::uint32_t rows);
    void SetMatrixRowCount(std::uint32_t rows);
    void AppendMatrixRow(const CTVRChannel& row);
    double GetMatrixValue(std::uint32_t c, std::uint32_t r) const;
    void SetMatrixValue(std::uint32_t c, std::uint32_t r, double v);
    void RemoveMatrixRow(std::uint32_t r);
    // count / columns; 0 when columns is 0 or for other x-types.
    std::uint32_t GetMatrixRowCount() const;
    // Index conversions (0 for an empty matrix).
    std::uint32_t XToColumn(double x) const;
    std::uint32_t RowValueToRow(double y) const;
    std::uint32_t XToNearestColumn(double x) const;
    std::uint32_t RowValueToNearestRow(double y) const;
    bool XRangeToColumns(double x1, double x2, std::uint32_t& first, std::uint32_t& last) const;
    bool YRangeToRows(double y1, double y2, std::uint32_t& first, std::uint32_t& last) const;
    double GetMatrixRowStart() const;
    double GetMatrixRowEnd() const;
    // Scans and interpolation; (-1, -1) means the whole axis, upper ends inclusive.
    double GetMatrixMax(std::uint32_t c1, std::uint32_t c2, std::uint32_t r1, std::uint32_t r2) const;
    double GetMatrixMin(std::uint32_t c1, std::uint32_t c2, std::uint32_t r1, std::uint32_t r2) const;
    double GetMaxAlongRow(std::uint32_t c1, std::uint32_t c2, double rowValue) const;
    double GetMaxAlongColumn(double x, std::uint32_t r1, std::uint32_t r2) const;
    double GetMatrixValueAt(double x, double rowValue) const;
    void SplitColourMatrix(CTVRChannel& red, CTVRChannel& green, CTVRChannel& blue) const;
    void ConvertColourMatrixToGrey();

    // ---- transforms, range copies and crops ----
    // Moves the time origin (channel_transforms.cpp). keep: x0 += x, result 0. Otherwise the start
    // time moves forward by x0 + x seconds, x0 becomes 0, XY x values drop by x and the x offset becomes
    // 0; result x. The ascending and invalid flags are rechecked afterwards.
    double RebaseX(double x, bool keep);
    // Windows and crops. Index windows are [first, min(count, last)); x windows keep the samples from
    // the first at or after x1 up to, not including, the first at or after x2 (all of the tail when x2
    // lies past the end). Results are those of RebaseX (0 when nothing was done). Throw std::bad_alloc.
    double CropToIndexRange(std::uint32_t first, std::uint32_t last, bool keep);
    double CropToXRange(double x1, double x2, bool keep);
    double CropToTimeRange(const CTVRTime& t1, const CTVRTime& t2, bool keep);
    double CopyIndexRange(const CTVRChannel& src, std::uint32_t first, std::uint32_t last, bool keep);
    // This channel becomes what a whole copy of src cut by CropToXRange (x1, x2, keep) would be, samples,
    // origin and result alike; of an equidistant src only the samples kept are copied.
    double CopyCroppedToXRange(const CTVRChannel& src, double x1, double x2, bool keep);
    // The window edges go to the samples nearest to x1 and x2.
    double CopyXRange(const CTVRChannel& src, double x1, double x2, bool keep);
    double CopyTimeRange(const CTVRChannel& src, const CTVRTime& t1, const CTVRTime& t2, bool keep);
    // Resampling and conversion back to equidistant samples.
    void Resample(double step, bool hold);
    void ResampleToPowerOfTwo(bool hold);
    // True when the channel became XT.
    bool ConvertToXTIfRegular(bool resampleIfIrregular, bool hold);
    // XY with regular x steps, or regular steps with gaps (the gaps become invalid samples), to XT.
    // True when the channel became XT.
    bool TryConvertToXT();
    // Grouping: n consecutive samples become one; n < 2 does nothing; the incomplete tail is dropped.
    void AverageDown(std::uint32_t n);
    void MaxDown(std::uint32_t n);
    void MinDown(std::uint32_t n);
    void Decimate(std::uint32_t n);
    void AverageDownBinary(std::uint32_t n);
    // Triangular smoothing over n points (made odd, at least 3), or over a width in x units.
    void SmoothTriangular(std::uint32_t n);
    void SmoothTriangularWidth(double width);
    // Arithmetic on every stored value (invalid ones too); offset and factor fields stay.
    void AddToValues(double c);
    void SubtractFromValues(double c);
    void MultiplyValues(double c);
    void SquareValues();
    // Reverses the stored values (flags and x values keep their order) and negates x0.
    void Reverse();
    // Builders: XT channels of n samples starting now (whole second), x0 0.
    void InitConstant(double v, std::uint32_t n, double dx);
    void InitRamp(std::uint32_t n, double dx);
    void SetDifferencesOf(const CTVRChannel& src);
    void SetRunningSumOf(const CTVRChannel& src);
    void SetRunIndexFrom(const CTVRChannel& src);
    // XY channel with x from xs's values and values from ys (either may be this channel). Positions
    // without an x partner hold value 0 and are flagged invalid.
    void CombineAsXY(const CTVRChannel& xs, const CTVRChannel& ys);
    // XY only: the x values and the values as two XT channels with default headers.
    void SplitXY(CTVRChannel& xs, CTVRChannel& ys) const;
    // Ascending union of this channel's and src's values; a src value closer than tol to one of this
    // channel's is taken once. Linear in the two counts.
    void MergeSortedValues(const CTVRChannel& src, double tol);
    // Merges src into this channel on a common time axis under the data lock; returns the x shift
    // applied to src in seconds (0 when src is empty). Throws std::bad_alloc (the lock is released).
    double MergeChannel(const CTVRChannel& src, bool atEnd);
    // Every value becomes the index of its text in the value-text table; the channel ends as XY.
    void ConvertToText();

    // ---- computations (channel_compute.cpp) ----
    // Stored values are used as they stand (invalid samples are computed like valid ones and keep their
    // flags) unless a member says otherwise. Set... forms first make this channel a copy of the source.
    // Element-wise transforms.
    void Abs();
    void Negate();
    void Sin();
    void Cos();
    void Log10();  // 0 for y <= 0
    void Ln();     // 0 for y <= 0
    void Sqrt();   // 0 for y < 0
    void Pow(double p);
    void DivideValues(double d);  // nothing for d = 0
    void SetAllValues(double v);
    // a maps to c and b to d; the y unit becomes unit. Nothing when a = b (no finite scale).
    void MapRange(double a, double b, double c, double d, const CTVRString& unit);
    void Not();
    void And(double v);
    void Or(double v);
    void SetAbs(const CTVRChannel& src);
    void SetLog10(const CTVRChannel& src);
    void SetLn(const CTVRChannel& src);
    void SetSqrt(const CTVRChannel& src);
    void SetSquare(const CTVRChannel& src);
    void SetPow(const CTVRChannel& src, double p);

    // Arithmetic with another channel (this = this op other). Channels on the same x axis (both XT with
    // equal count, dx and x0, or HasSameXAxis) combine by index; otherwise both are interpolated onto a
    // common equidistant grid (MakeCommonGrid). Divide keeps this channel's value where the divisor is 0.
    void Add(const CTVRChannel& other);
    void Subtract(const CTVRChannel& other);
    void Multiply(const CTVRChannel& other);
    void Divide(const CTVRChannel& other);
    // The common grid: this channel's header, x0 the smaller x start, this channel's step (GetXDelta for
    // XY), up to the larger x end; every grid sample valid. op: 0 add, 1 subtract, 2 multiply, 3 divide.
    // False (nothing changed) for a step that is not positive and finite or a grid of kMaxSamples or more.
    static constexpr std::int32_t kOpAdd = 0;
    static constexpr std::int32_t kOpSubtract = 1;
    static constexpr std::int32_t kOpMultiply = 2;
    static constexpr std::int32_t kOpDivide = 3;
    bool MakeCommonGrid(const CTVRChannel& other, std::int32_t op);
    // Logic on 0/1 channels by index over the shorter count.
    void And(const CTVRChannel& other);
    void Or(const CTVRChannel& other);
    // Magnitudes by index over the smallest count; this becomes a copy of the shortest argument first.
    void SetMagnitude2(const CTVRChannel& a, const CTVRChannel& b);
    void SetMagnitude3(const CTVRChannel& a, const CTVRChannel& b, const CTVRChannel& c);
    // On the grid spanning all three (a's header and step); 0 where an argument has no sample of that index.
    void SetMagnitude3OnGrid(const CTVRChannel& a, const CTVRChannel& b, const CTVRChannel& c);

    // Differences, integrals and running sums. A derivative or percent change that is not finite (a
    // repeated x, a zero base) makes that sample invalid with value 0.
    void SetDerivative(const CTVRChannel& src);
    void SetPercentChange(const CTVRChannel& src);
    void Difference();
    // Inverse of Difference: running sums from yStart (and xStart for XY), the total appended.
    void CumulativeSum(double yStart, double xStart);
    // XT only: dx * (c + running sum), one sample more than the source.
    void SetIntegral(const CTVRChannel& src, double c);
    void Integrate(double c);
    void RemoveCounterResets();

    // Moving windows (XT only; nothing on XY and matrix channels). Each costs O(count) whatever the window.
    // Window n samples (n >= 2), then every k-th output from k - 1 when k >= 2 (dx * k, x0 + (k - 1) dx).
    // Mean and RMS read samples as GetValueAt does (invalid ones as 0); max and min the stored values,
    // never taking NaN (a window of NaN only gives -1e300 or 1e300).
    void MovingMean(std::uint32_t n, std::uint32_t k);
    void MovingRms(std::uint32_t n, std::uint32_t k);
    void MovingMax(std::uint32_t n, std::uint32_t k);
    void MovingMin(std::uint32_t n, std::uint32_t k);
    // y minus the centred mean over an odd window of at least 3 points spanning width; the window is cut
    // at both ends.
    void RemoveMovingMean(double width);
    void Median3();
    // Runs of equal values become straight lines to the next different value.
    void InterpolatePlateaus();
    // Up to three passes replacing single-sample spikes of the derivative beyond ten standard deviations.
    void RemoveSpikes();

    // Generators: XT channels starting now (whole second), x0 0 (SetLine: x start), all valid.
    // Throw std::bad_alloc for n >= kMaxSamples before anything changes.
    void SetLine(double a, double b, std::uint32_t n, double xStart, double xEnd);
    void SetSineWave(std::uint32_t n, double dx, double amplitude, double f, double phase);
    void SetSquareWave(std::uint32_t n, double dx, double amplitude, double f, double phase);
    void SetSawtoothWave(std::uint32_t n, double dx, double amplitude, double f, double phase);
    void SetTriangleWave(std::uint32_t n, double dx, double amplitude, double f, double phase);

    // Appends; every appended sample is valid. Nothing for n = 0 or a null array. Throw std::bad_alloc
    // (nothing appended) when the count would reach kMaxSamples.
    void AppendAtTime(const CTVRTime& t, double v);
    void AppendXYText(double x, const CTVRString& text);
    void AppendValueText(const CTVRString& text);
    void AppendValuesFrom(const CTVRChannel& src);
    void AppendDoubles(const double* y, std::uint32_t n);
    void AppendFloats(const float* y, std::uint32_t n);
    void AppendXYDoubles(const double* x, const double* y, std::uint32_t n);
    void AppendXYFloats(const float* x, const float* y, std::uint32_t n);
    // src must be XY; this channel must be XY or still without arrays (it then becomes XY).
    void AppendXYFrom(const CTVRChannel& src);

    // ---- analysis, editing and resampling (channel_analysis.cpp) ----
    // Stored values are used as they stand unless a member names the valid samples only; the x of
    // sample i is GetXAt(i). Members that cannot work on a channel leave it unchanged.
    // Statistics and searches.
    double GetRms() const;  // over the valid samples; 0 without one
    double GetSum() const;  // of the valid values
    // count for XY channels and channels without invalid samples, else the number of valid samples.
    std::uint32_t CountValid() const;
    // Sample standard deviation (divisor n - 1) of the valid values; 0 with fewer than two of them.
    double GetStdDev() const;
    // Least squares line through all samples; both 0 when empty or degenerate.
    void GetRegression(double* slope, double* intercept) const;
    // Values are directions in degrees: extremes with their x, circular mean and the deviation from it
    // over the valid samples of [first, end); (0, 0) means the whole channel. Null outputs are skipped.
    void GetDirectionStatistics(double* minV, double* maxV, double* mean, double* deviation, double* xOfMin,
                                double* xOfMax, std::uint32_t first, std::uint32_t end) const;
    double GetXOfMinimum() const;
    double GetMaxValueBetween(double x1, double x2) const;
    double GetMinValueBetween(double x1, double x2) const;
    double GetLastX() const;
    // The first sample x above x (the last sample's x when there is none).
    double GetNextX(double x) const;
    std::uint32_t FindNearestIndexAtTime(const CTVRTime& t) const;
    std::uint32_t FindIndexAtOrAfterTime(const CTVRTime& t) const;
    // First index i >= max(start, 1) where the values cross level: kind 0 rising, 1 falling, 2 either.
    // 0 when there is none.
    std::uint32_t FindCrossing(double level, std::uint32_t start, std::int32_t kind) const;
    std::uint32_t GetRowCount() const;
    // XY channels as a track of (longitude, latitude) in degrees: its length by GetGeoDistance.
    double GetPathLength() const;
    bool IsEvenlySpacedValues() const;
    void CopyValuesToDoubles(double* out, std::uint32_t n) const;
    void CopyValuesToFloats(float* out, std::uint32_t n) const;
    // XY only: target is cleared and receives this channel's x (or y) values as valid values.
    void XValuesToChannel(CTVRChannel& target) const;
    void YValuesToChannel(CTVRChannel& target) const;
    // The y-level grid test over the whole channel (see model/level_grid.h).
    bool FindYLevelGrid(TVRQuantGrid& grid) const;

    // Derived channels. Every source may be this channel.
    // Histogram of the source's values in classes of `width` whose centres lie at centre + k * width.
    // A width that is not positive and finite, a source range that is not finite or more than
    // kMaxSamples - 1 classes change nothing.
    void SetHistogram(const CTVRChannel& source, double width, double centre);
    // Peaks (valleys) beyond threshold as an XY channel; merge keeps the highest (lowest) one of each
    // excursion beyond the threshold.
    void FindPeaks(const CTVRChannel& source, double threshold, bool merge);
    void FindValleys(const CTVRChannel& source, double threshold, bool merge);
    // False (results untouched) unless both channels share x-type, count and x scale. difference may be
    // null; it receives this minus other under this channel's name + "Differenz".
    bool CompareSamples(const CTVRChannel& other, double* maxDx, double* maxDy, double* meanDx,
                        double* meanDy, CTVRChannel* difference) const;
    // Rounds every value to a multiple of step (exact halves down) unless the values lie on a grid of at
    // least 0.999 * step already. QuantizeBits uses the step (max - min) / (2^bits - 1).
    void QuantizeStep(double step);
    void QuantizeBits(std::int32_t bits);
    // XT only. Full linear convolution (count n + m - 1, all valid, capacity = count). Costs O(n * m).
    void Convolve(const CTVRChannel& kernel);
    // XT only, 0 < m <= n: circular correlation with the pattern divided by the sum of squares (all 0
    // when that is 0). Values that are not finite take no part: outputs whose window holds one are
    // invalid, and all are when the pattern holds one. Costs O(n * m).
    void Correlate(const CTVRChannel& pattern);

    // Sorting of XY channels (others are left unchanged); every sample moves with its x, y and flag. NaN
    // keys go after every number in both directions; equal keys keep their order. O(n log n).
    void SortByX(bool ascending);  // the ascending flag becomes `ascending`
    void SortByY(bool ascending);  // the ascending flag is rechecked
    // Over first .. last inclusive (last clamped to count - 1).
    void SortByXRange(std::uint32_t first, std::uint32_t last, bool ascending);
    void SortByYRange(std::uint32_t first, std::uint32_t last, bool ascending);

    // Editing. Index ranges are inclusive, last clamped to count - 1.
    // Capacity becomes the new count.
    void RemoveRange(std::uint32_t first, std::uint32_t last);
    // A valid sample before index (clamped to count - 1); capacity becomes the new count. Nothing for
    // empty and XY channels (no x would be given for the new sample).
    void InsertValue(std::uint32_t index, double v);
    void SetXAt(std::uint32_t index, double x);
    void SetAllX(double x);
    void SetInvalidAt(std::uint32_t index, bool invalid);
    void FillRange(std::uint32_t first, std::uint32_t last, double v);
    void FillBetweenX(double x1, double x2, double v);
    void FillBetweenTimes(const CTVRTime& t1, const CTVRTime& t2, double v);
    void ShiftX(double d);
    void SetGrowthStep(std::uint32_t n);  // taken when n > 1

    // Resampling.
    // Band-limited interpolation of an XT channel to the finer step h (0 < h <= dx):
    // round((x end - x start) / h) + 1 samples, each a sinc-weighted sum over every input sample, so the
    // cost is O(K * N). Steps that are not finite and results of kMaxSamples or more change nothing.
    // Invalid samples and values that are not finite are bridged by a line; the outputs between the
    // bridge's ends are invalid.
    void ResampleSinc(double h);
    // Natural cubic spline through the valid, finite samples at step h; only for strictly increasing x
    // (XT or XY). Outputs between the neighbours of a left-out sample and beyond the first and last
    // sample the spline runs through are invalid.
    void ResampleSpline(double h);
    // XT: stretches the signal along x by factor at an unchanged sample step (factor <= 0 frees the
    // samples). A factor that is not finite or a result of kMaxSamples or more changes nothing.
    void StretchX(double factor);
    // XT with at least 100 samples: every block of 100 samples is repeated n times (the blocks sliding
    // by 100 / n), dx becomes dx / n. Nothing for n < 1 or a result of kMaxSamples or more.
    void RepeatBlocks(std::int32_t n);

    // Appends one line (start time, x0, x-type, first x, count) to a text file: 0, -1201 when the file
    // cannot be opened for appending, -1200 when the line could not be written.
    std::int32_t WriteSummaryLine(const CTVRString& path) const;

    // ---- filters (channel_filter.cpp) and spectrum (spectrum.cpp) ----
    // IIR filters run in place over the stored values (flags and x untouched). The sample interval is
    // dx, or for XY channels their regular step (irregular XY and matrix channels are refused). False
    // when the design is refused (see CTVRFilterDesign::Design); then nothing changes. A channel with
    // fewer than 2 samples stays as it is (true when the design succeeded).
    bool LowPass(double f, std::int32_t designKind, std::int32_t order, double ripple, bool sections);
    bool HighPass(double f, std::int32_t designKind, std::int32_t order, double ripple, bool sections);
    bool BandPass(double f1, double f2, std::int32_t designKind, std::int32_t order, double ripple,
                  bool sections);
    bool BandStop(double f1, double f2, std::int32_t designKind, std::int32_t order, double ripple,
                  bool sections);
    // The recursions of a finished design: the direct form, every section in turn, or section k alone
    // (order 2 or 1). Histories start at the first value for low-pass and band-stop, else at 0.
    void ApplyFilterDirect(const CTVRFilterDesign& design);
    void ApplyFilterSections(const CTVRFilterDesign& design);
    void ApplyFilterSection(const CTVRFilterDesign& design, std::int32_t k, std::int32_t order);

    // Amplitude spectrum with the record's options: ComputeFft, then power and smoothing.
    bool ComputeSpectrum(CTVRChannel& amplitude, const CTVRFftParams& params) const;
    // Amplitude and phase of this channel's N / 2 + 1 bins (N the power of two used). padMode: 0 auto,
    // 1 truncate, 2 pad with the mean, 3 resample; window: 0 none, 1 Hann, 2 Hamming, 3 Blackman-Harris.
    // False (outputs unchanged) for fewer than 4 samples, an XY channel without resampleXY or that
    // stays irregular, a matrix channel, a step that is not positive and finite. The outputs change only
    // on success; std::bad_alloc leaves them as they were.
    bool ComputeFft(CTVRChannel& amplitude, CTVRChannel& phase, std::uint32_t padMode, std::uint32_t window,
                    std::int32_t lastSamples, bool removeMean, bool resampleXY) const;
    // This channel becomes the time signal of N = 2 c samples (c the power of two not above the amplitude
    // count); bins an input does not hold count as 0. False for inputs of fewer than 3 samples.
    bool InverseSpectrum(const CTVRChannel& amplitude, const CTVRChannel& phase);

    // ---- sample readers of block files ----
    // Block payload decoders (channel_file_io.cpp). Each appends up to n samples read from the stream's
    // current position; all share one argument list, the typed readers using only the first five. The
    // caller checks n against its block; the readers still never take more samples than the data left
    // in the stream can hold, nor let the count reach kMaxSamples. Raw values are decoded through a
    // bounded temporary buffer (doubles straight into the array). 0, or -1205 when fewer bytes came
    // than n samples need (the whole samples read are kept), or for a bit width outside 1..32.
    std::int32_t ReadByteBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth, double factor,
                               double offset, bool differential = false, double start = 0.0);
    std::int32_t ReadUShortBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth, double factor,
                                 double offset, bool differential = false, double start = 0.0);
    std::int32_t ReadULongBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth, double factor,
                                double offset, bool differential = false, double start = 0.0);
    std::int32_t ReadFloatBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth, double factor,
                                double offset, bool differential = false, double start = 0.0);
    std::int32_t ReadDoubleBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth, double factor,
                                 double offset, bool differential = false, double start = 0.0);
    // n codes of bitWidth bits, most significant bit first, in ceil(n * bitWidth / 8) bytes. Plain:
    // sample = code * factor + offset. Differential: start is appended first, then each code adds
    // (code - round(-offset / factor)) to a 32-bit running sum S and the sample is S * factor + start.
    // Nothing is appended when the bytes are not all there (-1205).
    std::int32_t DecodePackedBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth, double factor,
                                   double offset, bool differential, double start);

private:
    void CopyHeaderFields(const CTVRChannel& src);
    // Moves viewed samples to an array of the channel's own (kept as they are when there is no room).
    void OwnViewedSamples() noexcept;
    // For members that change what summaries may depend on but no sample, x value or flag (texts, header
    // fields, rechecks): a new version without moving viewed samples or decoding coded ones.
    void MarkChangedKeepingSamples() { ++m_dataVersion; }
    struct CodedSamples;
    // Decodes coded samples into an array of the channel's own, once, whichever thread asks first.
    // Throws std::bad_alloc when the array cannot be had (the channel stays coded).
    void DecodeCodes() const;
    // Forgets the codes without decoding them (the samples are being freed or replaced).
    void DropCodes() noexcept;
    // Lets go of the codes of a channel decoded already (they are kept after a decode for the readers of
    // that moment).
    void ReleaseDecodedCodes() noexcept;
    double CodedValueAt(std::uint32_t i) const;
    struct DataLock;

    // Bulk explicit-x append shared by the XY appends (channel_compute.cpp).
    template <typename T>
    void AppendXYArrays(const T* x, const T* y, std::uint32_t n);
    // Decimation step of the moving windows (k >= 2): keeps the outputs already moved to the front.
    void FinishWindowOutputs(std::uint32_t k);
    // AppendValue beyond its inline fast path (growth, refusals, x-types other than XT).
    std::uint32_t AppendValueSlow(double y, bool invalid, int mode);
    // Capacity rule shared by the bulk appends: room for count + n samples.
    void ReserveForAppend(std::uint64_t n);
    // Reallocates the arrays to exactly n elements (n >= count). Flags past the count are left as they
    // come: every append writes the flags of its samples. Throws std::bad_alloc.
    void Reallocate(std::uint32_t n);
    // Flag access for members: no array means valid.
    bool IsFlagged(std::uint32_t i) const { return m_flags != nullptr && m_flags[i] != 0; }
    // The flag array, created zeroed (all valid) for the capacity when missing. Throws std::bad_alloc.
    std::uint8_t* EnsureFlags();
    // Sets the flags of [start, start + n); valid samples need no array, so none is created for them.
    void FillFlags(std::uint32_t start, std::uint32_t n, bool invalid);
    void FreeArrays();
    // The XY state after new arrays of n samples were put in place.
    void BecomeXY(std::uint32_t n, const CTVRTime& start, bool ascending);
    // CombineAsXY where position k of xs pairs with position k of ys for every k < n; flagsAsPaired
    // stores 1 for any flag, as pairing by x does.
    void CombineAtSamePositions(const CTVRChannel& xs, const CTVRChannel& ys, std::uint32_t n,
                                bool flagsAsPaired);
    // Where the valid samples are, kept up to date lazily: the first and last valid index and the
    // interior runs of invalid samples long enough to be worth jumping over. Appends extend it; any other
    // change of the flags rebuilds it (InvalidateValidCache).
    struct ValidIndex {
        static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
        static constexpr std::uint32_t kLongRun = 32;
        std::uint64_t epoch = ~std::uint64_t{0};
        std::uint32_t count = 0;  // samples covered
        std::uint32_t firstValid = kNone;
        std::uint32_t lastValid = kNone;
        std::uint32_t openRunStart = kNone;   // start of the invalid run reaching the end, if any
        std::vector<std::uint32_t> longRuns;  // [start, end) pairs of interior invalid runs, ascending
    };
    const ValidIndex& GetValidIndex() const;
    // First valid index (count when none is valid) and last valid index (0 when none is valid).
    void GetValidBounds(std::uint32_t& firstValid, std::uint32_t& lastValid) const;
    // Smallest valid index >= i (count when none); largest valid index <= i (-1 when none).
    std::uint32_t ValidAtOrAfter(std::int64_t i) const;
    std::int64_t ValidAtOrBefore(std::int64_t i) const;
    // Where an explicit-x channel's positions are numbers, kept up to date lazily (brought up to date on
    // the first look after any change of the samples): the first and last sample whose position is a
    // number, the interior runs of positions that are not (NaN) long enough to be worth jumping over, and
    // whether the positions that are numbers ascend. A sample whose position is not a number lies nowhere:
    // the searches pass over it.
    struct PositionIndex {
        static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
        static constexpr std::uint32_t kLongRun = 32;
        std::uint64_t version = ~std::uint64_t{0};
        std::uint32_t count = 0;  // samples covered
        std::uint32_t first = kNone;
        std::uint32_t last = kNone;
        bool holes = false;     // some position is not a number
        bool ordered = true;    // the positions that are numbers never decrease
        bool infinite = false;  // some position is infinite
        // The lowest and highest finite positions (NaN when none is finite): an infinite position is a
        // number the searches order, but no axis reaches it.
        double lowest = 0.0;
        double highest = 0.0;
        std::vector<std::uint32_t> longRuns;  // [start, end) pairs of interior runs of NaN, ascending
    };
    // XY channels with an x array only.
    const PositionIndex& GetPositionIndex() const;
    // Smallest index >= i whose position is a number (count when none); largest <= i (-1 when none).
    std::uint32_t PlacedAtOrAfter(std::int64_t i) const;
    std::int64_t PlacedAtOrBefore(std::int64_t i) const;
    // The same over the samples that are valid as well.
    std::uint32_t UsableAtOrAfter(std::int64_t i) const;
    std::int64_t UsableAtOrBefore(std::int64_t i) const;
    // The search over the positions of an explicit-x channel (count >= 1): true on an exact hit, its index
    // in lo and hi; otherwise hi is the sample of the nearest position below x and lo the one of the
    // nearest above (each clamped into the array where there is none). Positions that are not numbers are
    // passed over. Halving when the positions ascend (IsXAscending), a scan otherwise.
    bool SearchX(double x, std::int64_t& lo, std::int64_t& hi) const;
    // What the nearest, at-or-before and at-or-after searches share: true with the answer in found where
    // no position is a number (0), x is not a number, lies at or past an end of ascending positions, or
    // hits a position exactly; otherwise false with SearchX's bracketing pair in lo and hi.
    bool LocateX(double x, std::uint32_t& found, std::int64_t& lo, std::int64_t& hi) const;
    // The sample of the lowest position (the first of equals) or of the highest (the last of equals); 0
    // when no position is a number. XY channels only.
    std::uint32_t ExtremeIndex(bool lowest) const;
    // The first sample whose position is a number greater than x (count when none), over positions in
    // order.
    std::int64_t UpperPlaced(double x) const;
    // The linear interpolation at x between the XY samples a and b.
    double Interpolate(std::int64_t a, std::int64_t b, double x) const;
    // The samples CropToXRange (x1, x2) keeps, [first, end): false when it keeps none.
    bool FindXRangeCut(double x1, double x2, std::uint32_t& first, std::uint32_t& end) const;
    // Without keep, the cut moves the origin to x1 first where x1 lies before the first kept sample
    // (at firstX for XY) and after the origin: true when it did so, or when keep was set.
    bool MoveOriginToCut(double x1, double firstX, bool keep);
    // Shared scan of the matrix min/max operations.
    double ScanMatrix(std::uint32_t c1, std::uint32_t c2, std::uint32_t r1, std::uint32_t r2, bool max) const;
    bool ToIndexRange(double a, double b, double origin, double step, std::uint32_t n, std::uint32_t& first,
                      std::uint32_t& last) const;

    std::int32_t m_xType = kXT;
    std::uint32_t m_count = 0;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_growthStep = kDefaultGrowthStep;
    double* m_x = nullptr;
    double* m_y = nullptr;
    std::uint8_t* m_flags = nullptr;                   // null: every sample valid
    bool m_yViewed = false;                            // m_y is a view of a file (see MarkDataChanged)
    std::map<std::uint32_t, CTVRString> m_valueTexts;  // entries with a text only
    std::uint32_t m_valueTextCount = 0;                // table size: highest index + 1

    std::unique_ptr<DataLock> m_dataLock;
    std::uint32_t m_lockWaitMs = kDefaultLockWaitMs;

    std::uint64_t m_flagEpoch = 0;
    std::uint64_t m_dataVersion = 0;
    mutable ValidIndex m_validIndex;
    mutable PositionIndex m_positionIndex;
    std::unique_ptr<CTVRChannelSummary> m_readSummary;
    // Coded samples (IsCoded); shared by copies and never changed once a copy shares them.
    std::shared_ptr<CodedSamples> m_codes;
    std::atomic<CodedSamples*> m_coded{nullptr};  // m_codes.get() while coded, for the unlocked look
    mutable std::mutex m_decodeMutex;
};

// Holds a channel's data lock for a scope and releases it on every path. Release happens only when the
// lock was taken: after a time-out another party holds it, and releasing theirs would break the lock.
class CTVRChannelLock {
public:
    explicit CTVRChannelLock(CTVRChannel& channel) : m_channel(channel), m_result(channel.Lock()) {}
    ~CTVRChannelLock()
    {
        if (m_result == 0) m_channel.Unlock();
    }
    CTVRChannelLock(const CTVRChannelLock&) = delete;
    CTVRChannelLock& operator=(const CTVRChannelLock&) = delete;
    // 0 when held, -1304 after a time-out.
    int Result() const { return m_result; }

private:
    CTVRChannel& m_channel;
    int m_result;
};

// Appending one sample is the hot path of live recording and of the readers: the common case stays
// inline and costs two stores.
inline std::uint32_t CTVRChannel::AppendValue(double y, bool invalid, int mode)
{
    if (m_xType == kXT && m_count < m_capacity && (m_flags != nullptr || !invalid)) {
        const std::uint32_t index = m_count;
        m_y[index] = y;
        if (m_flags != nullptr) m_flags[index] = invalid ? 1 : 0;
        if (invalid) m_hasInvalid = 1;
        m_count = index + 1;
        return index;
    }
    return AppendValueSlow(y, invalid, mode);
}
