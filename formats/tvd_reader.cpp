// The passes that read a recording out of a block container: channels (headers, samples, X sets of XY
// channels, invalid runs, value texts), channel headers only, variables, and the whole record.
//
// Files come from outside, so no count in them is believed: every sample count is derived from the
// block's length and checked against it, against the channel's sample limit and against the bytes the
// file still holds before anything is allocated. A block that fails a check is stepped over by its
// length, the rest of the file is still read, and the pass reports the file as damaged (-1205).
//
// A few bytes can still ask for samples that no byte carries (a run of invalid samples, a constant block
// of bit width 0). Such blocks are refused the same way once the load as a whole would pass its budget
// (model/load_budget.h), so a crafted file of a few dozen bytes cannot take the machine's memory.
#include "formats/tvd_file.h"

#include "formats/tvd_load_scope.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/channel_summary.h"
#include "model/display_settings.h"
#include "model/display_settings_records.h"
#include "model/load_budget.h"
#include "model/record.h"
#include "foundation/byte_buffer.h"
#include "foundation/little_endian.h"
#include "foundation/time.h"
#include "foundation/variable.h"
#include "platform/memory_headroom.h"
#include "platform/sample_storage.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

std::uint32_t g_sampleLimit = CTVRChannel::kMaxSamples - 1;
bool g_fillOnWorkers = true;
bool g_memoryCheck = true;

// Day count of 1970-01-01 since 1899-12-30.
constexpr double kUnixEpochDays = 25569.0;

// Header version of a channel-header id, 0 for other ids.
int HeaderVersion(std::uint8_t id)
{
    switch (id) {
        case CTVRTvdFile::kIdChannelHeaderV1:
            return 1;
        case CTVRTvdFile::kIdChannelHeaderV2:
            return 2;
        case CTVRTvdFile::kIdChannelHeaderV3:
            return 3;
        case CTVRTvdFile::kIdChannelHeaderV4:
            return 4;
        default:
            return 0;
    }
}

bool IsValueTextId(std::uint8_t id)
{
    return id == CTVRTvdFile::kIdValueTextV1 || id == CTVRTvdFile::kIdValueTextV2 ||
           id == CTVRTvdFile::kIdValueText;
}

// True when the channel may take n more samples under the reader's limit.
bool HasRoom(const CTVRChannel& ch, std::uint64_t n)
{
    return static_cast<std::uint64_t>(ch.GetCount()) + n <= g_sampleLimit;
}

// What a channel-list entry costs before it holds a sample: the channel and its data lock.
constexpr std::uint64_t kChannelEntryBytes = sizeof(CTVRChannel) + 64;

// A day count from a file: NaN and absurd values become day 0 rather than reaching the calendar code.
double SaneDays(double days) { return std::isfinite(days) && std::fabs(days) < 1e7 ? days : 0.0; }

}  // namespace

void CTVRTvdFile::SetSampleLimit(std::uint32_t limit)
{
    g_sampleLimit = std::min<std::uint32_t>(limit, CTVRChannel::kMaxSamples - 1);
}

std::uint32_t CTVRTvdFile::GetSampleLimit() { return g_sampleLimit; }

void CTVRTvdFile::SetFillOnWorkers(bool on) { g_fillOnWorkers = on; }

bool CTVRTvdFile::KeepReading()
{
    if (m_stopped.load(std::memory_order_relaxed)) return false;
    if (!m_progress) return true;
    const std::int64_t size = GetSize();
    const double fraction =
        size > 0 ? std::min(1.0, static_cast<double>(GetBytesRead()) / static_cast<double>(size)) : 0.0;
    if (m_progress(fraction)) return true;
    m_stopped.store(true, std::memory_order_relaxed);
    return false;
}

bool CTVRTvdFile::FitsInMemory(std::uint64_t n, std::uint32_t bytesEach)
{
    const std::uint64_t bytes = m_sampleBytes + n * bytesEach;
    m_sampleBytes = bytes;
    if (bytes > m_pageAbove && m_pagedScope == nullptr) BeginPagingSamples();
    if (bytes > m_memoryHeadroom) m_tooLarge = true;
    return !m_tooLarge;
}

void CTVRTvdFile::BeginPagingSamples()
{
    m_pagedScope = std::make_unique<tvr::platform::PagedSamplesScope>();
    m_samplesPaged = true;
}

bool CTVRTvdFile::NoteSamplesRead(std::uint64_t n, std::uint32_t bytesEach)
{
    if (!FitsInMemory(n, bytesEach)) return false;
    if (m_loadBudget != nullptr) m_loadBudget->ChargeSamples(n);
    return true;
}

bool CTVRTvdFile::AllowSamplesWithoutBytes(std::uint64_t n)
{
    // The load budget sees crafted blocks first: they are damage, not a large recording.
    CTVRLoadBudget alone;
    CTVRLoadBudget& budget = m_loadBudget != nullptr ? *m_loadBudget : alone;
    if (budget.Used() + CTVRLoadBudget::SampleBytes(n) > budget.Limit()) return false;
    if (!FitsInMemory(n)) return false;
    return budget.TryChargeSamples(n);
}

void CTVRTvdFile::SetMemoryCheck(bool on) { g_memoryCheck = on; }

bool CTVRTvdFile::AllowTableEntries(std::uint64_t n, std::uint64_t bytesEach)
{
    if (m_loadBudget != nullptr) return m_loadBudget->TryCharge(n * bytesEach);
    CTVRLoadBudget alone;
    return alone.TryCharge(n * bytesEach);
}

bool CTVRTvdFile::AllowTableGrowth(std::uint64_t size, std::uint64_t index, std::uint64_t bytesEach)
{
    return size > index || AllowTableEntries(index + 1 - size, bytesEach);
}

// ---------------------------------------------------------------------------------------------------
// block readers

std::int32_t CTVRTvdFile::ReadChannelHeader(CTVRChannel& channel, std::uint8_t id, std::uint16_t& xReference)
{
    if (!IsOpen()) return kErrNotOpen;
    const int version = HeaderVersion(id);
    // Every field is read first: a header cut short leaves the channel as it was.
    std::uint16_t xRef = 0;
    CTVRString name, group, info, xUnit, yUnit, linkPattern, rowUnit;
    std::uint32_t colour = 0;
    std::uint8_t xType = 0, storage = 0, linkFlag = 0, colourMatrix = 0;
    std::uint32_t startSeconds = 0, columns = 0;
    double startDays = 0.0, dx = 1.0, x0 = 0.0, rowStep = 1.0, rowStart = 0.0;
    bool ok = ReadValue(xRef);
    ok = ok && ReadText8(name) == 0 && ReadText8(group) == 0 && ReadText8(info) == 0 &&
         ReadText8(xUnit) == 0 && ReadText8(yUnit) == 0;
    if (version >= 4) ok = ok && ReadText8(linkPattern) == 0;
    ok = ok && ReadValue(colour) && ReadValue(xType) && ReadValue(storage);
    if (version >= 4) ok = ok && ReadValue(linkFlag);
    if (version == 1)
        ok = ok && ReadValue(startSeconds);
    else
        ok = ok && ReadValue(startDays);
    // An x-type the program does not know keeps the default (XT), and its header is laid out as XT.
    const bool known = xType <= CTVRChannel::kZ;
    const bool isXY = known && xType == CTVRChannel::kXY;
    const bool isZ = known && xType == CTVRChannel::kZ;
    if (!isXY) ok = ok && ReadValue(dx) && ReadValue(x0);
    if (isZ)
        ok = ok && ReadText8(rowUnit) == 0 && ReadValue(columns) && ReadValue(rowStep) &&
             ReadValue(rowStart) && ReadValue(colourMatrix);
    if (!ok) return kErrEndOfData;

    channel.Clear();
    if (known) channel.SetXType(xType);
    channel.m_storageType = storage;
    channel.m_storedStorageType = storage;
    // The texts read are handed over, not copied: a recording of many channels makes five per header.
    channel.m_name = std::move(name);
    channel.m_group = std::move(group);
    channel.m_infoText = std::move(info);
    channel.m_xUnit = std::move(xUnit);
    channel.m_unit = std::move(yUnit);
    channel.m_colour = static_cast<std::int32_t>(colour);
    channel.m_linkPattern = std::move(linkPattern);
    channel.m_linkFlag = linkFlag == 1 ? 1 : 0;
    if (version == 1) {
        // Whole seconds since 1970-01-01, taken as they stand: the day count does not depend on the
        // zone the reading computer is in.
        channel.m_startTime = CTVRTime(kUnixEpochDays + static_cast<double>(startSeconds) / 86400.0);
    } else {
        channel.m_startTime = CTVRTime();
        channel.m_startTime.SetDays(SaneDays(startDays));
    }
    channel.m_sourceFile = GetFileName();
    if (!isXY) {
        channel.m_dx = dx;
        channel.m_x0 = x0;
    }
    if (isZ) {
        channel.m_rowUnit = std::move(rowUnit);
        channel.m_columns = columns;
        channel.m_rowStep = rowStep;
        channel.m_rowStart = rowStart;
        channel.m_colourMatrix = colourMatrix == 1 ? 1 : 0;
    }
    xReference = xRef;
    return 0;
}

namespace {

// Samples of a plain block decoded between two steps of a following summary: 64 KB of doubles, which the
// summary reads while they are still in the nearest caches. A multiple of the summary's blocks of level 2.
constexpr std::uint32_t kFollowPiece = 8192;

// A channel's first block sizes its storage to the block: the usual step of 1000 samples would give every
// short channel of a large rig ten times the room it uses, and handing out that room dominated opening tens
// of thousands of channels. Later blocks grow the room as every append does.
void SizeToFirstBlock(CTVRChannel& ch, std::uint64_t n)
{
    if (ch.GetCapacity() == 0 && n > 0) ch.SetCapacity(static_cast<std::uint32_t>(n));
}

// A block whose stated length contradicts its own coding: the walk took bytes of something else for its
// framing, so it has lost step (ReadSampleBlock's result besides 0 and -1205, which ReadYData reports as
// -1205).
constexpr std::int32_t kLostStep = 1;

// Plain blocks of at least this many samples are placed by the walk and filled afterwards on every core;
// smaller ones cost less to read at once than to hand over.
constexpr std::uint32_t kFillAfterwards = 2048;

// The plain sample blocks of a channels pass whose samples the walk placed but did not read: the walk only
// steps over their bytes, and once it is done the channels are filled on the worker pool, each channel by
// one thread in the file's order, the summary following every piece while it is still in the caches. So
// the bytes go once from the file into the channel's final storage and are scanned once, on every core.
// Each thread writes only its own channel's samples and summary. A recording of fewer channels than cores
// has its long channels filled by all threads at once, each writing its own slices of the samples and the
// summary's blocks over them, which one thread then folds in their order.
class SampleFills {
public:
    struct Fill {
        std::uint32_t first;  // index of the first sample placed for the block
        std::uint32_t count;  // samples placed
        std::int64_t at;      // file offset of the first raw value
        std::uint8_t id;      // the Y twin of the block's id
        double factor;
        double offset;
        bool viewed;  // the samples are a view of the file's bytes: nothing to read, only to summarise
    };

    // done counts the bytes filled; keepGoing (any thread, about every megabyte) says whether the read
    // is still wanted.
    SampleFills(std::atomic<std::uint64_t>* done, std::function<bool()> keepGoing)
        : m_done(done), m_keepGoing(std::move(keepGoing))
    {
    }

    // The channel's last count samples stand for the raw values at `at`, to be read later.
    void Add(CTVRChannel& ch, std::uint32_t count, std::int64_t at, std::uint8_t id, double factor,
             double offset, bool viewed = false)
    {
        const auto [it, added] = m_fills.try_emplace(&ch);
        if (added) m_order.push_back(&ch);
        it->second.push_back(Fill{ch.GetCount() - count, count, at, id, factor, offset, viewed});
        m_placedBytes += std::uint64_t{count} * Width(id);
    }
    // The bytes of all blocks left to the fills so far.
    std::uint64_t PlacedBytes() const { return m_placedBytes; }
    bool Pending(const CTVRChannel& ch) const
    {
        const auto it = m_fills.find(&ch);
        return it != m_fills.end() && !it->second.empty();
    }
    // The channel gave back samples from its end (or all of them): the fills of what is gone are dropped.
    void Trim(const CTVRChannel& ch)
    {
        const auto it = m_fills.find(&ch);
        if (it == m_fills.end()) return;
        auto& fills = it->second;
        const std::uint32_t count = ch.GetCount();
        while (!fills.empty() && fills.back().first >= count) fills.pop_back();
        if (!fills.empty() && fills.back().first + fills.back().count > count)
            fills.back().count = count - fills.back().first;
    }
    // A channel of packed blocks was given room for the rest of the file (once, unless a header cleared
    // it); the pass gives it back.
    void TookRoom(CTVRChannel& ch) { m_roomy.push_back(&ch); }
    void TrimAll()
    {
        for (CTVRChannel* ch : m_order) Trim(*ch);
    }
    // The room a channel was given ahead goes back, and with it the growth step it set: later appends
    // grow by a tenth of the samples as usual.
    static void GiveBackRoom(CTVRChannel& ch)
    {
        if (ch.GetCapacity() <= ch.GetCount()) return;
        ch.SetCapacity(ch.GetCount());
        ch.SetGrowthStep(std::max(CTVRChannel::kDefaultGrowthStep, ch.GetCount() / 10));
    }
    // Fills every placed sample; a channel's summary (given for the channels that take one) is built over
    // all its samples as they are filled. False when the file gave fewer bytes than the walk found in it
    // (it shrank while it was read): a channel then ends at its first sample the file no longer held, so
    // nothing is shown that the file did not give, and no channel has a hole.
    bool Run(const CTVRFile& file, const std::function<CTVRChannelSummary*(CTVRChannel&)>& summaryOf)
    {
        // The room taken ahead goes back before the arrays are handed out.
        for (CTVRChannel* ch : m_roomy) GiveBackRoom(*ch);
        for (CTVRChannel* ch : m_order) GiveBackRoom(*ch);
        // Each channel once, in the order of its first fill.
        std::vector<CTVRChannel*> channels;
        std::vector<const std::vector<Fill>*> lists;
        for (CTVRChannel* ch : m_order) {
            if (!Pending(*ch)) continue;
            channels.push_back(ch);
            lists.push_back(&m_fills.find(ch)->second);
        }
        if (channels.empty()) return true;
        // Taken before the threads start: handing out the arrays counts as a change of the samples.
        std::vector<double*> samples(channels.size());
        std::vector<CTVRChannelSummary*> summaries(channels.size());
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // Viewed samples are only read: taken for writing, they would move out of their view.
            samples[i] = channels[i]->HoldsFileView() ? const_cast<double*>(channels[i]->GetYData())
                                                      : channels[i]->GetYDataForWrite();
            summaries[i] = channels[i]->GetXType() == CTVRChannel::kXY ? nullptr : summaryOf(*channels[i]);
            if (summaries[i] != nullptr) {
                *summaries[i] = CTVRChannelSummary();
                try {
                    // All the room it takes now, so the threads allocate nothing.
                    summaries[i]->Reserve(channels[i]->GetCount());
                } catch (const std::bad_alloc&) {
                    summaries[i] = nullptr;  // the view builds its own once there is memory for it
                }
            }
        }
        // Viewed samples are there as far as the file reaches now.
        m_fileSize = file.GetSize();
        // Per channel, the first sample the file did not give (its count when it gave all).
        std::vector<std::atomic<std::uint32_t>> ends(channels.size());
        for (std::size_t i = 0; i < channels.size(); ++i) ends[i].store(channels[i]->GetCount());
        // With fewer channels than cores a long channel is filled by all of them, piece by piece; the
        // others, one thread each, side by side.
        const std::size_t threads = tvr::platform::PoolThreads();
        std::vector<std::size_t> alone;
        std::vector<std::size_t> shared;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (channels.size() < threads && threads > 1 && channels[i]->GetCount() >= kSplitSamples)
                shared.push_back(i);
            else
                alone.push_back(i);
        }
        for (const std::size_t i : shared)
            FillShared(file, *channels[i], samples[i], *lists[i], summaries[i], threads, ends[i]);
        tvr::platform::RunParts(alone.size(), threads, [&](std::size_t k) {
            const std::size_t i = alone[k];
            FillChannel(file, *channels[i], samples[i], *lists[i], summaries[i], ends[i]);
        });
        bool whole = true;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const std::uint32_t end = ends[i].load();
            if (end >= channels[i]->GetCount()) continue;
            whole = false;
            // The summary followed samples that are no longer there: the view builds its own.
            if (summaries[i] != nullptr) *summaries[i] = CTVRChannelSummary();
            channels[i]->RemoveRange(end, channels[i]->GetCount() - 1);
        }
        m_fills.clear();
        m_order.clear();
        return whole;
    }

private:
    // Samples per piece: 64 KB of doubles, which the summary reads while they are still in the nearest
    // caches. A multiple of the summary's blocks of level 2.
    static constexpr std::uint32_t kPiece = 8192;
    // Pieces between two questions whether the read is still wanted: a megabyte of doubles.
    static constexpr std::uint32_t kPiecesPerCheck = 16;
    // A channel of at least this many samples is worth filling on several threads.
    static constexpr std::uint32_t kSplitSamples = 1u << 20;
    // What one thread fills of such a channel between two hand-overs of the summary's blocks: 16 pieces.
    static constexpr std::uint32_t kSlice = kPiece * 16;
    static_assert(kPiece % CTVRChannelSummary::kBlock == 0);

    static std::size_t Width(std::uint8_t id)
    {
        switch (id) {
            case CTVRTvdFile::kIdByteYData:
                return 1;
            case CTVRTvdFile::kIdUShortYData:
                return 2;
            case CTVRTvdFile::kIdULongYData:
            case CTVRTvdFile::kIdFloatYData:
                return 4;
            default:
                return 8;
        }
    }

    // Reads the raw values of samples first .. first + n - 1 of fill f into y (n at most kPiece). The
    // samples the file gave: fewer than n when it ended before them.
    std::uint32_t FillPiece(const CTVRFile& file, double* y, const Fill& f, std::uint32_t first,
                            std::uint32_t n, std::atomic<std::uint64_t>* done) const
    {
        alignas(8) std::uint8_t raw[kPiece * 4];
        double* out = y + first;
        const std::size_t width = Width(f.id);
        const std::int64_t at =
            f.at + static_cast<std::int64_t>(first - f.first) * static_cast<std::int64_t>(width);
        const std::size_t want = std::size_t{n} * width;
        if (f.viewed) {
            // The view reads the file itself when the summary touches it; a file cut shorter meanwhile
            // ends the channel where its bytes end, as a read would.
            const std::size_t there =
                m_fileSize > at ? static_cast<std::size_t>(std::min<std::int64_t>(m_fileSize - at, want)) : 0;
            if (done != nullptr) done->fetch_add(there, std::memory_order_relaxed);
            return static_cast<std::uint32_t>(there / width);
        }
        // Doubles go straight to their final place; narrower values through a buffer in the caches.
        std::uint8_t* const dest = width == 8 ? reinterpret_cast<std::uint8_t*>(out) : raw;
        const std::size_t got = file.ReadAt(dest, want, at);
        if (done != nullptr) done->fetch_add(got, std::memory_order_relaxed);
        n = static_cast<std::uint32_t>(got / width);
        switch (f.id) {
            case CTVRTvdFile::kIdByteYData:
                tvr::ConvertLittleEndian<std::uint8_t>(raw, out, n, f.factor, f.offset);
                break;
            case CTVRTvdFile::kIdUShortYData:
                tvr::ConvertLittleEndian<std::uint16_t>(raw, out, n, f.factor, f.offset);
                break;
            case CTVRTvdFile::kIdULongYData:
                tvr::ConvertLittleEndian<std::uint32_t>(raw, out, n, f.factor, f.offset);
                break;
            case CTVRTvdFile::kIdFloatYData:
                tvr::ConvertLittleEndian<float>(raw, out, n, f.factor, f.offset);
                break;
            default:
                if constexpr (std::endian::native == std::endian::big)
                    tvr::ConvertLittleEndian<double>(dest, out, n, f.factor, f.offset);
                else if (f.factor != 1.0 || f.offset != 0.0)
                    for (std::uint32_t i = 0; i < n; ++i) out[i] = out[i] * f.factor + f.offset;
                break;
        }
        return n;
    }

    // The channel's samples end at `end` at the latest.
    static void EndAt(std::atomic<std::uint32_t>& ends, std::uint32_t end)
    {
        std::uint32_t now = ends.load(std::memory_order_relaxed);
        while (end < now && !ends.compare_exchange_weak(now, end, std::memory_order_relaxed)) {
        }
    }

    // Asked every kPiecesPerCheck pieces of a thread: false once the read is no longer wanted.
    bool KeepGoing(std::uint32_t& pieces)
    {
        if (m_stopped.load(std::memory_order_relaxed)) return false;
        if (++pieces % kPiecesPerCheck != 0 || !m_keepGoing) return true;
        if (m_keepGoing()) return true;
        m_stopped.store(true, std::memory_order_relaxed);
        return false;
    }

    void FillChannel(const CTVRFile& file, const CTVRChannel& ch, double* y, const std::vector<Fill>& fills,
                     CTVRChannelSummary* summary, std::atomic<std::uint32_t>& ends)
    {
        std::uint32_t pieces = 0;
        for (const Fill& f : fills) {
            for (std::uint32_t done = 0; done < f.count;) {
                if (!KeepGoing(pieces)) return;
                const std::uint32_t n = std::min(kPiece, f.count - done);
                const std::uint32_t got = FillPiece(file, y, f, f.first + done, n, m_done);
                if (got < n) {
                    // Whatever follows lies past the end the file has now.
                    EndAt(ends, f.first + done + got);
                    return;
                }
                done += n;
                if (summary != nullptr && !Follow(*summary, ch, f.first + done, 0)) summary = nullptr;
            }
        }
        // The samples between and behind the fills were read by the walk itself.
        if (summary != nullptr) Follow(*summary, ch, ch.GetCount(), ch.GetDataVersion());
    }

    // One long channel on all threads: each takes slices of the samples, fills the pieces of the fills
    // that lie in them and summarises the blocks of each piece while they are still in the caches; the
    // blocks are handed to the summary in their order, so it is the one that follows one thread's fill.
    void FillShared(const CTVRFile& file, const CTVRChannel& ch, double* y, const std::vector<Fill>& fills,
                    CTVRChannelSummary* summary, std::size_t threads, std::atomic<std::uint32_t>& ends)
    {
        constexpr std::uint32_t kBlock = CTVRChannelSummary::kBlock;
        const std::uint32_t count = ch.GetCount();
        // A round: one slice per thread, then the hand-over of its blocks.
        const std::uint64_t round = std::uint64_t{kSlice} * threads;
        std::vector<CTVRChannelSummary::BlockScan> scans;
        try {
            if (summary != nullptr) scans.resize(round / kBlock);
        } catch (const std::bad_alloc&) {
            *summary = CTVRChannelSummary();
            summary = nullptr;
        }
        for (std::uint64_t start = 0; start < count && !m_stopped.load(std::memory_order_relaxed) &&
                                      ends.load(std::memory_order_relaxed) == count;
             start += round) {
            const std::uint64_t end = std::min<std::uint64_t>(count, start + round);
            const std::size_t slices = static_cast<std::size_t>((end - start + kSlice - 1) / kSlice);
            tvr::platform::RunParts(slices, threads, [&](std::size_t t) {
                const auto s0 = static_cast<std::uint32_t>(start + std::uint64_t{t} * kSlice);
                const auto s1 =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(end, s0 + std::uint64_t{kSlice}));
                // The first fill that reaches into the slice.
                auto f = std::upper_bound(fills.begin(), fills.end(), s0, [](std::uint32_t i, const Fill& x) {
                    return i < x.first + x.count;
                });
                std::uint32_t pieces = 0;
                for (std::uint32_t p0 = s0; p0 < s1; p0 += kPiece) {
                    if (!KeepGoing(pieces)) return;
                    const std::uint32_t p1 = std::min(s1, p0 + kPiece);
                    for (; f != fills.end() && f->first < p1; ++f) {
                        const std::uint32_t a = std::max(p0, f->first);
                        const std::uint32_t b = std::min(p1, f->first + f->count);
                        if (a < b) {
                            const std::uint32_t got = FillPiece(file, y, *f, a, b - a, m_done);
                            if (got < b - a) {
                                EndAt(ends, a + got);
                                return;
                            }
                        }
                        if (f->first + f->count > p1) break;  // goes on in the next piece
                    }
                    if (summary == nullptr) continue;
                    for (std::uint32_t b0 = p0; b0 + kBlock <= p1; b0 += kBlock)
                        scans[(b0 - start) / kBlock] = CTVRChannelSummary::ScanBlock(ch, b0);
                }
            });
            if (summary == nullptr || ends.load() != count) continue;
            try {
                summary->TakeBlocks(scans.data(), static_cast<std::size_t>((end - start) / kBlock));
            } catch (const std::bad_alloc&) {
                *summary = CTVRChannelSummary();
                summary = nullptr;
            }
        }
        // The partial block at the end, and what the summary describes.
        if (summary != nullptr && ends.load() == count) Follow(*summary, ch, count, ch.GetDataVersion());
    }
    // A summary that cannot get its memory is left behind as one that describes no samples.
    static bool Follow(CTVRChannelSummary& summary, const CTVRChannel& ch, std::uint32_t end,
                       std::uint64_t version)
    {
        try {
            summary.FollowFill(ch, end, version);
            return true;
        } catch (const std::bad_alloc&) {
            summary = CTVRChannelSummary();
            return false;
        }
    }

    std::atomic<std::uint64_t>* m_done;
    std::int64_t m_fileSize = 0;
    std::function<bool()> m_keepGoing;
    std::atomic<bool> m_stopped{false};
    std::uint64_t m_placedBytes = 0;
    std::unordered_map<const CTVRChannel*, std::vector<Fill>> m_fills;
    std::vector<CTVRChannel*> m_order;  // the channels in the order of their first fill
    std::vector<CTVRChannel*> m_roomy;  // channels of packed blocks given room ahead
};

// A channel's first block of at least this many bytes of doubles is used from the file where it lies.
constexpr std::uint64_t kViewBytes = std::uint64_t{16} << 20;

// The k doubles at the file's position become the samples of ch, which has none yet, as a view of the
// file: they take no memory of the program and no copy is made; the system reads them when they are
// touched and lets them go when memory is short. Only where the bytes are the doubles as they lie in
// memory (on an 8-byte boundary of the file, in this machine's byte order). False: read them as always.
bool ViewSamples(CTVRTvdFile& file, CTVRChannel& ch, std::uint8_t id, std::uint32_t k)
{
    if constexpr (std::endian::native != std::endian::little) return false;
    if (id != CTVRTvdFile::kIdDoubleYData || ch.GetCount() != 0 || std::uint64_t{k} * 8 < kViewBytes ||
        !tvr::platform::IsSamplePagingOn())
        return false;
    const int fd = file.GetDescriptor();
    const std::int64_t at = file.Tell();
    if (fd < 0 || at < 0) return false;
    void* view = tvr::platform::ViewFileSamples(fd, static_cast<std::uint64_t>(at), std::size_t{k} * 8,
                                                alignof(double));
    if (view == nullptr) return false;
    if (ch.AdoptYArray(static_cast<double*>(view), k, true)) return true;
    tvr::platform::FreeSamples(view);
    return false;
}

// 16-bit codes of an equidistant channel stay coded (CTVRChannel::AppendCodes): 2 bytes a sample instead
// of 8. Not for a channel that holds samples of another coding, or whose samples are still to be filled.
bool KeepsCodes(const CTVRChannel& ch, std::uint8_t id, const SampleFills& fills)
{
    return id == CTVRTvdFile::kIdUShortYData && CTVRChannel::IsKeepingCodes() &&
           ch.GetXType() == CTVRChannel::kXT && (ch.IsCoded() || ch.GetCount() == 0) && !fills.Pending(ch);
}

// The first block of a coded channel, when long and on a 2-byte boundary of the file, is used from the
// file where it lies, as ViewSamples does for doubles.
bool ViewCodes(CTVRTvdFile& file, CTVRChannel& ch, std::uint32_t k, double factor, double offset)
{
    if constexpr (std::endian::native != std::endian::little) return false;
    if (ch.GetCount() != 0 || ch.IsCoded() || std::uint64_t{k} * 2 < kViewBytes ||
        !tvr::platform::IsSamplePagingOn())
        return false;
    const int fd = file.GetDescriptor();
    const std::int64_t at = file.Tell();
    if (fd < 0 || at < 0) return false;
    void* view = tvr::platform::ViewFileSamples(fd, static_cast<std::uint64_t>(at), std::size_t{k} * 2,
                                                alignof(std::uint16_t));
    if (view == nullptr) return false;
    if (ch.AdoptCodes(static_cast<std::uint16_t*>(view), k, factor, offset)) return true;
    tvr::platform::FreeSamples(view);
    return false;
}

// Reads one sample data block (X or Y id) into ch under the payload limit. X blocks share the layouts
// of their Y twins (their id is one less), and a packed X block of bit width 0 means what the Y block
// means (n values equal to the offset): the writer stores the x values of an XY channel whose x values
// are all equal that way. A summary given follows the samples piece by piece as they are decoded.
std::int32_t ReadSampleBlock(CTVRTvdFile& file, CTVRChannel& ch, const CTVRTvdBlock& block,
                             CTVRChannelSummary* follow = nullptr, SampleFills* fills = nullptr)
{
    constexpr std::int32_t kDamaged = CTVRTvdFile::kErrEndOfData;
    const std::uint8_t id = CTVRTvdFile::IsXDataBlockType(block.Id) ? block.Id + 1 : block.Id;
    const std::uint64_t length = block.Length;

    std::int32_t bitWidth = 0;
    double factor = 1.0, offset = 0.0;
    std::uint32_t width = 0;
    switch (id) {
        case CTVRTvdFile::kIdByteYData:
            width = 1;
            break;
        case CTVRTvdFile::kIdUShortYData:
            width = 2;
            break;
        case CTVRTvdFile::kIdULongYData:
            width = 4;
            break;
        case CTVRTvdFile::kIdFloatYData:
            width = 4;
            break;
        case CTVRTvdFile::kIdDoubleYData:
            width = 8;
            break;
        default:
            break;
    }

    if (width != 0) {
        const bool scaled = id == CTVRTvdFile::kIdByteYData || id == CTVRTvdFile::kIdUShortYData ||
                            id == CTVRTvdFile::kIdULongYData;
        const std::uint64_t head = scaled ? 16 : 0;
        if (length < head || (length - head) % width != 0) return kLostStep;
        const std::uint64_t n = (length - head) / width;
        if (scaled) {
            const bool ok = file.ReadValue(factor) && file.ReadValue(offset);
            if (!ok) return kDamaged;
        }
        if (!HasRoom(ch, n)) return kDamaged;
        // A block cut short by the end of the file keeps the whole samples it holds.
        const std::uint64_t take = std::min<std::uint64_t>(n, file.GetPayloadLeft() / width);
        const auto k = static_cast<std::uint32_t>(take);
        if (fills != nullptr && id == block.Id && KeepsCodes(ch, id, *fills)) {
            // A view takes no memory of the program's, as for doubles.
            if (ViewCodes(file, ch, k, factor, offset)) return take < n ? kDamaged : 0;
            if (!file.NoteSamplesRead(k, 2)) return kDamaged;
            const std::int32_t r = ch.AppendCodes(file, k, factor, offset);
            return r != 0 || take < n ? kDamaged : 0;
        }
        if (fills != nullptr && ViewSamples(file, ch, id, k)) {
            fills->Add(ch, k, file.Tell(), id, 1.0, 0.0, true);
            return take < n ? kDamaged : 0;
        }
        if (!file.NoteSamplesRead(k)) return kDamaged;
        SizeToFirstBlock(ch, k);
        if (fills != nullptr && k >= kFillAfterwards) {
            // Paged samples grow in place in their file without a copy, and room taken ahead would take
            // the disk blocks of every sample the rest of the file could hold, for every channel.
            if (ch.GetCapacity() < std::uint64_t{ch.GetCount()} + k && !file.IsPagingSamples()) {
                // Room for every sample the rest of the file could still hold for the channel, taken at
                // once: growing block by block would copy samples not read yet, touching every page of
                // them. The pages stay untouched until the fill writes them; the pass gives back what is
                // left over.
                const std::int64_t size = file.GetSize();
                const std::int64_t at = file.Tell();
                const std::uint64_t rest = size > at ? static_cast<std::uint64_t>(size - at) / width : 0;
                const std::uint64_t room =
                    std::min<std::uint64_t>(g_sampleLimit, ch.GetCount() + std::max<std::uint64_t>(rest, k));
                try {
                    ch.SetCapacity(static_cast<std::uint32_t>(room));
                } catch (const std::bad_alloc&) {
                    // Without that much address space the channel grows as every append does.
                }
            }
            ch.BeginAppend(k);
            ch.CommitAppend(k);
            fills->Add(ch, k, file.Tell(), id, factor, offset);
            return take < n ? kDamaged : 0;
        }
        // One allocation for the whole block, as a single decode would make; the pieces fill it.
        if (follow != nullptr && k > kFollowPiece) {
            ch.BeginAppend(k);
            follow->Reserve(ch.GetCount() + k);
        }
        std::int32_t r = 0;
        std::uint32_t done = 0;
        if (follow != nullptr && id == CTVRTvdFile::kIdDoubleYData) {
            // Through a small buffer that stays in the caches: the system's copy into the samples' fresh
            // pages leaves them in memory only, and the summary would wait on every line.
            // The buffer stays with the reading thread: one taken and zeroed for every block of tens of
            // thousands of channels cost more than the decoding, and left gaps between the channels'
            // samples that kept the heap from handing pages back once a recording was closed.
            static thread_local std::vector<std::uint8_t> buffer;
            const std::size_t room = std::size_t{std::min(k, kFollowPiece)} * width;
            if (buffer.size() < room) buffer.resize(std::size_t{kFollowPiece} * 8);
            std::uint8_t* const staging = buffer.data();
            while (done < k) {
                const std::uint32_t want = std::min(k - done, kFollowPiece);
                const std::uint32_t got = file.Read(staging, want * width) / width;
                const std::uint64_t before = ch.GetDataVersion();
                ch.AppendLittleEndianDoubles(staging, got);
                follow->FollowAppend(ch, before);
                done += got;
                if (got < want) return kDamaged;
            }
            return take < n ? kDamaged : 0;
        }
        do {
            const std::uint32_t part = follow != nullptr ? std::min(k - done, kFollowPiece) : k;
            const std::uint64_t before = ch.GetDataVersion();
            switch (id) {
                case CTVRTvdFile::kIdByteYData:
                    r = ch.ReadByteBlock(file, part, bitWidth, factor, offset);
                    break;
                case CTVRTvdFile::kIdUShortYData:
                    r = ch.ReadUShortBlock(file, part, bitWidth, factor, offset);
                    break;
                case CTVRTvdFile::kIdULongYData:
                    r = ch.ReadULongBlock(file, part, bitWidth, factor, offset);
                    break;
                case CTVRTvdFile::kIdFloatYData:
                    r = ch.ReadFloatBlock(file, part, bitWidth, 1.0, 0.0);
                    break;
                default:
                    r = ch.ReadDoubleBlock(file, part, bitWidth, 1.0, 0.0);
                    break;
            }
            if (follow != nullptr) follow->FollowAppend(ch, before);
            done += part;
        } while (r == 0 && done < k);
        return r != 0 || take < n ? kDamaged : 0;
    }

    // Bit-packed codings.
    const bool differential = id == CTVRTvdFile::kIdDiffYData;
    std::uint64_t head = 0;
    std::uint32_t count = 0;
    double start = 0.0;
    std::uint8_t bits = 0;
    bool ok = true;
    if (id == CTVRTvdFile::kIdBitYData) {
        head = 17;
        if (length < head) return kLostStep;
        ok = file.ReadValue(factor) && file.ReadValue(offset) && file.ReadValue(bits);
    } else if (id == CTVRTvdFile::kIdBitYDataV2 || differential) {
        head = differential ? 29 : 21;
        if (length < head) return kLostStep;
        ok = file.ReadValue(count) && file.ReadValue(factor) && file.ReadValue(offset);
        if (ok && differential) ok = file.ReadValue(start);
        if (ok) ok = file.ReadValue(bits);
    } else {
        return kLostStep;
    }
    if (!ok) return kDamaged;
    if (bits > 32) return kLostStep;
    std::uint64_t n = count;
    if (id == CTVRTvdFile::kIdBitYData) {
        // The count follows from the length; a width of 0 would make it endless.
        if (bits == 0) return kLostStep;
        n = (length - head) * 8 / bits;
    }
    // The packed bytes are exactly those the count and width take.
    const std::uint64_t bytes = (n * bits + 7) / 8;
    if (id != CTVRTvdFile::kIdBitYData && bytes != length - head) return kLostStep;
    if (bits == 0) {
        // A constant block: n values equal to the offset, no bytes, no start value.
        if (!HasRoom(ch, n) || !file.AllowSamplesWithoutBytes(n)) return kDamaged;
        SizeToFirstBlock(ch, n);
        ch.AppendRepeated(offset, false, static_cast<std::uint32_t>(n));
        return 0;
    }
    if (!HasRoom(ch, n + (differential ? 1 : 0))) return kDamaged;
    // A block cut short by the end of the file keeps the whole values it holds.
    const bool cutShort = bytes > file.GetPayloadLeft();
    if (cutShort) {
        n = file.GetPayloadLeft() * 8 / bits;
        if (n == 0) return kDamaged;
    }
    bitWidth = bits;
    const std::uint64_t samples = n + (differential ? 1 : 0);
    if (!file.NoteSamplesRead(samples)) return kDamaged;
    SizeToFirstBlock(ch, samples);
    if (fills != nullptr && samples >= kFillAfterwards && !file.IsPagingSamples() &&
        ch.GetCapacity() < std::uint64_t{ch.GetCount()} + samples) {
        // Room for every sample the rest of the file could still hold at this packing, taken at once:
        // growing block by block copies the channel again and again into fresh memory. The pages stay
        // untouched until the samples arrive; the pass gives back what is left over.
        const std::int64_t size = file.GetSize();
        const std::int64_t at = file.Tell();
        const std::uint64_t rest = size > at ? static_cast<std::uint64_t>(size - at) * 8 / bits : 0;
        const std::uint64_t room =
            std::min<std::uint64_t>(g_sampleLimit, ch.GetCount() + std::max<std::uint64_t>(rest, samples));
        try {
            ch.SetCapacity(static_cast<std::uint32_t>(room));
            fills->TookRoom(ch);
        } catch (const std::bad_alloc&) {
            // Without that much address space the channel grows as every append does.
        }
    }
    const std::int32_t r = ch.DecodePackedBlock(file, static_cast<std::uint32_t>(n), bitWidth, factor, offset,
                                                differential, start);
    return r == 0 && !cutShort ? 0 : kDamaged;
}

}  // namespace

std::int32_t CTVRTvdFile::ReadYData(CTVRChannel& channel, const CTVRTvdBlock& block)
{
    if (!IsOpen()) return kErrNotOpen;
    // Memory running out is no damage of the file: std::bad_alloc reaches the caller, whose own handling
    // tells the user and keeps what was shown before.
    const std::int32_t r = ReadSampleBlock(*this, channel, block);
    return r == kLostStep ? kErrEndOfData : r;
}

std::int32_t CTVRTvdFile::ReadXData(CTVRChannel& xSet, const CTVRTvdBlock& block)
{
    return ReadYData(xSet, block);
}

namespace {

// ReadYData for the channels pass: kLostStep stays apart from -1205, and a summary given follows the
// samples as they are decoded.
std::int32_t ReadSamples(CTVRTvdFile& file, CTVRChannel& channel, const CTVRTvdBlock& block,
                         CTVRChannelSummary* follow, SampleFills* fills = nullptr)
{
    return ReadSampleBlock(file, channel, block, follow, fills);
}

}  // namespace

std::int32_t CTVRTvdFile::ReadYValue(CTVRChannel& channel, std::uint8_t id)
{
    if (!IsOpen()) return kErrNotOpen;
    double value = 0.0;
    if (id == kIdFloatYValue || id == kIdFloatXValue) {
        float f = 0.0f;
        if (!ReadValue(f)) return kErrEndOfData;
        value = f;
    } else if (id == kIdDoubleYValue || id == kIdDoubleXValue) {
        if (!ReadValue(value)) return kErrEndOfData;
    } else {
        // The 1-, 2- and 4-byte value ids carry no sample this program can place; the caller steps over
        // their bytes.
        return 0;
    }
    if (!HasRoom(channel, 1)) return kErrEndOfData;
    NoteSamplesRead(1);
    // Mode 0: an XY channel takes the value too (mode 1 would drop the sample of a one-sample XY channel).
    channel.AppendValue(value, false, 0);
    return 0;
}

std::int32_t CTVRTvdFile::ReadXValue(CTVRChannel& xSet, std::uint8_t id) { return ReadYValue(xSet, id); }

std::int32_t CTVRTvdFile::ReadInvalidRun(CTVRChannel& channel)
{
    if (!IsOpen()) return kErrNotOpen;
    std::uint32_t n = 0;
    if (!ReadValue(n)) return kErrEndOfData;
    if (!HasRoom(channel, n) || !AllowSamplesWithoutBytes(n)) return kErrEndOfData;
    channel.AppendRepeated(0.0, true, n);
    return 0;
}

// The two value-text blocks differ only in the width of their index.
template <typename Index>
std::int32_t CTVRTvdFile::ReadValueTextWith(CTVRChannel* channel)
{
    if (!IsOpen()) return kErrNotOpen;
    Index index = 0;
    CTVRString text;
    if (!ReadValue(index) || ReadText8(text) != 0) return kErrEndOfData;
    // SetValueText refuses an index above the table's bound instead of growing to it.
    if (channel != nullptr) channel->SetValueText(index, text);
    return 0;
}

std::int32_t CTVRTvdFile::ReadValueTextV1(CTVRChannel* channel)
{
    return ReadValueTextWith<std::uint16_t>(channel);
}

std::int32_t CTVRTvdFile::ReadValueText(CTVRChannel* channel)
{
    return ReadValueTextWith<std::uint32_t>(channel);
}

std::int32_t CTVRTvdFile::ReadVariable(CTVRVariable& variable, std::uint8_t id)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool wide = id == kIdVarString16 || id == kIdVarDouble16;
    bool ok = true;
    bool hidden = false;
    CTVRString name;
    if (wide) {
        std::uint16_t flags = 0;
        ok = ReadValue(flags) && ReadText16(name) == 0;
        hidden = (flags & 1) != 0;
    } else {
        std::uint8_t flags = 0;
        ok = ReadValue(flags) && ReadText8(name) == 0;
        hidden = (flags & 1) != 0;
    }
    if (!ok) return kErrEndOfData;

    switch (id) {
        case kIdVarDoubleEarly:
        case kIdVarDouble16:
        case kIdVarDouble: {
            double v = 0.0;
            if (!ReadValue(v)) return kErrEndOfData;
            variable.SetDouble(v, hidden);
            break;
        }
        case kIdVarStringEarly:
        case kIdVarString:
        case kIdVarString16: {
            CTVRString text;
            if ((id == kIdVarString16 ? ReadText16(text) : ReadTextEscaped(text)) != 0) return kErrEndOfData;
            variable.SetString(text, hidden);
            break;
        }
        case kIdVarBool: {
            std::uint8_t v = 0;
            if (!ReadValue(v)) return kErrEndOfData;
            variable.SetBool(v != 0, hidden);
            break;
        }
        case kIdVarInt16: {
            std::int16_t v = 0;
            if (!ReadValue(v)) return kErrEndOfData;
            variable.SetInt16(v, hidden);
            break;
        }
        case kIdVarInt32: {
            std::int32_t v = 0;
            if (!ReadValue(v)) return kErrEndOfData;
            variable.SetInt32(v, hidden);
            break;
        }
        case kIdVarInt64: {
            std::int64_t v = 0;
            if (!ReadValue(v)) return kErrEndOfData;
            variable.SetInt64(v, hidden);
            break;
        }
        case kIdVarTime: {
            double days = 0.0;
            if (!ReadValue(days)) return kErrEndOfData;
            variable.SetTime(CTVRTime(SaneDays(days)), hidden);
            break;
        }
        case kIdVarPreciseTime: {
            double days = 0.0, fraction = 0.0;
            if (!ReadValue(days) || !ReadValue(fraction)) return kErrEndOfData;
            if (!(fraction >= 0.0 && fraction < 1.0)) fraction = 0.0;
            // The stored day count includes the fraction; the whole seconds are what is left without it.
            variable.SetPreciseTime(CTVRTime(SaneDays(days - fraction / 86400.0), fraction), hidden);
            break;
        }
        default:
            return kErrEndOfData;
    }
    variable.SetName(name);
    const bool early = id == kIdVarDoubleEarly || id == kIdVarStringEarly || wide;
    variable.Unscramble(early ? 1 : 2, false);
    return 0;
}

void CTVRTvdFile::ApplySelection(CTVRChannel& channel, const CTVRChannelList* selection)
{
    if (selection == nullptr || selection->IsEmpty()) {
        channel.m_selected = 1;
        return;
    }
    channel.m_selected = 0;
    for (std::uint32_t i = 0; i < selection->GetCount(); ++i) {
        const CTVRChannel* entry = selection->GetAt(i);
        if (entry != nullptr && entry->m_name == channel.m_name && entry->m_group == channel.m_group) {
            channel.m_selected = entry->m_selected;
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// passes

namespace {

// The next block of a pass: 0 with the framing read; 1 at the clean end of the data; -1205 when the
// file ends inside a block's framing (a damaged file).
std::int32_t NextReaderBlock(CTVRTvdFile& file, CTVRTvdBlock& block)
{
    std::uint8_t id = 0;
    if (file.ReadBlockType(id) != 0) return 1;
    return file.ReadFraming(id, block) == 0 ? 0 : CTVRTvdFile::kErrEndOfData;
}

// ApplySelection for every header of a pass, with the selection's entries looked up by group and name
// instead of walked: a selection of thousands of channels would cost a walk per header. The keys are views
// of the selection's own texts, which the pass leaves alone, so no text is copied for the index.
class SelectionIndex {
public:
    explicit SelectionIndex(const CTVRChannelList* selection) : m_selection(selection)
    {
        if (selection == nullptr) return;
        m_first.reserve(selection->GetCount());
        for (std::uint32_t i = 0; i < selection->GetCount(); ++i) {
            const CTVRChannel* entry = selection->GetAt(i);
            if (entry != nullptr) m_first.emplace(Key{entry->m_group.View(), entry->m_name.View()}, entry);
        }
    }
    void Apply(CTVRChannel& channel) const
    {
        if (m_selection == nullptr || m_selection->IsEmpty()) {
            CTVRTvdFile::ApplySelection(channel, m_selection);
            return;
        }
        // emplace kept the first entry of each group and name, the one the walk would find.
        const auto found = m_first.find(Key{channel.m_group.View(), channel.m_name.View()});
        channel.m_selected = found != m_first.end() ? found->second->m_selected : 0;
    }

private:
    // Group and name compared apart, so that no other pair of texts gives the same key.
    using Key = std::pair<std::string_view, std::string_view>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept
        {
            const std::size_t group = std::hash<std::string_view>()(key.first);
            return group ^ (std::hash<std::string_view>()(key.second) + 0x9E3779B97F4A7C15ull + (group << 6) +
                            (group >> 2));
        }
    };
    const CTVRChannelList* m_selection;
    std::unordered_map<Key, const CTVRChannel*, KeyHash> m_first;
};

// Whether a sample block's stated length can be what its coding takes: the fixed codings hold whole
// values behind their fields, a packed block exactly the bytes its count and width take, a run of invalid
// samples its count alone. The fields that decide it are read where they stand; the position is kept.
bool SampleBlockFits(CTVRTvdFile& file, const CTVRTvdBlock& block)
{
    const std::uint8_t id = block.Id == CTVRTvdFile::kIdInvalidRun || !CTVRTvdFile::IsXDataBlockType(block.Id)
                                ? block.Id
                                : static_cast<std::uint8_t>(block.Id + 1);
    const std::uint64_t length = block.Length;
    auto whole = [length](std::uint64_t head, std::uint64_t width) {
        return length >= head && (length - head) % width == 0;
    };
    switch (id) {
        case CTVRTvdFile::kIdByteYData:
            return whole(16, 1);
        case CTVRTvdFile::kIdUShortYData:
            return whole(16, 2);
        case CTVRTvdFile::kIdULongYData:
            return whole(16, 4);
        case CTVRTvdFile::kIdFloatYData:
            return whole(0, 4);
        case CTVRTvdFile::kIdDoubleYData:
            return whole(0, 8);
        case CTVRTvdFile::kIdInvalidRun:
            return length == 4;
        case CTVRTvdFile::kIdBitYData:
            return length >= 17;
        case CTVRTvdFile::kIdBitYDataV2:
        case CTVRTvdFile::kIdDiffYData: {
            const std::uint64_t head = id == CTVRTvdFile::kIdDiffYData ? 29 : 21;
            if (length < head) return false;
            const std::int64_t at = file.Tell();
            std::uint32_t count = 0;
            std::uint8_t bits = 0;
            file.MoveTo(block.PayloadStart);
            bool read = file.ReadValue(count);
            file.MoveTo(block.PayloadStart + static_cast<std::int64_t>(head) - 1);
            read = read && file.ReadValue(bits);
            file.MoveTo(at);
            // Fields cut off by the end of the data are the cut's to report.
            if (!read) return true;
            return bits <= 32 && (std::uint64_t{count} * bits + 7) / 8 == length - head;
        }
        default:
            return true;
    }
}

// The samples a data block holds by its own fields (a run of invalid samples: its count), read where they
// stand; the position is kept. Fields cut off by the end of the data count as nothing.
std::uint64_t SamplesInBlock(CTVRTvdFile& file, const CTVRTvdBlock& block)
{
    const std::uint8_t id = block.Id == CTVRTvdFile::kIdInvalidRun || !CTVRTvdFile::IsXDataBlockType(block.Id)
                                ? block.Id
                                : static_cast<std::uint8_t>(block.Id + 1);
    const std::uint64_t length = block.Length;
    auto plain = [length](std::uint64_t head, std::uint64_t width) {
        return length >= head ? (length - head) / width : 0;
    };
    const std::int64_t at = file.Tell();
    std::uint64_t n = 0;
    switch (id) {
        case CTVRTvdFile::kIdByteYData:
            n = plain(16, 1);
            break;
        case CTVRTvdFile::kIdUShortYData:
            n = plain(16, 2);
            break;
        case CTVRTvdFile::kIdULongYData:
            n = plain(16, 4);
            break;
        case CTVRTvdFile::kIdFloatYData:
            n = plain(0, 4);
            break;
        case CTVRTvdFile::kIdDoubleYData:
            n = plain(0, 8);
            break;
        case CTVRTvdFile::kIdInvalidRun: {
            std::uint32_t count = 0;
            file.MoveTo(block.PayloadStart);
            if (file.ReadValue(count)) n = count;
            break;
        }
        case CTVRTvdFile::kIdBitYData: {
            std::uint8_t bits = 0;
            file.MoveTo(block.PayloadStart + 16);
            if (length >= 17 && file.ReadValue(bits) && bits != 0) n = (length - 17) * 8 / bits;
            break;
        }
        case CTVRTvdFile::kIdBitYDataV2:
        case CTVRTvdFile::kIdDiffYData: {
            std::uint32_t count = 0;
            file.MoveTo(block.PayloadStart);
            if (file.ReadValue(count)) n = std::uint64_t{count} + (id == CTVRTvdFile::kIdDiffYData ? 1 : 0);
            break;
        }
        default:
            break;
    }
    file.MoveTo(at);
    return n;
}

// Whether a block can begin at `at`: the end of the data, or an id a writer uses there whose framing lies
// within the data and, for the blocks whose length their coding or layout decides, states that length. The
// position is kept. `end`, when given, gets the block's stated end.
bool FramesWell(CTVRTvdFile& file, std::int64_t at, std::int64_t* end = nullptr)
{
    const std::int64_t size = file.GetSize();
    if (end != nullptr) *end = at;
    if (at == size) return true;
    if (at > size || at < CTVRTvdFile::kFirstBlockOffset) return false;
    const std::int64_t was = file.Tell();
    const bool shortRead = file.HadShortRead();
    file.MoveTo(at);
    std::uint8_t id = 0;
    CTVRTvdBlock block;
    bool well = file.ReadBlockType(id) == 0 && id != 0 &&
                (CTVRTvdFile::IsKnownBlockType(id) || id == CTVRTvdFile::kIdInvalidRun) &&
                !CTVRTvdFile::IsOnlyInsideSections(id) && file.ReadFraming(id, block) == 0 &&
                block.PayloadEnd <= size;
    if (well && block.Framing == CTVRTvdFile::kFramingData) well = SampleBlockFits(file, block);
    if (well && block.Framing == CTVRTvdFile::kFramingLength) well = file.CompareWithLayout(block) == 0;
    if (end != nullptr) *end = block.PayloadEnd;
    file.MoveTo(was);
    if (!shortRead) file.ClearShortRead();
    return well;
}

// Where two blocks follow each other a few bytes off `at` (-1: nowhere): a block in front that took a byte
// too many or too few leaves them there.
std::int64_t FindBlocksNear(CTVRTvdFile& file, std::int64_t at)
{
    for (std::int64_t d = -8; d <= 8; ++d) {
        std::int64_t end = 0;
        if (d != 0 && FramesWell(file, at + d, &end) && end != at + d && FramesWell(file, end)) return at + d;
    }
    return -1;
}

bool FramesWellNear(CTVRTvdFile& file, std::int64_t at) { return FindBlocksNear(file, at) >= 0; }

// A length block whose id lost or gained a bit and became that of a sample, value or section block: read as
// such, its length makes a channel number and a length (or a tag) that take the walk anywhere, and the
// headers behind it are lost with every channel they describe. It is the length block when the layout of
// an id one bit away states its length to the byte and a block follows where that length ends, while none
// follows the block as it was read. `block`, framed from its id at `idAt`, becomes that length block under
// the damaged id, to be stepped over as damage.
bool IsDamagedLengthBlock(CTVRTvdFile& file, CTVRTvdBlock& block, std::int64_t idAt)
{
    if (block.Framing == CTVRTvdFile::kFramingLength) return false;
    std::uint8_t twins[8] = {};
    int count = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const auto other = static_cast<std::uint8_t>(block.Id ^ (1u << bit));
        if (CTVRTvdFile::IsKnownBlockType(other) &&
            CTVRTvdFile::GetFraming(other) == CTVRTvdFile::kFramingLength && CTVRTvdFile::HasOwnLayout(other))
            twins[count++] = other;
    }
    if (count == 0) return false;
    const std::int64_t was = file.Tell();
    const bool shortRead = file.HadShortRead();
    file.ClearShortRead();
    file.MoveTo(idAt + 1);
    CTVRTvdBlock twin;
    twin.Framing = CTVRTvdFile::kFramingLength;
    file.ReadBlockLength(twin.Length);
    twin.PayloadStart = file.Tell();
    twin.PayloadEnd = twin.PayloadStart + static_cast<std::int64_t>(twin.Length);
    bool damaged = false;
    if (!file.HadShortRead() && twin.PayloadEnd <= file.GetSize()) {
        for (int i = 0; i < count && !damaged; ++i) {
            twin.Id = twins[i];
            damaged = file.CompareWithLayout(twin) == 0;
        }
        const bool asRead = (block.Framing != CTVRTvdFile::kFramingData || SampleBlockFits(file, block)) &&
                            FramesWell(file, block.PayloadEnd);
        damaged = damaged && !asRead && FramesWell(file, twin.PayloadEnd);
    }
    file.MoveTo(was);
    if (!shortRead) file.ClearShortRead();
    if (!damaged) return false;
    twin.Id = block.Id;
    block = twin;
    return true;
}

// A value block whose id lost a bit of its data twin's (Y value 32 for Y data 34, and so on): read as a
// value, its length and first bytes make a sample and the walk goes on inside the samples. It is the data
// block when the twin's framing fits its coding and a block follows where the twin ends, while none
// follows the value. The twin's framing, positioned behind the value block's channel number.
bool IsDamagedDataBlock(CTVRTvdFile& file, const CTVRTvdBlock& value, CTVRTvdBlock& twin)
{
    if (FramesWell(file, value.PayloadEnd)) return false;
    const std::int64_t was = file.Tell();
    const bool shortRead = file.HadShortRead();
    file.MoveTo(value.PayloadStart);
    twin = CTVRTvdBlock{};
    twin.Framing = CTVRTvdFile::kFramingData;
    twin.Channel = value.Channel;
    file.ReadBlockLength(twin.Length);
    twin.PayloadStart = file.Tell();
    twin.PayloadEnd = twin.PayloadStart + static_cast<std::int64_t>(twin.Length);
    bool damaged = false;
    if (!file.HadShortRead() && twin.PayloadEnd <= file.GetSize() && FramesWell(file, twin.PayloadEnd)) {
        for (int bit = 0; bit < 8 && !damaged; ++bit) {
            twin.Id = static_cast<std::uint8_t>(value.Id ^ (1u << bit));
            damaged = CTVRTvdFile::IsDataBlockType(twin.Id) && SampleBlockFits(file, twin);
        }
    }
    file.MoveTo(was);
    if (!shortRead) file.ClearShortRead();
    return damaged;
}

// What a channel pass knows of the walk's step. A block that cannot be what its id says shows that the walk
// has lost step: no block has id 0, and behind the samples a sample block states a length its coding can
// take and a header, value text, variable or settings block the length of its own layout (in front of them
// a longer one is a newer writer's block and keeps its extra fields to itself; a malformed sample block
// there is its reader's to report). A byte lost from or
// added to a block of samples is the usual cause: that block is read to its stated end, and the walk takes
// the next block's framing one byte off, where the channel number reads as an id and the length of samples
// behind it, far more than the fields of that id take, often brings the walk back in step. Such a stray
// block (one stating more bytes than its layout takes) shows that the sample block right in front of it
// took the wrong bytes: it gives back what it read. So does the sample block in front of a run of blocks
// that nothing can check (value blocks, ids of a newer writer) when the walk loses step at the run's end:
// out of step, the bytes of the next block read as just such blocks.
class StepWatch {
public:
    static constexpr int kInStep = 0;
    static constexpr int kLost = 1;        // the walk lost step at this block
    static constexpr int kLostBehind = 2;  // and the sample block in front of it took the lost bytes
    // Every block the pass meets, before it is read.
    int Check(CTVRTvdFile& file, const CTVRTvdBlock& block)
    {
        m_previousEnd = m_end;
        m_end = block.PayloadEnd;
        if (block.Id == 0) return kLostBehind;
        if (block.Framing == CTVRTvdFile::kFramingData) {
            if (m_behindSamples && !SampleBlockFits(file, block)) return kLost;
            m_behindSamples = true;
            Confirm();
            return kInStep;
        }
        if (block.Framing == CTVRTvdFile::kFramingValue ||
            (block.Framing == CTVRTvdFile::kFramingLength && !CTVRTvdFile::IsKnownBlockType(block.Id))) {
            if (block.Framing == CTVRTvdFile::kFramingValue) m_behindSamples = true;
            ++m_unchecked;
            return kInStep;
        }
        if (!m_behindSamples) return kInStep;
        const std::int32_t fit = file.CompareWithLayout(block);
        if (fit == 0) Confirm();
        return fit == 0 ? kInStep : fit > 0 ? kLostBehind : kLost;
    }
    bool BehindSamples() const { return m_behindSamples; }
    // The block met last was damaged inside, but a block follows where it ends: the walk is in step.
    void KeepStep() { Confirm(); }
    // No block that nothing can check stands between the last one that stated its own length and this one.
    bool InStepBefore() const { return m_unchecked == 0; }
    // The block met last was a sample block read into ch, which held `before` samples.
    void Read(CTVRChannel& ch, std::uint32_t before)
    {
        m_taken.assign(1, Taken{&ch, before});
        m_lastEnd = m_end;
        m_unchecked = 0;
    }
    // The block met last was a value block that added to ch, which held `before` samples.
    void ReadValue(CTVRChannel& ch, std::uint32_t before)
    {
        if (m_taken.empty()) m_lastEnd = -1;
        m_taken.push_back(Taken{&ch, before});
    }
    // The block met last showed the walk lost step (`behind`: kLostBehind): the samples the lost bytes
    // made are given back. So are those of a sample block right in front of it when two blocks follow each
    // other a few bytes off its end: it took bytes of its neighbour, or left some of its own.
    // The channels (and X sets) that gave samples back.
    std::vector<CTVRChannel*> TakeBack(CTVRTvdFile& file, bool behind)
    {
        std::vector<CTVRChannel*> gave;
        if (m_unchecked > 0 || (m_lastEnd == m_previousEnd && (behind || FramesWellNear(file, m_lastEnd)))) {
            for (auto it = m_taken.rbegin(); it != m_taken.rend(); ++it) {
                gave.push_back(it->channel);
                if (it->channel->GetCount() > it->before)
                    it->channel->RemoveRange(it->before, it->channel->GetCount() - 1);
            }
        }
        Confirm();
        return gave;
    }

private:
    // A block that states its own length: the walk stands in step here, and what came before stays.
    void Confirm()
    {
        m_taken.clear();
        m_unchecked = 0;
    }
    struct Taken {
        CTVRChannel* channel;  // a channel or X set
        std::uint32_t before;  // the samples it held before
    };
    bool m_behindSamples = false;
    std::int64_t m_end = -1;          // stated end of the block met last
    std::int64_t m_previousEnd = -1;  // and of the one before it
    std::vector<Taken> m_taken;       // the sample block read last and the value blocks behind it
    std::int64_t m_lastEnd = -1;      // the stated end of that sample block
    std::uint32_t m_unchecked = 0;    // blocks met since then that nothing can check
};

// The ids a channel pass does not know, stepped over as a newer writer's blocks. In front of the samples
// they are; behind them only while the walk never loses step from there on: out of step, the bytes of
// samples read as ids of every kind, and a damaged file is not one of a newer writer.
class NewerIds {
public:
    NewerIds(const StepWatch& step, bool* flag) : m_step(step), m_flag(flag) {}
    // Steps over a block no branch of the pass reads; false when it is a block whose id was damaged.
    bool Skip(CTVRTvdFile& file, const CTVRTvdBlock& block)
    {
        if (file.IsDamagedId(block)) {
            file.SkipPayload(block, nullptr);
            return false;
        }
        bool unknown = false;
        file.SkipPayload(block, &unknown);
        if (!unknown || m_lost) return true;
        if (m_step.BehindSamples())
            m_pending = true;
        else if (m_flag != nullptr)
            *m_flag = true;
        return true;
    }
    void Lost()
    {
        m_lost = true;
        m_pending = false;
    }
    void Finish()
    {
        if (m_pending && m_flag != nullptr) *m_flag = true;
    }
    bool LostStep() const { return m_lost; }

private:
    const StepWatch& m_step;
    bool* m_flag;
    bool m_pending = false;  // met behind the samples
    bool m_lost = false;
};

// Whether the header whose fields follow (behind its number) describes another channel than the one a
// header of that number described before (`headed`): another name or group under one number means one of
// the two numbers lost or gained a bit. A writer that repeats a header repeats its channel's name. The
// position is kept.
bool IsAnotherChannelsNumber(CTVRTvdFile& file, const CTVRTvdBlock& block, const CTVRChannel& ch, bool headed)
{
    if (!headed || HeaderVersion(block.Id) == 0) return false;
    const std::int64_t at = file.Tell();
    CTVRChannel again;
    std::uint16_t xRef = 0;
    const bool other = file.ReadChannelHeader(again, block.Id, xRef) == 0 &&
                       (again.m_name != ch.m_name || again.m_group != ch.m_group);
    file.MoveTo(at);
    file.LimitToPayload(block);
    return other;
}

// The walk state of the channels pass: the list entries it creates, the X reference of each, and the
// X sets, created on first use.
class ChannelWalk {
public:
    // `numbered`, when given, stands as entry `number` in place of a channel of the list's own.
    ChannelWalk(CTVRTvdFile& file, CTVRChannelList& list, std::uint32_t base, CTVRChannel* numbered = nullptr,
                std::uint16_t number = 0)
        : m_file(file), m_list(list), m_base(base), m_numbered(numbered), m_number(number)
    {
    }

    // Entry base + k, growing the list up to it; null when the load budget refuses the entries (a high
    // channel number in a small file).
    CTVRChannel* Grow(std::uint16_t k)
    {
        const std::uint32_t need = m_base + std::uint32_t{k} + 1;
        if (!m_file.AllowTableGrowth(m_list.GetCount(), need - 1, kChannelEntryBytes)) return nullptr;
        if (m_list.GetCount() < need) {
            const std::uint32_t entries = need - m_base;
            m_xRef.resize(entries, 0);
            m_wants.resize(entries, 0);
            m_headed.resize(entries, 0);
            m_fed.resize(entries, 0);
            m_ended.resize(entries, 0);
            m_summaries.resize(entries);
            const std::uint32_t had = m_list.GetCount();
            m_list.AddNewChannels(need - had);
            if (m_numbered != nullptr && m_base + m_number >= had && m_base + m_number < need) {
                m_list.RemoveAt(m_base + m_number);
                m_list.InsertAt(m_numbered, m_base + m_number);
            }
        }
        return m_list.GetAt(m_base + k);
    }
    // The summary that follows entry k's samples through the pass (entry k exists).
    CTVRChannelSummary& Summary(std::uint16_t k)
    {
        if (!m_summaries[k]) m_summaries[k] = std::make_unique<CTVRChannelSummary>();
        return *m_summaries[k];
    }
    // The summary that follows the samples of the pass's entry ch (made on demand); null for a channel
    // that is not an entry of this pass.
    CTVRChannelSummary* SummaryOf(const CTVRChannel& ch)
    {
        // Asked only for the channels whose samples are filled after the walk: the entry numbers are
        // looked up from then on, when the entries stand still, rather than kept for every channel made.
        if (m_index.empty()) {
            m_index.reserve(m_xRef.size());
            for (std::size_t i = 0; i < m_xRef.size(); ++i)
                m_index.emplace(m_list.GetAt(m_base + static_cast<std::uint32_t>(i)),
                                static_cast<std::uint16_t>(i));
        }
        const auto it = m_index.find(&ch);
        return it == m_index.end() ? nullptr : &Summary(it->second);
    }
    // Entry k has read its header (x-type, selection) with X reference x: the count of selected XY
    // channels per X set follows it at once, so no header costs a scan of the others.
    void HeaderRead(std::uint16_t k, std::uint16_t x, bool odd = false)
    {
        if (m_wants[k] != 0) --m_wanted[m_xRef[k]];
        const CTVRChannel& ch = *m_list.GetAt(m_base + k);
        m_headed[k] = odd ? 2 : 1;
        // The header cleared the channel: what it lost before is gone with the rest.
        m_ended[k] = 0;
        m_xRef[k] = x;
        if (ch.GetXType() == CTVRChannel::kXY) {
            if (m_xNamed.size() <= x) m_xNamed.resize(std::size_t{x} + 1, 0);
            m_xNamed[x] = 1;
        }
        m_wants[k] = ch.m_selected != 0 && ch.GetXType() == CTVRChannel::kXY ? 1 : 0;
        if (m_wants[k] != 0) {
            if (m_wanted.size() <= x) m_wanted.resize(std::size_t{x} + 1, 0);
            ++m_wanted[x];
        }
    }
    CTVRChannel& XSet(std::uint16_t k)
    {
        if (m_xSets.size() <= k) m_xSets.resize(std::size_t{k} + 1);
        if (!m_xSets[k]) m_xSets[k] = std::make_unique<CTVRChannel>();
        return *m_xSets[k];
    }
    std::uint32_t Base() const { return m_base; }
    // Whether a header described entry k (x: whether one refers to X set k).
    bool IsHeaded(std::uint16_t k, bool x) const
    {
        if (!x) return k < m_headed.size() && m_headed[k] != 0;
        for (std::size_t i = 0; i < m_xRef.size(); ++i)
            if (m_headed[i] != 0 && m_xRef[i] == k) return true;
        return false;
    }
    // Whether entry k's samples were being read: it exists and is selected.
    bool IsSelected(std::uint16_t k) const
    {
        const CTVRChannel* ch = k < m_xRef.size() ? m_list.GetAt(m_base + k) : nullptr;
        return ch != nullptr && ch->m_selected != 0;
    }
    // X set k is read when a selected XY channel of this pass refers to it.
    bool IsWanted(std::uint16_t k) const { return k < m_wanted.size() && m_wanted[k] != 0; }
    // XY channels with samples take the x values of their X set; an XY channel whose X set never came
    // stays as it is. Only the entries of this pass are touched.
    void Finish()
    {
        for (std::size_t i = 0; i < m_xRef.size(); ++i) {
            CTVRChannel* ch = m_list.GetAt(m_base + static_cast<std::uint32_t>(i));
            if (ch == nullptr || ch->GetXType() != CTVRChannel::kXY || ch->GetCount() == 0) continue;
            const std::uint16_t k = m_xRef[i];
            if (k < m_xSets.size() && m_xSets[k]) {
                ch->CombineAsXY(*m_xSets[k], *ch);
            } else if (IsXEnded(k)) {
                // The X values were lost with the damage: no sample has a place.
                ch->CombineAsXY(CTVRChannel(), *ch);
            }
        }
        for (std::size_t i = 0; i < m_xRef.size(); ++i) {
            CTVRChannel* ch = m_list.GetAt(m_base + static_cast<std::uint32_t>(i));
            if (ch != nullptr && ch->GetXType() == CTVRChannel::kXY) ch->TryConvertToXT();
        }
        // The summaries built during the read go with their channels while they still describe them.
        for (std::size_t i = 0; i < m_summaries.size(); ++i) {
            CTVRChannel* ch = m_list.GetAt(m_base + static_cast<std::uint32_t>(i));
            if (ch != nullptr && m_summaries[i] && ch->GetCount() > 0 && ch->GetXType() != CTVRChannel::kZ &&
                m_summaries[i]->IsCurrent(*ch))
                ch->SetReadSummary(std::move(m_summaries[i]));
        }
        m_summaries.clear();
    }
    void RemoveUnselected()
    {
        m_list.RemoveIf([](const CTVRChannel& ch) { return ch.m_selected == 0; }, m_base);
    }
    // A block of samples or a value text was meant for entry k.
    void Fed(std::uint16_t k)
    {
        if (k < m_fed.size()) m_fed[k] = 1;
    }
    // Whether samples came for an entry no header described: its header was lost or damaged, or a stray
    // channel number in damaged bytes made it. Numbers a writer merely left out carry no samples. The same
    // for X values of an X set no XY channel's header names: the X blocks of a writer serve its XY channels
    // only, and a damaged id may turn a channel's Y block into one.
    bool HasHeaderlessSamples() const
    {
        for (std::size_t k = 0; k < m_headed.size(); ++k)
            if (m_headed[k] == 0 && m_fed[k] != 0) return true;
        for (std::size_t x = 0; x < m_xFed.size(); ++x)
            if (m_xFed[x] != 0 && (x >= m_xNamed.size() || m_xNamed[x] == 0)) return true;
        return false;
    }
    // Samples of entry k (of X set x) were lost: those behind them would stand at the X of the lost ones,
    // so the entry takes no more.
    void End(std::uint16_t k)
    {
        if (k < m_ended.size()) m_ended[k] = 1;
    }
    void EndX(std::uint16_t x)
    {
        if (m_xEnded.size() <= x) m_xEnded.resize(std::size_t{x} + 1, 0);
        m_xEnded[x] = 1;
    }
    // A channel or X set of this pass gave back samples.
    void EndChannel(const CTVRChannel* ch)
    {
        for (std::size_t k = 0; k < m_ended.size(); ++k)
            if (m_list.GetAt(m_base + static_cast<std::uint32_t>(k)) == ch) m_ended[k] = 1;
        for (std::size_t x = 0; x < m_xSets.size(); ++x)
            if (m_xSets[x].get() == ch) EndX(static_cast<std::uint16_t>(x));
    }
    // A damaged block of number k: one lost bit may have turned channel k's samples into X set k's or back.
    void EndBoth(std::uint16_t k)
    {
        End(k);
        EndX(k);
    }
    bool IsEnded(std::uint16_t k) const { return k < m_ended.size() && m_ended[k] != 0; }
    bool IsXEnded(std::uint16_t x) const { return x < m_xEnded.size() && m_xEnded[x] != 0; }
    // The walk lost step: any channel described so far, and any X set, may have had a block among the bytes
    // it could not frame.
    void EndAll()
    {
        for (std::size_t k = 0; k < m_ended.size(); ++k)
            if (m_headed[k] != 0) m_ended[k] = 1;
        m_xEnded.assign(std::max(m_xSets.size(), m_xNamed.size()), 1);
    }
    // Whether an XY channel's header named X set x so far.
    bool IsXNamed(std::uint16_t x) const { return x < m_xNamed.size() && m_xNamed[x] != 0; }
    // A block of X values (not one of the value ids without a sample meaning) was meant for X set x.
    void FedX(std::uint16_t x)
    {
        if (m_xFed.size() <= x) m_xFed.resize(std::size_t{x} + 1, 0);
        m_xFed[x] = 1;
    }
    // Entries of this pass that no header described: numbers a writer left out, or, in a damaged file, what
    // a stray channel number in the damaged bytes made (a flipped bit of one header's number gives tens of
    // thousands): nameless, without a sample (samples without a header are damage), and no channel of the
    // recording either way. In a damaged file so are entries of a header that did not state its layout's
    // length (a newer writer's, in a sound file) and that no sample came for. Runs before any other
    // removal, while the entries still stand at their numbers.
    void RemoveHeaderless(bool damaged)
    {
        std::size_t k = 0;
        m_list.RemoveIf(
            [this, &k, damaged](const CTVRChannel& ch) {
                const std::uint8_t headed = m_headed[k++];
                return headed == 0 || (damaged && headed == 2 && ch.GetCount() == 0);
            },
            m_base);
    }

private:
    CTVRTvdFile& m_file;
    CTVRChannelList& m_list;
    std::uint32_t m_base;
    CTVRChannel* m_numbered;
    std::uint16_t m_number;
    std::vector<std::uint16_t> m_xRef;
    std::vector<std::unique_ptr<CTVRChannel>> m_xSets;
    std::vector<std::uint8_t> m_wants;    // per entry: it counts in m_wanted
    std::vector<std::uint8_t> m_headed;   // per entry: a header of the file described it (2: one longer
                                          // or shorter than its layout)
    std::vector<std::uint8_t> m_fed;      // per entry: a block of samples was meant for it
    std::vector<std::uint8_t> m_ended;    // per entry: it lost samples and takes no more
    std::vector<std::uint8_t> m_xEnded;   // per X set: the same
    std::vector<std::uint8_t> m_xFed;     // per X set: a block of X values was meant for it
    std::vector<std::uint8_t> m_xNamed;   // per X set: the header of an XY channel named it
    std::vector<std::uint32_t> m_wanted;  // per X set: selected XY entries referring to it
    std::vector<std::unique_ptr<CTVRChannelSummary>> m_summaries;   // per entry, made on its first samples
    std::unordered_map<const CTVRChannel*, std::uint16_t> m_index;  // entry number of each channel, made late
};

}  // namespace

std::int32_t CTVRTvdFile::ReadChannels(CTVRChannelList& list, const CTVRChannelList* selection, bool append,
                                       bool* unknownBlocks)
{
    return WalkChannels(list, selection, append, unknownBlocks, nullptr, 0);
}

std::int32_t CTVRTvdFile::WalkChannels(CTVRChannelList& list, const CTVRChannelList* selection, bool append,
                                       bool* unknownBlocks, CTVRChannel* numbered, std::uint16_t numberedAs)
{
    m_channelsLostStep = false;
    m_dataEnd = kEndWhole;
    m_tooLarge = false;
    m_sampleBytes = 0;
    std::int32_t r = BeginWalk(unknownBlocks);
    if (r != 0) return r;
    LoadScope load(*this);
    m_samplesPaged = false;
    m_pageAbove = UINT64_MAX;
    m_memoryHeadroom = UINT64_MAX;
    m_memoryLeftAtStart = UINT64_MAX;
    const std::int64_t dataSize = GetSize();
    if (g_memoryCheck) {
        namespace platform = tvr::platform;
        const std::uint64_t memory = platform::MemoryLeftForSamples();
        const std::uint64_t addressSpace = platform::GetAddressSpaceLeft();
        m_memoryLeftAtStart = memory;
        m_memoryHeadroom = std::min(memory, addressSpace);
        if (platform::IsSamplePagingOn() && !platform::PagedSampleFolder().empty() && memory != UINT64_MAX) {
            // Samples beyond half the memory left go to storage the system writes back to the disk and
            // reclaims: the recording is then bounded by the disk (and the address space, which mappings
            // take as well), not by the memory.
            m_pageAbove = memory / 2;
            const std::uint64_t disk = platform::PagedSampleRoom();
            m_memoryHeadroom = std::min(addressSpace, m_pageAbove + disk);
            // Every coding takes at least as many bytes as doubles as in the file: a file that large is
            // paged from its first sample, so no samples are moved from the heap on the way.
            if (dataSize > 0 && static_cast<std::uint64_t>(dataSize) > m_pageAbove) BeginPagingSamples();
        }
    }
    m_headroomAtStart = m_memoryHeadroom;
    // Samples read outside a channels pass are held against nothing.
    struct HeadroomScope {
        CTVRTvdFile& file;
        std::uint64_t pagedBefore = tvr::platform::PagedSampleBytes();
        ~HeadroomScope()
        {
            // Samples used from the file where they lie are in no file of the program's: paged means
            // that some went to one.
            if (file.m_samplesPaged && tvr::platform::PagedSampleBytes() <= pagedBefore)
                file.m_samplesPaged = false;
            file.m_memoryHeadroom = UINT64_MAX;
            file.m_pageAbove = UINT64_MAX;
            file.m_pagedScope.reset();
        }
    } headroomScope{*this};
    if (!append) list.Clear();
    ChannelWalk walk(*this, list, list.GetCount(), numbered, numberedAs);
    const SelectionIndex chosen(selection);
    // The damage met in the block walked last; once the next block comes it counts as the end of the data
    // cutting that block short (a recording cut off or still being written) or as damage of another kind.
    // Only a block the walk can take counts as cut: samples of a channel no header described are
    // damaged bytes read as a block, wherever they end.
    bool damaged = false;
    bool cut = false;
    bool broken = false;
    CTVRTvdBlock last;
    auto sortDamage = [&] {
        if (!damaged) return;
        const bool takable =
            (last.Framing != kFramingData && last.Framing != kFramingValue) ||
            walk.IsHeaded(last.Channel, IsXDataBlockType(last.Id) || IsXValueBlockType(last.Id));
        (last.PayloadEnd > dataSize && takable ? cut : broken) = true;
        damaged = false;
    };
    StepWatch step;
    NewerIds newer(step, unknownBlocks);
    SampleFills fills(&m_fillBytes, [this] { return KeepReading(); });
    m_walkBytes.store(0, std::memory_order_relaxed);
    m_fillBytes.store(0, std::memory_order_relaxed);
    m_stopped.store(false, std::memory_order_relaxed);
    // The walk tells its progress (and hears whether to go on) once per megabyte of the file.
    constexpr std::int64_t kReportBytes = std::int64_t{1} << 20;
    std::int64_t nextReport = kReportBytes;
    CTVRTvdBlock block;
    for (;;) {
        // Where the block begins, while no sample block came yet: in front of the samples stand the
        // settings and headers, whose damaged ids are looked for there.
        const std::int64_t idAt = step.BehindSamples() ? -1 : Tell();
        if ((r = NextReaderBlock(*this, block)) != 0) break;
        sortDamage();
        if (idAt >= 0 && IsDamagedLengthBlock(*this, block, idAt)) {
            // The walk stays in step behind it; the passes that read such bytes as samples did not.
            damaged = true;
            newer.Lost();
            last = block;
            MoveTo(block.PayloadEnd);
            continue;
        }
        last = block;
        if (block.PayloadEnd >= nextReport) {
            nextReport = block.PayloadEnd + kReportBytes;
            if (!KeepReading()) break;
        }
        const std::uint8_t id = block.Id;
        const std::uint16_t k = block.Channel;
        if (const int lost = step.Check(*this, block); lost != StepWatch::kInStep) {
            damaged = true;
            newer.Lost();
            const bool behind = lost == StepWatch::kLostBehind;
            const bool follows = block.Id != 0 && FramesWell(*this, block.PayloadEnd);
            // A data block in step whose length is a few bytes off: two blocks follow each other there.
            std::int64_t near = -1;
            if (!follows && !behind && block.Framing == kFramingData && step.InStepBefore())
                near = FindBlocksNear(*this, block.PayloadEnd);
            // A channel that gave samples back ends there: what follows would stand at their X.
            if (!follows || behind)
                for (CTVRChannel* ch : step.TakeBack(*this, behind)) walk.EndChannel(ch);
            else
                step.KeepStep();
            fills.TrimAll();
            if (follows && behind) {
                // Stating more than its layout, it is the next block read one byte late, its channel number
                // taken for the id: that channel lost the block. The walk is in step behind it.
                walk.EndBoth(block.Id);
            } else if (follows || near >= 0) {
                // Its framing is whole (or its length a few bytes off) and only its fields are damaged: the
                // channel whose samples it held ends in front of it.
                if (block.Framing == kFramingData || block.Framing == kFramingValue) walk.EndBoth(k);
            } else {
                // Out of step: the bytes up to here may have held a block of any channel described so far.
                walk.EndAll();
            }
            if (near >= 0) {
                step.KeepStep();
                MoveTo(near);
            } else {
                SkipPayload(block, nullptr);
            }
        } else if (CTVRTvdBlock twin;
                   block.Framing == kFramingValue && IsDamagedDataBlock(*this, block, twin)) {
            // A data block under a value id: stepped over whole, the walk stays in step.
            damaged = true;
            step.KeepStep();
            walk.EndBoth(k);
            MoveTo(twin.PayloadEnd);
        } else if (std::int32_t fit = 0;
                   (HeaderVersion(id) != 0 || IsValueTextId(id)) && IsDamagedId(block, &fit)) {
            // Another block's bytes under a damaged id: read as a header they make a channel of any number.
            damaged = true;
            SkipPayload(block, nullptr);
        } else if (HeaderVersion(id) != 0 || IsValueTextId(id)) {
            LimitToPayload(block);
            std::uint16_t number = 0;
            if (!ReadValue(number)) {
                damaged = true;
            } else if (CTVRChannel* ch = walk.Grow(number); ch == nullptr) {
                damaged = true;
            } else if (IsAnotherChannelsNumber(*this, block, *ch, walk.IsHeaded(number, false))) {
                // The channel that number was given to keeps its header and samples.
                damaged = true;
            } else if (HeaderVersion(id) != 0) {
                std::uint16_t xRef = 0;
                const std::int32_t rh = ReadChannelHeader(*ch, id, xRef);
                // A header clears the channel: what was placed for it is gone.
                fills.Trim(*ch);
                if (rh == 0) {
                    if (numbered != nullptr)
                        ch->m_selected = ch == numbered ? 1 : 0;
                    else
                        chosen.Apply(*ch);
                    walk.HeaderRead(number, xRef, fit != 0);
                } else {
                    damaged = true;
                }
            } else {
                walk.Fed(number);
                CTVRChannel* target = ch->m_selected != 0 && numbered == nullptr ? ch : nullptr;
                const std::uint64_t before = ch->GetDataVersion();
                const std::int32_t rt =
                    id == kIdValueTextV1 ? ReadValueTextV1(target) : ReadValueText(target);
                if (rt != 0) damaged = true;
                // A value text leaves the samples as they are: a summary following them stays current.
                if (target != nullptr && !fills.Pending(*ch)) walk.Summary(number).FollowAppend(*ch, before);
            }
            FinishPayload(block);
        } else if (IsYDataBlockType(id) || id == kIdInvalidRun || IsYValueBlockType(id)) {
            CTVRChannel* grown = walk.Grow(k);
            if (grown == nullptr) damaged = true;
            walk.Fed(k);
            if (grown == nullptr || grown->m_selected == 0 || walk.IsEnded(k)) {
                SkipPayload(block, unknownBlocks);
                if (block.PayloadEnd > dataSize) damaged = true;  // stepped over, but cut short all the same
                continue;
            }
            CTVRChannel& ch = *grown;
            LimitToPayload(block);
            // Every sample is summarised as it arrives, so the curves need no pass of their own over them;
            // a channel with samples still to fill is summarised whole as they are filled.
            CTVRChannelSummary& summary = walk.Summary(k);
            const std::uint64_t before = ch.GetDataVersion();
            const std::uint32_t countBefore = ch.GetCount();
            const bool pending = fills.Pending(ch);
            std::int32_t rb = 0;
            if (id == kIdInvalidRun) {
                rb = block.Length != 4 ? kLostStep : ReadInvalidRun(ch);
            } else if (IsYDataBlockType(id)) {
                rb = ReadSamples(*this, ch, block, pending ? nullptr : &summary,
                                 g_fillOnWorkers ? &fills : nullptr);
            } else {
                rb = ReadYValue(ch, id);
            }
            if (!fills.Pending(ch) && !summary.IsCurrent(ch)) summary.FollowAppend(ch, before);
            if (rb != 0) {
                damaged = true;
                // A coding its length contradicts may be another block's id with a bit lost.
                if (rb == kLostStep)
                    walk.EndBoth(k);
                else
                    walk.End(k);
            }
            if (IsYValueBlockType(id))
                step.ReadValue(ch, countBefore);
            else if (rb != kLostStep)
                step.Read(ch, countBefore);
            FinishPayload(block);
        } else if (IsXDataBlockType(id)) {
            // X values no XY channel's header names are most often a channel's Y block under a damaged
            // id: that channel lost them.
            if (!walk.IsXNamed(k) && walk.IsHeaded(k, false)) walk.End(k);
            walk.FedX(k);
            if (!walk.IsWanted(k) || walk.IsXEnded(k)) {
                SkipPayload(block, unknownBlocks);
                if (block.PayloadEnd > dataSize) damaged = true;
                continue;
            }
            LimitToPayload(block);
            CTVRChannel& xSet = walk.XSet(k);
            const std::uint32_t countBefore = xSet.GetCount();
            const std::int32_t rx = ReadSamples(*this, xSet, block, nullptr);
            if (rx != 0) {
                damaged = true;
                if (rx == kLostStep)
                    walk.EndBoth(k);
                else
                    walk.EndX(k);
            }
            if (rx != kLostStep) step.Read(xSet, countBefore);
            FinishPayload(block);
        } else if (IsXValueBlockType(id)) {
            if (id == kIdFloatXValue || id == kIdDoubleXValue) {
                if (!walk.IsXNamed(k) && walk.IsHeaded(k, false)) walk.End(k);
                walk.FedX(k);
            }
            if (walk.IsXEnded(k)) {
                SkipPayload(block, nullptr);
                if (block.PayloadEnd > dataSize) damaged = true;
                continue;
            }
            LimitToPayload(block);
            CTVRChannel& xSet = walk.XSet(k);
            const std::uint32_t countBefore = xSet.GetCount();
            if (ReadXValue(xSet, id) != 0) {
                damaged = true;
                walk.EndX(k);
            }
            step.ReadValue(xSet, countBefore);
            FinishPayload(block);
        } else {
            if (!newer.Skip(*this, block)) damaged = true;
            if (block.Id == kIdSectionStart && WasSectionUnended()) {
                damaged = true;
                newer.Lost();
            }
        }
        // A block whose stated end lies beyond the data was cut short.
        if (block.PayloadEnd > dataSize) damaged = true;
        if (m_tooLarge) break;
        m_walkBytes.store(static_cast<std::uint64_t>(std::max<std::int64_t>(0, block.PayloadEnd)) -
                              std::min<std::uint64_t>(fills.PlacedBytes(), block.PayloadEnd),
                          std::memory_order_relaxed);
    }
    if (m_stopped.load(std::memory_order_relaxed)) return kErrCancelled;
    if (m_tooLarge) {
        // Nothing more is created: the rest of the walk only adds up the samples the file still holds for
        // the channels read, so the user learns what the whole would take. What was read goes at once.
        list.RemoveIf([](const CTVRChannel&) { return true; }, walk.Base());
        while (NextReaderBlock(*this, block) == 0) {
            const bool y = IsYDataBlockType(block.Id) || block.Id == kIdInvalidRun;
            const bool wanted = y ? walk.IsSelected(block.Channel) : walk.IsWanted(block.Channel);
            if ((y || IsXDataBlockType(block.Id)) && wanted)
                m_sampleBytes += SamplesInBlock(*this, block) * sizeof(double);
            SkipPayload(block, nullptr);
        }
        return kErrTooLarge;
    }
    sortDamage();
    // The data ended inside a block's framing.
    if (r != 1) cut = true;
    newer.Finish();
    m_channelsLostStep = newer.LostStep();
    // The file shrank under the walk when it now gives fewer bytes than the walk found.
    // No writer stores samples without their channel's header.
    if (walk.HasHeaderlessSamples()) broken = true;
    const bool shrank = !fills.Run(*this, [&walk](CTVRChannel& ch) { return walk.SummaryOf(ch); });
    if (m_stopped.load(std::memory_order_relaxed)) return kErrCancelled;
    damaged = cut || broken || shrank;
    if (shrank)
        m_dataEnd = kEndShrank;
    else if (cut && !broken && !m_channelsLostStep)
        m_dataEnd = kEndCut;

    if (list.IsEmpty()) return damaged ? kErrEndOfData : kErrNoChannel;
    walk.Finish();
    walk.RemoveHeaderless(damaged);
    // In a damaged file a header without a name, of a channel without a sample, is damaged bytes read as
    // a header: it stands for nothing the file holds.
    if (damaged)
        list.RemoveIf([](const CTVRChannel& ch) { return ch.m_name.IsEmpty() && ch.GetCount() == 0; },
                      walk.Base());
    if (selection != nullptr) walk.RemoveUnselected();
    if (numbered == nullptr) list.MakeUniqueNames();
    return damaged ? kErrEndOfData : 0;
}

std::int32_t CTVRTvdFile::ReadChannelHeaders(CTVRChannelList& list, bool append, bool* unknownBlocks)
{
    std::int32_t r = BeginWalk(unknownBlocks);
    if (r != 0) return r;
    LoadScope load(*this);
    const std::int64_t dataSize = GetSize();
    if (!append) list.Clear();
    ChannelWalk walk(*this, list, list.GetCount());
    bool damaged = false;
    StepWatch step;
    NewerIds newer(step, unknownBlocks);
    CTVRTvdBlock block;
    for (;;) {
        const std::int64_t idAt = step.BehindSamples() ? -1 : Tell();
        if ((r = NextReaderBlock(*this, block)) != 0) break;
        if (idAt >= 0 && IsDamagedLengthBlock(*this, block, idAt)) {
            // A header under a damaged id is stepped over as the channels pass steps over it.
            damaged = true;
            newer.Lost();
            MoveTo(block.PayloadEnd);
            continue;
        }
        if (step.Check(*this, block) != StepWatch::kInStep) {
            damaged = true;
            newer.Lost();
            SkipPayload(block, nullptr);
        } else if (std::int32_t fit = 0; HeaderVersion(block.Id) == 0 || IsDamagedId(block, &fit)) {
            // A value text too short for its layout is damage the channels pass meets when it reads it.
            if (IsValueTextId(block.Id) && CompareWithLayout(block) < 0) damaged = true;
            // So are samples for a channel no header describes.
            if (IsYDataBlockType(block.Id) || IsYValueBlockType(block.Id) || block.Id == kIdInvalidRun)
                walk.Fed(block.Channel);
            else if (IsXDataBlockType(block.Id) || block.Id == kIdFloatXValue || block.Id == kIdDoubleXValue)
                walk.FedX(block.Channel);
            if (!newer.Skip(*this, block)) damaged = true;
            if (block.Id == kIdSectionStart && WasSectionUnended()) {
                damaged = true;
                newer.Lost();
            }
        } else {
            LimitToPayload(block);
            std::uint16_t number = 0;
            std::uint16_t xRef = 0;
            CTVRChannel* ch = nullptr;
            if (!ReadValue(number) || (ch = walk.Grow(number)) == nullptr ||
                IsAnotherChannelsNumber(*this, block, *ch, walk.IsHeaded(number, false)) ||
                ReadChannelHeader(*ch, block.Id, xRef) != 0)
                damaged = true;
            else
                walk.HeaderRead(number, xRef, fit != 0);
            FinishPayload(block);
        }
        if (block.PayloadEnd > dataSize) damaged = true;
    }
    if (r != 1) damaged = true;
    if (walk.HasHeaderlessSamples()) damaged = true;
    newer.Finish();
    walk.RemoveHeaderless(damaged);
    if (list.IsEmpty()) return damaged ? kErrEndOfData : kErrNoChannel;
    return damaged ? kErrEndOfData : 0;
}

std::int32_t CTVRTvdFile::ReadVariables(CTVRVariables& variables, bool* unknownBlocks)
{
    const std::int32_t r = BeginWalk(unknownBlocks);
    if (r != 0) return r;
    variables.RemoveAll();
    CTVRVariable variable;
    bool behindSamples = false;
    for (;;) {
        const std::int64_t idAt = behindSamples ? -1 : Tell();
        std::uint8_t id = 0;
        if (ReadBlockType(id) != 0) break;
        CTVRTvdBlock block;
        if (id == kIdVarString16 || id == kIdVarDouble16) {
            // The 16-bit forms carry a plain uint16 length, without the escape of the other blocks.
            std::uint16_t length = 0;
            if (!ReadValue(length)) break;
            block.Id = id;
            block.Framing = kFramingLength;
            block.Length = length;
            block.PayloadStart = Tell();
            block.PayloadEnd = block.PayloadStart + length;
        } else if (ReadFraming(id, block) != 0) {
            break;
        }
        // A length block under the id of a sample block, as the channels pass finds it in front of the
        // samples: stepped over by its own length, so the variables behind it are read in step.
        if (idAt >= 0 && IsDamagedLengthBlock(*this, block, idAt)) {
            MoveTo(block.PayloadEnd);
            continue;
        }
        if (block.Framing == kFramingData || block.Framing == kFramingValue) behindSamples = true;
        // A block whose id was damaged is no newer writer's: the channels pass reports the damage.
        const bool damagedId = IsDamagedId(block);
        if (!IsVariableBlockType(id) || damagedId) {
            SkipPayload(block, damagedId ? nullptr : unknownBlocks);
            continue;
        }
        LimitToPayload(block);
        // A variable cut short is not added: its name or value would be whatever the read left.
        if (ReadVariable(variable, id) == 0) variables.Add(variable);
        FinishPayload(block);
    }
    return 0;
}

std::int32_t CTVRTvdFile::ReadRecord(CTVRRecord& record, const CTVRChannelList* selection,
                                     bool* unknownBlocks)
{
    record.Reset(false);
    m_dataEnd = kEndWhole;
    if (unknownBlocks != nullptr) *unknownBlocks = false;
    // The settings' tables and the channels are one load.
    LoadScope load(*this);
    bool flag = false;
    auto merge = [&] {
        if (unknownBlocks != nullptr && flag) *unknownBlocks = true;
    };

    CTVRDisplaySettings settings;
    const std::int32_t rs = ReadSettings(settings, &flag);
    if (rs == 0) record.SetDisplaySettings(settings);
    const bool noSettings = rs == kErrNoSettings;
    // The settings pass walks the same blocks: when it found the walk out of step, the file is damaged
    // even where the channels pass sees nothing wrong (a stray settings block among the samples).
    const bool settingsDamaged = WereSettingsDamaged();
    merge();

    std::int32_t r = ReadVariables(record.m_variables, &flag);
    merge();
    if (r != 0) return r;

    bool channelsFlag = false;
    r = ReadChannels(record.m_channels, selection, false, &channelsFlag);
    if (r == kErrCancelled) return r;
    if (m_channelsLostStep) {
        // The walk lost step among the channels: what the other passes took behind that point for a newer
        // writer's blocks or settings was read in damaged bytes. The file keeps the settings in front of
        // its channels and says only what the channels pass met in step.
        flag = channelsFlag;
        if (unknownBlocks != nullptr) *unknownBlocks = channelsFlag;
        if (!settingsDamaged && record.HasDisplaySettings()) {
            CTVRDisplaySettings leading;
            MoveTo(kFirstBlockOffset);
            const SettingsWalk walk = WalkSettings(leading, false, nullptr, false, true);
            if (walk.Result == 0 && walk.Leaps == 0)
                record.SetDisplaySettings(leading);
            else
                record.DeleteDisplaySettings();
        }
    } else {
        flag = channelsFlag;
        merge();
    }
    if (r != 0 && r != kErrNoChannel && r != kErrEndOfData) return r;
    if (settingsDamaged || m_channelsLostStep) r = kErrEndOfData;
    // The settings pass walks the same blocks, so it meets the same end; damage of its own outweighs it.
    if (r != kErrEndOfData || m_settingsBroken) m_dataEnd = kEndWhole;

    record.m_name = GetFileName();
    if (record.m_channels.IsEmpty()) {
        CTVRTime modified;
        GetFileTime(modified);
        record.SetStartTime(modified);
    }
    // A damaged file is reported even when it lacks display settings; the record holds all it could read.
    if (r == kErrEndOfData) return r;
    if (noSettings) return kErrNoSettings;
    return r;
}

// ---------------------------------------------------------------------------------------------------
// library forms

std::int32_t CTVRTvdFile::ReadChannelByNumber(CTVRChannel& channel, std::uint16_t number, bool* unknownBlocks)
{
    // The channels pass with this one channel chosen: damage is found and stepped over as when the
    // program opens the file. Only a header of that number chooses the channel (and clears it, so that it
    // keeps no choice of its own); samples in front of it are stepped over as the pass steps over them.
    const std::uint8_t selected = channel.m_selected;
    channel.m_selected = 0;
    CTVRChannelList list;
    const std::int32_t r = WalkChannels(list, nullptr, false, unknownBlocks, &channel, number);
    const bool headed = channel.m_selected != 0;
    channel.m_selected = headed ? 0 : selected;
    // Nothing is kept of a channel too large for the memory left.
    if (r == kErrTooLarge) channel.FreeData(true, false);
    return r == kErrNoChannel ? 0 : r;
}

std::int32_t CTVRTvdFile::ReadChannelFromBuffer(CTVRChannel& channel, std::uint16_t number,
                                                const CTVRByteBuffer& buffer)
{
    SetBuffer(buffer);
    std::int32_t r = CheckMagic();
    if (r != 0) return r;
    r = ReadChannelByNumber(channel, number, nullptr);
    Close();
    return r;
}

std::int32_t CTVRTvdFile::ReadVariablesFromBuffer(CTVRVariables& variables, const CTVRByteBuffer& buffer)
{
    SetBuffer(buffer);
    std::int32_t r = CheckMagic();
    if (r != 0) return r;
    r = ReadVariables(variables, nullptr);
    Close();
    return r;
}

std::int32_t CTVRTvdFile::ReadSelection(CTVRChannelList& list)
{
    CTVRDisplaySettings settings;
    ReadSettingsNoMarkers(settings, nullptr);
    list.Clear();
    for (const CTVRPlotSettings& plot : settings.Plots) {
        CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        ch.m_name = plot.Name;
        ch.m_group = plot.Group;
        ch.m_selected = plot.Visible == 1 ? 1 : 0;
    }
    return 0;
}
