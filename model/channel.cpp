// Storage, construction, copying, appends, value texts, rescaling setters and the data lock of
// CTVRChannel. The queries are in channel_queries.cpp, the matrix operations in channel_matrix.cpp.
#include "model/channel.h"
#include "model/channel_summary.h"

#include "platform/sample_storage.h"
#include "platform/semaphore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

// Lock and Unlock work only through this one semaphore. It is reached through a pointer held by
// the channel, so the channel's own fields never hold the semaphore object directly.
struct CTVRChannel::DataLock {
    tvr::platform::Semaphore semaphore{1, 1};
};

namespace {

// Clamp bounds one step inside the int range on each side (one below the largest int, one above
// the smallest), so casting a clamped double to int can never overflow.
constexpr int kMaxIndex = 2147483646;
constexpr int kMinIndex = -2147483647;

// Resizes one array to n elements of T; null for n = 0. Throws std::bad_alloc and leaves the old array
// untouched when the memory is not there.
template <typename T>
T* ResizeArray(T* p, std::uint32_t n)
{
    // A zero count frees the array and yields null, so a channel without samples never holds a
    // zero-byte block.
    if (n == 0) {
        tvr::platform::FreeSamples(p);
        return nullptr;
    }
    // The byte size is computed in size_t, so a large count cannot wrap the product: 600000000
    // doubles give 4800000000 bytes, more than 32 bits hold.
    return static_cast<T*>(tvr::platform::ResizeSamples(p, static_cast<std::size_t>(n) * sizeof(T)));
}

template <typename T>
T* AllocateArray(std::uint32_t n)
{
    return ResizeArray<T>(nullptr, n);
}

// It takes a 64-bit count so callers can pass an unnarrowed sum such as count plus n. Anything at
// or above kMaxSamples throws, so the largest count a channel reaches is kMaxSamples - 1.
void CheckSampleCount(std::uint64_t n)
{
    if (n >= CTVRChannel::kMaxSamples) throw std::bad_alloc();
}

// Only big-endian hosts read through these; clang would otherwise report them as not emitted.
[[maybe_unused]] double ReadLittleEndianDouble(const std::uint8_t* p)
{
    std::uint64_t bits = 0;
    // Byte 7 is shifted in first and byte 0 last, so byte 0 lands in the lowest bits whatever the
    // host order is: bytes 01 00 00 00 00 00 00 00 give bits == 1.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    return std::bit_cast<double>(bits);
}

[[maybe_unused]] float ReadLittleEndianFloat(const std::uint8_t* p)
{
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | p[i];
    return std::bit_cast<float>(bits);
}

}  // namespace

// NaN gives 0, values beyond the clamp bounds (infinities included) give the nearest bound, and
// the rest truncate toward zero: 2.9 gives 2, and -2.9 gives -2.
int TruncateToInt(double v)
{
    if (std::isnan(v)) return 0;
    if (v > kMaxIndex) return kMaxIndex;
    if (v < kMinIndex) return kMinIndex;
    return static_cast<int>(v);
}

int RoundToInt(double v)
{
    // NaN and out-of-range values take the same result as truncation, that is 0 or a bound, so the
    // additions below stay inside int.
    if (std::isnan(v) || v > kMaxIndex || v < kMinIndex) return TruncateToInt(v);
    const int t = static_cast<int>(v);
    // Halves round away from zero. For 2.5, t is 2 and 2.5 >= 2.5 gives 3; for -2.5, t is -2 and
    // -2.5 <= -2.5 gives -3; 2.4 stays 2.
    if (v >= 0) return v >= t + 0.5 ? t + 1 : t;
    return v <= t - 0.5 ? t - 1 : t;
}

// ---------------------------------------------------------------------------------------------------
// construction, copy, clear

CTVRChannel::CTVRChannel() : m_dataLock(std::make_unique<DataLock>()) { InitFields(); }

CTVRChannel::CTVRChannel(std::int32_t xType, std::uint32_t growthStep) : CTVRChannel()
{
    m_xType = xType;
    // A growth step at or below the default, zero included, leaves the default in place.
    if (growthStep > kDefaultGrowthStep) m_growthStep = growthStep;
}

CTVRChannel::~CTVRChannel() { FreeArrays(); }

void CTVRChannel::SetReadSummary(std::unique_ptr<CTVRChannelSummary> summary)
{
    m_readSummary = std::move(summary);
}

std::unique_ptr<CTVRChannelSummary> CTVRChannel::TakeReadSummary()
{
    // A summary that no longer matches this channel is dropped, so the caller gets null. Either
    // way, the channel holds no summary afterwards.
    if (m_readSummary && !m_readSummary->IsCurrent(*this)) m_readSummary.reset();
    return std::move(m_readSummary);
}

bool CTVRChannel::HasReadSummary() const { return m_readSummary && m_readSummary->IsCurrent(*this); }

// Resets every field to its default and sets the array pointers to null without freeing them. It
// is therefore called only where no arrays are held: in the constructor, and in Clear after
// FreeData. The start time is the current time with its fraction set to zero.
void CTVRChannel::InitFields()
{
    m_yViewed = false;
    DropCodes();
    MarkDataChanged();
    m_xType = kXT;
    m_storageType = 5;
    m_storedStorageType = 5;
    m_name = CTVRString();
    m_group = CTVRString();
    m_infoText = CTVRString();
    m_uniqueName = CTVRString();
    m_sourceFile = CTVRString();
    m_channelNumber = -1;
    m_xUnit = CTVRString("s");
    m_unit = CTVRString();
    m_rowUnit = CTVRString();
    m_count = 0;
    m_capacity = 0;
    m_growthStep = kDefaultGrowthStep;
    m_startTime = CTVRTime::Now();
    m_startTime.frac = 0.0;
    m_dx = 1.0;
    m_x0 = 0.0;
    m_ascending = 1;
    m_hasInvalid = 0;
    m_colour = -1;
    m_xOffset = 0.0;
    m_yOffset = 0.0;
    m_yFactor = 1.0;
    m_linkFlag = 0;
    m_selected = 0;
    m_x = nullptr;
    m_y = nullptr;
    m_flags = nullptr;
    m_valueTexts.clear();
    m_valueTextCount = 0;
    m_columns = 0;
    m_rowStart = 0.0;
    m_rowStep = 1.0;
    m_colourMatrix = 0;
    m_matrixMode = 0;
    InvalidateValidCache();
}

// Frees the three arrays but leaves m_count and m_capacity as they are; each caller sets those
// itself.
void CTVRChannel::FreeArrays()
{
    m_yViewed = false;
    DropCodes();
    MarkDataChanged();
    tvr::platform::FreeSamples(m_x);
    tvr::platform::FreeSamples(m_y);
    tvr::platform::FreeSamples(m_flags);
    m_x = nullptr;
    m_y = nullptr;
    m_flags = nullptr;
    InvalidateValidCache();
}

// With data false the arrays stay and only the count drops to 0, so the old capacity is reused by
// later appends. With texts true the link pattern goes together with the value texts.
void CTVRChannel::FreeData(bool data, bool texts)
{
    // Coded samples are let go of, not decoded first: none of them stays.
    if (IsCoded()) {
        DropCodes();
        m_capacity = 0;
    }
    MarkDataChanged();
    if (data) {
        FreeArrays();
        m_capacity = 0;
        m_growthStep = kDefaultGrowthStep;
    }
    if (texts) {
        m_linkPattern = CTVRString();
        m_valueTexts.clear();
        m_valueTextCount = 0;
    }
    m_count = 0;
    m_ascending = 1;
    m_hasInvalid = 0;
    InvalidateValidCache();
}

void CTVRChannel::Clear()
{
    // Frees samples and texts, then InitFields returns every header field to the state of a newly
    // constructed channel.
    FreeData(true, true);
    MarkDataChanged();
    FreeData(true, true);
    InitFields();
}

int CTVRChannel::CopyFrom(const CTVRChannel& src)
{
    // Copying onto itself changes nothing but the change mark. Otherwise the result is always 0;
    // failure shows only as the exception rethrown below.
    if (&src == this) {
        MarkDataChanged();
        return 0;
    }
    // Allocate first, so that a failed copy leaves this channel as it was.
    const std::uint32_t cap = src.m_capacity;
    const std::uint32_t n = src.m_count;
    double* x = nullptr;
    double* y = nullptr;
    std::uint8_t* flags = nullptr;
    try {
        // Each array is allocated at the source's capacity, not its count, so the copy can take
        // appends up to the same point without growing. Only arrays the source has are created.
        if (src.m_x != nullptr) x = AllocateArray<double>(cap);
        if (src.m_y != nullptr) y = AllocateArray<double>(cap);
        if (src.m_flags != nullptr) flags = AllocateArray<std::uint8_t>(cap);
    } catch (...) {
        tvr::platform::FreeSamples(x);
        tvr::platform::FreeSamples(y);
        tvr::platform::FreeSamples(flags);
        throw;
    }
    if (x != nullptr && n > 0) std::memcpy(x, src.m_x, n * sizeof(double));
    if (y != nullptr && n > 0) std::memcpy(y, src.m_y, n * sizeof(double));
    if (flags != nullptr) {
        if (n > 0) std::memcpy(flags, src.m_flags, n);
    }

    // The old samples and texts are released only after every allocation has succeeded.
    FreeData(true, true);
    CopyHeaderFields(src);
    m_count = n;
    m_capacity = cap;
    m_growthStep = src.m_growthStep;
    m_ascending = src.m_ascending;
    m_hasInvalid = src.m_hasInvalid;
    m_x = x;
    m_y = y;
    m_flags = flags;
    InvalidateValidCache();
    CopyTextsFrom(src);
    // A coded source without a y array passes on its codes by shared ownership. The source's
    // decode mutex is held so the source cannot swap or drop its codes during the copy. The
    // release store lets a thread that reads m_coded with acquire ordering see the codes fully set
    // up.
    if (y == nullptr && src.IsCoded()) {
        // The copy shares the codes: they never change while shared.
        const std::lock_guard<std::mutex> lock(src.m_decodeMutex);
        if (src.m_codes) {
            m_codes = src.m_codes;
            m_coded.store(m_codes.get(), std::memory_order_release);
        }
    }
    return 0;
}

void CTVRChannel::CopyHeader(const CTVRChannel& src)
{
    // The result has the source's header but no samples and no texts. On a self-copy it keeps its
    // own header, losing samples and texts alike.
    FreeData(true, false);
    MarkDataChanged();
    if (&src == this) {
        FreeData(true, true);
        return;
    }
    FreeData(true, true);
    CopyHeaderFields(src);
    m_count = 0;
    m_capacity = 0;
    m_growthStep = kDefaultGrowthStep;
    m_ascending = 1;
    m_hasInvalid = 0;
}

// Every descriptive field of a channel, without its samples, sizes and sample-derived flags: one list, so a
// field added later cannot be copied by one operation and forgotten by the other.
void CTVRChannel::CopyHeaderFields(const CTVRChannel& src)
{
    MarkChangedKeepingSamples();
    m_xType = src.m_xType;
    m_storageType = src.m_storageType;
    m_storedStorageType = src.m_storedStorageType;
    m_channelNumber = src.m_channelNumber;
    m_name = src.GetName();
    m_uniqueName = src.GetUniqueName();
    m_group = src.GetGroup();
    m_infoText = src.GetInfoText();
    m_sourceFile = src.GetSourceFile();
    m_xUnit = src.GetXUnit();
    m_unit = src.GetUnit();
    m_rowUnit = src.GetRowUnit();
    m_startTime = src.m_startTime;
    m_dx = src.m_dx;
    m_x0 = src.m_x0;
    m_colour = src.m_colour;
    m_xOffset = src.m_xOffset;
    m_yOffset = src.m_yOffset;
    m_yFactor = src.m_yFactor;
    m_linkFlag = src.m_linkFlag;
    m_selected = src.m_selected;
    m_columns = src.m_columns;
    m_rowStart = src.m_rowStart;
    m_rowStep = src.m_rowStep;
    m_colourMatrix = src.m_colourMatrix;
    m_matrixMode = src.m_matrixMode;
}

void CTVRChannel::CopyTextsFrom(const CTVRChannel& src)
{
    MarkChangedKeepingSamples();
    // Texts are copied wholesale, replacing this channel's table and link pattern; the sample
    // arrays are untouched.
    if (&src == this) return;
    m_linkPattern = src.m_linkPattern;
    m_valueTexts = src.m_valueTexts;
    m_valueTextCount = src.m_valueTextCount;
}

std::uint8_t* CTVRChannel::GetInvalidDataForWrite()
{
    // The caller may change any flag through the returned pointer, so the valid-sample cache is
    // dropped first. The result is null when the capacity is 0.
    MarkDataChanged();
    InvalidateValidCache();
    return EnsureFlags();
}

std::uint8_t* CTVRChannel::EnsureFlags()
{
    MarkDataChanged();
    // A missing flag array means every sample is valid. It is created at full capacity, zeroed, so
    // existing samples stay valid.
    if (m_flags == nullptr && m_capacity > 0) {
        // Zeroed storage comes from fresh pages that nobody has to clear.
        m_flags = static_cast<std::uint8_t*>(tvr::platform::AllocateSamples(m_capacity, true));
    }
    return m_flags;
}

void CTVRChannel::FillFlags(std::uint32_t start, std::uint32_t n, bool invalid)
{
    MarkDataChanged();
    // Clearing flags on a channel without a flag array is a no-op, because all its samples are
    // valid already. Setting flags creates the array. start + n must lie within the capacity.
    if (n == 0 || (!invalid && m_flags == nullptr)) return;
    std::memset(EnsureFlags() + start, invalid ? 1 : 0, n);
}

// ---------------------------------------------------------------------------------------------------
// capacity

void CTVRChannel::Reallocate(std::uint32_t n)
{
    // Coded samples are decoded first, so the resize works on a plain y array.
    if (IsCoded()) DecodeCodes();
    // A view moves to an array of its own on the way, in one copy.
    m_yViewed = false;
    MarkDataChanged();
    // A request below the current count is raised to it, so reallocating never drops samples; a
    // request of 0 with no samples frees everything.
    if (n < m_count) n = m_count;
    CheckSampleCount(n);
    // An x array is kept, or created, for an XY channel even when none exists yet; grid channels
    // without x get none.
    const bool withX = m_xType == kXY || m_x != nullptr;
    if (n == 0) {
        FreeArrays();
        m_capacity = 0;
        return;
    }
    // Each array is resized on its own; when a later one fails, the earlier ones are merely larger than
    // the capacity, which every operation tolerates.
    m_y = ResizeArray(m_y, n);
    if (m_flags != nullptr) m_flags = ResizeArray(m_flags, n);
    if (withX) m_x = ResizeArray(m_x, n);
    m_capacity = n;
    InvalidateValidCache();
}

bool CTVRChannel::AdoptYArray(double* y, std::uint32_t n, bool viewed)
{
    // Adoption is allowed only into an empty channel without an x array that is not XY, so no
    // existing samples have to be merged. From here on the channel owns y.
    if (y == nullptr || n == 0 || n >= kMaxSamples || m_count != 0 || m_x != nullptr || m_xType == kXY)
        return false;
    FreeArrays();
    m_y = y;
    m_capacity = n;
    m_count = n;
    // The growth step rises to a tenth of the adopted count: 50000 samples give a step of at least
    // 5000.
    m_growthStep = std::max(m_growthStep, n / 10);
    m_yViewed = viewed;
    return true;
}

void CTVRChannel::OwnViewedSamples() noexcept
{
    m_yViewed = false;
    // Arrays a member replaced or freed itself are no view any more.
    if (m_y == nullptr || !tvr::platform::IsFileViewSamples(m_y)) return;
    try {
        m_y = static_cast<double*>(tvr::platform::ResizeSamples(
            m_y, std::size_t{std::max<std::uint32_t>(m_capacity, 1)} * sizeof(double)));
    } catch (const std::bad_alloc&) {
        // Changed pages of the view then stay in memory, as any changed sample in memory does.
    }
}

void CTVRChannel::SetCapacity(std::uint32_t n)
{
    MarkDataChanged();
    // An unchanged capacity skips the reallocation. Otherwise the growth step rises to a tenth of
    // the new capacity: 200000 gives at least 20000, so growth speeds up as the channel gets
    // larger.
    if (n == m_capacity) return;
    Reallocate(n);
    m_growthStep = std::max(m_growthStep, n / 10);
}

void CTVRChannel::Grow()
{
    MarkDataChanged();
    // The sum is taken in 64 bits, so capacity plus step cannot wrap before the cap check; at
    // kMaxSamples - 1 itself the check throws.
    std::uint64_t n = static_cast<std::uint64_t>(m_capacity) + m_growthStep;
    // Near the sample cap the last step is shortened so that the cap itself is reachable.
    if (n >= kMaxSamples && m_capacity + 1 < kMaxSamples) n = kMaxSamples - 1;
    CheckSampleCount(n);
    SetCapacity(static_cast<std::uint32_t>(n));
}

void CTVRChannel::EnsureCapacity(std::uint32_t n)
{
    MarkDataChanged();
    // If one growth step reaches n it is taken; otherwise the capacity becomes exactly n. With
    // capacity 1000 and step 100, n = 1050 gives 1100 and n = 5000 gives 5000.
    if (m_capacity >= n) return;
    if (static_cast<std::uint64_t>(m_capacity) + m_growthStep >= n)
        Grow();
    else
        SetCapacity(n);
}

void CTVRChannel::SetXType(std::int32_t xType)
{
    MarkChangedKeepingSamples();
    // The x type changes only before any storage exists, and only to a value from kXT to kZ;
    // anything else is ignored.
    if (m_capacity != 0) return;
    if (xType < kXT || xType > kZ) return;
    m_xType = xType;
}

void CTVRChannel::ReserveForAppend(std::uint64_t n)
{
    MarkDataChanged();
    const std::uint64_t total = static_cast<std::uint64_t>(m_count) + n;
    // The total is checked before comparing, so an oversized n throws rather than wrapping.
    CheckSampleCount(total);
    if (total <= m_capacity) return;
    // A request larger than the growth step gets exactly what it needs; a smaller one gets a whole
    // step. With count and capacity 1000 and step 100, n = 30 gives 1100, while n = 500 gives
    // 1500.
    std::uint64_t cap = n > m_growthStep ? total : static_cast<std::uint64_t>(m_capacity) + m_growthStep;
    if (cap >= kMaxSamples) cap = kMaxSamples - 1;
    SetCapacity(static_cast<std::uint32_t>(cap));
}

// ---------------------------------------------------------------------------------------------------
// appending

std::uint32_t CTVRChannel::AppendValueSlow(double y, bool invalid, int mode)
{
    // Returns the index of the new sample. In mode 1 a channel that is not kXT gets nothing
    // appended, and 0 is returned.
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (mode == 1 && m_xType != kXT) return 0;
    if (m_count >= m_capacity) Grow();
    const std::uint32_t index = m_count;
    FillFlags(index, 1, invalid);
    m_y[index] = y;
    // The caller fills x itself; until then the sample repeats the previous x, keeping the order.
    if (m_x != nullptr) m_x[index] = index > 0 ? m_x[index - 1] : 0.0;
    if (invalid) m_hasInvalid = 1;
    m_count = index + 1;
    return index;
}

int CTVRChannel::AppendXY(double x, double y)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXY) {
        // An empty channel without arrays simply becomes XY, and a kZ channel refuses the point.
        if (m_x == nullptr && m_y == nullptr) {
            m_xType = kXY;
        } else if (m_xType == kZ) {
            return 0;
        } else {
            // A point within a thousandth of dx of the next grid position stays on the grid. With
            // x0 = 0, dx = 0.5 and 4 samples the next position is 2.0, so x = 2.0003 is within
            // 0.0005 and is appended as a plain value. x = 2.1 converts the channel to XY.
            const double expected = m_x0 + m_count * m_dx;
            if (std::fabs(x - expected) < m_dx * 0.001) {
                AppendValue(y, false, 1);
                return 0;
            }
            ConvertToXY(0.0);
        }
    }
    if (m_count >= m_capacity) Grow();
    // After a conversion of an empty grid channel the x array may still be missing; it is created
    // at the current capacity.
    if (m_x == nullptr) m_x = ResizeArray(m_x, m_capacity);
    const std::uint32_t index = m_count;
    // The ascending flag is cleared once x drops below its predecessor and is never set again
    // here; RecheckAscending recomputes it.
    if (index > 0 && m_ascending && x < m_x[index - 1]) m_ascending = 0;
    m_x[index] = x;
    m_y[index] = y;
    if (m_flags != nullptr) m_flags[index] = 0;
    m_count = index + 1;
    return 0;
}

void CTVRChannel::AppendRepeated(double y, bool invalid, std::uint32_t n)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (n == 0) return;
    // 64-bit sum: n comes from files, and a wrapped sum would let the loop below write past the arrays.
    const std::uint64_t total = static_cast<std::uint64_t>(m_count) + n;
    CheckSampleCount(total);
    if (total > m_capacity) {
        // Same rule as ReserveForAppend: a run longer than the growth step gets exactly the total,
        // a shorter one gets one whole step.
        std::uint64_t cap = m_growthStep < n ? total : static_cast<std::uint64_t>(m_capacity) + m_growthStep;
        if (cap >= kMaxSamples) cap = kMaxSamples - 1;
        SetCapacity(static_cast<std::uint32_t>(cap));
    }
    const std::uint32_t start = m_count;
    FillFlags(start, n, invalid);
    std::fill(m_y + start, m_y + start + n, y);
    if (m_x != nullptr) {
        // New samples repeat the last x, 0 on an empty channel, so an ascending order stays
        // intact.
        const double lastX = start > 0 ? m_x[start - 1] : 0.0;
        std::fill(m_x + start, m_x + start + n, lastX);
    }
    if (invalid) m_hasInvalid = 1;
    m_count = static_cast<std::uint32_t>(total);
}

void CTVRChannel::ConvertToXY(double shift)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    // The x values are computed from the grid as j * dx + x0 + shift, after which x0 is reset to 0
    // because x is then explicit.
    if (m_xType == kXY) return;
    m_xType = kXY;
    m_ascending = 1;
    if (m_count == 0) {
        if (m_y != nullptr && m_x == nullptr && m_capacity > 0) m_x = ResizeArray(m_x, m_capacity);
        return;
    }
    const double base = m_x0 + shift;
    std::uint32_t valid = 0;
    for (std::uint32_t i = 0; i < m_count; ++i)
        if (!IsFlagged(i)) ++valid;
    // Invalid samples are dropped, and the count and capacity shrink to the valid ones. With 5
    // samples flagged at 1 and 3, the result is 3 samples at base, base + 2dx and base + 4dx, with
    // no flag array.
    if (valid < m_count) {
        // Only the valid samples stay, so the result needs no flag array.
        double* x = nullptr;
        double* y = nullptr;
        try {
            x = AllocateArray<double>(valid);
            y = AllocateArray<double>(valid);
        } catch (...) {
            tvr::platform::FreeSamples(x);
            tvr::platform::FreeSamples(y);
            // On allocation failure the type goes back to kXT before rethrowing, and the samples
            // stay untouched.
            m_xType = kXT;
            throw;
        }
        std::uint32_t k = 0;
        for (std::uint32_t j = 0; j < m_count; ++j) {
            if (IsFlagged(j)) continue;
            x[k] = j * m_dx + base;
            y[k] = m_y[j];
            ++k;
        }
        FreeArrays();
        m_x = x;
        m_y = y;
        m_count = valid;
        m_capacity = valid;
    } else {
        // All samples are valid: only a new x array is built, at full capacity, and y and the
        // flags stay as they are.
        double* x = AllocateArray<double>(m_capacity);
        for (std::uint32_t j = 0; j < m_count; ++j) x[j] = j * m_dx + base;
        tvr::platform::FreeSamples(m_x);
        m_x = x;
    }
    m_hasInvalid = 0;
    m_x0 = 0.0;
    InvalidateValidCache();
}

void CTVRChannel::AppendChannel(const CTVRChannel& src)
{
    if (IsCoded()) DecodeCodes();
    // Both sides are decoded first, because the copies below read plain arrays.
    if (src.IsCoded()) src.DecodeCodes();
    MarkDataChanged();
    if (&src == this || src.m_count == 0) return;
    // This channel is locked for the whole merge, so its arrays are not changed from outside
    // halfway through.
    CTVRChannelLock lock(*this);
    const std::uint32_t oldCount = m_count;
    const std::uint64_t total = static_cast<std::uint64_t>(oldCount) + src.m_count;
    CheckSampleCount(total);
    const std::uint32_t newCount = static_cast<std::uint32_t>(total);

    const bool withX = m_x != nullptr || src.m_x != nullptr;
    // An empty channel that receives XY samples takes the XY type with x0 = 0, so the copied x
    // values are used as they are.
    if (withX && oldCount == 0 && src.m_xType == kXY) {
        m_xType = kXY;
        m_x0 = 0.0;
    }
    // The capacity is raised to exactly the merged count, with no growth step.
    if (m_capacity < newCount) Reallocate(newCount);
    if (withX) {
        if (m_x == nullptr) {
            // This channel kept its x on a grid so far; its own samples get explicit x values now.
            m_x = ResizeArray(m_x, m_capacity);
            for (std::uint32_t i = 0; i < oldCount; ++i) m_x[i] = m_x0 + i * m_dx;
            if (m_xType != kXY) {
                m_xType = kXY;
                m_x0 = 0.0;
            }
        }
        if (src.m_x != nullptr) {
            std::memcpy(m_x + oldCount, src.m_x, src.m_count * sizeof(double));
        } else {
            for (std::uint32_t i = 0; i < src.m_count; ++i) m_x[oldCount + i] = src.m_x0 + i * src.m_dx;
        }
        // The order may break at the seam even when both parts ascend.
        if (oldCount > 0 && m_x[oldCount] < m_x[oldCount - 1]) m_ascending = 0;
    }
    std::memcpy(m_y + oldCount, src.m_y, src.m_count * sizeof(double));
    if (src.m_flags != nullptr)
        std::memcpy(EnsureFlags() + oldCount, src.m_flags, src.m_count);
    else
        FillFlags(oldCount, src.m_count, false);
    // The invalid mark is set when the source says so or when any source flag is set; its flag
    // bytes are scanned for a 1 because the source mark may be stale.
    if (src.m_hasInvalid || (src.m_flags != nullptr && std::memchr(src.m_flags, 1, src.m_count) != nullptr))
        m_hasInvalid = 1;
    CopyValueTextsFrom(src);
    // An empty channel takes the source's dx, so an appended grid keeps its spacing.
    if (oldCount == 0) m_dx = src.m_dx;
    if (!src.m_ascending) m_ascending = 0;
    m_count = newCount;
    InvalidateValidCache();
}

void CTVRChannel::CopyValueTextsFrom(const CTVRChannel& src)
{
    MarkChangedKeepingSamples();
    // The merge starts at entry 1 because entry 0 is always empty, and a source with fewer than 2
    // entries has no texts to give.
    if (&src == this || src.m_valueTextCount < 2) return;
    // Entries 1 .. src's last take src's texts, empty ones included: this channel's own texts there go.
    m_valueTexts.erase(m_valueTexts.lower_bound(1), m_valueTexts.lower_bound(src.m_valueTextCount));
    for (auto it = src.m_valueTexts.lower_bound(1); it != src.m_valueTexts.end(); ++it)
        m_valueTexts.emplace(it->first, it->second);
    // The table size never shrinks. With 6 entries here and a source of 4 holding texts at 1 and
    // 3, entries 1 to 3 are replaced by the source's 1 and 3, entries 4 and 5 stay, and the size
    // remains 6.
    m_valueTextCount = std::max(m_valueTextCount, src.m_valueTextCount);
}

void CTVRChannel::AppendYValues(const double* y, std::uint32_t n)
{
    MarkDataChanged();
    if (y == nullptr || n == 0) return;
    // BeginAppend reserves room and returns the first free y slot. The caller writes there, and
    // CommitAppend then makes the samples count, so nothing is visible until the commit.
    double* dst = BeginAppend(n);
    std::memcpy(dst, y, static_cast<std::size_t>(n) * sizeof(double));
    CommitAppend(n);
}

void CTVRChannel::AppendYValues(const float* y, std::uint32_t n)
{
    MarkDataChanged();
    if (y == nullptr || n == 0) return;
    double* dst = BeginAppend(n);
    for (std::uint32_t i = 0; i < n; ++i) dst[i] = y[i];
    CommitAppend(n);
}

void CTVRChannel::AppendLittleEndianDoubles(const std::uint8_t* bytes, std::uint32_t n, double factor,
                                            double offset)
{
    MarkDataChanged();
    if (bytes == nullptr || n == 0) return;
    double* dst = BeginAppend(n);
    if constexpr (std::endian::native == std::endian::little) {
        // On a little-endian host the bytes are already in double layout and are copied straight
        // in.
        std::memcpy(dst, bytes, static_cast<std::size_t>(n) * sizeof(double));
    } else {
        for (std::uint32_t i = 0; i < n; ++i) dst[i] = ReadLittleEndianDouble(bytes + 8 * std::size_t{i});
    }
    // Scaling is applied after decoding: a raw 100 with factor 0.5 and offset -10 gives 40.
    if (factor != 1.0 || offset != 0.0)
        for (std::uint32_t i = 0; i < n; ++i) dst[i] = dst[i] * factor + offset;
    CommitAppend(n);
}

void CTVRChannel::AppendLittleEndianFloats(const std::uint8_t* bytes, std::uint32_t n, double factor,
                                           double offset)
{
    MarkDataChanged();
    if (bytes == nullptr || n == 0) return;
    double* dst = BeginAppend(n);
    const bool plain = factor == 1.0 && offset == 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        float raw;
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(&raw, bytes + 4 * std::size_t{i}, sizeof raw);
        else
            raw = ReadLittleEndianFloat(bytes + 4 * std::size_t{i});
        // In the scaled path the float is promoted, so the arithmetic runs in double.
        dst[i] = plain ? static_cast<double>(raw) : raw * factor + offset;
    }
    CommitAppend(n);
}

double* CTVRChannel::BeginAppend(std::uint32_t n)
{
    // Coded samples are decoded before the pointer is taken, because the returned pointer writes
    // into the plain y array.
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    ReserveForAppend(n);
    return m_y + m_count;
}

void CTVRChannel::CommitAppend(std::uint32_t k)
{
    MarkDataChanged();
    // k is clamped to the free room, so committing more than was reserved can never move the count
    // past the capacity.
    k = std::min(k, m_capacity - m_count);
    if (k == 0) return;
    // New samples are marked valid, and any x array repeats the last x, 0 on an empty channel, for
    // them.
    FillFlags(m_count, k, false);
    if (m_x != nullptr) {
        const double lastX = m_count > 0 ? m_x[m_count - 1] : 0.0;
        std::fill(m_x + m_count, m_x + m_count + k, lastX);
    }
    m_count += k;
}

// ---------------------------------------------------------------------------------------------------
// value texts and link text

std::uint32_t CTVRChannel::AddValueText(const CTVRString& text, bool reuse)
{
    MarkChangedKeepingSamples();
    // Entry 0 always exists and stays empty, so index 0 means "no text" and an empty text always
    // maps to it.
    if (m_valueTextCount == 0) m_valueTextCount = 1;  // entry 0, always empty
    if (text.IsEmpty()) return 0;
    const std::uint32_t size = m_valueTextCount;
    // A text equal to the newest entry returns that entry at once, so runs of one text do not grow
    // the table. Starting empty, adding "A" gives 1 and adding "A" again gives 1 too.
    if (size >= 2) {
        const CTVRString* last = FindTextTableEntry(size - 1);
        if (last != nullptr && *last == text) return size - 1;
    }
    // The full search for a match runs only on tables of 2 to 99 entries, so large tables may take
    // duplicates.
    if (reuse && size >= 2 && size <= 99) {
        // Empty entries never equal a text, so the stored ones are all there is to compare.
        for (auto it = m_valueTexts.lower_bound(1); it != m_valueTexts.end(); ++it)
            if (it->second == text) return it->first;
    }
    // A table that already reaches the last index has no room for another entry.
    if (size > kMaxValueTextIndex) return 0;
    // The text is stored at the next free index and the size grows by one; 0 is returned when the
    // table is full.
    m_valueTexts[size] = text;
    m_valueTextCount = size + 1;
    return size;
}

bool CTVRChannel::SetValueText(std::uint32_t index, const CTVRString& text)
{
    MarkChangedKeepingSamples();
    if (index > kMaxValueTextIndex) return false;
    // Setting an index beyond the table extends it, and the entries in between read as empty.
    if (m_valueTextCount <= index) m_valueTextCount = index + 1;
    // An empty entry is the absence of a stored one.
    if (text.IsEmpty())
        m_valueTexts.erase(index);
    else
        m_valueTexts[index] = text;
    return true;
}

const CTVRString* CTVRChannel::FindTextTableEntry(std::uint32_t index) const
{
    // Index 0 and indices past the table size have no entry by definition, even if the map held
    // one.
    if (index == 0 || index >= m_valueTextCount) return nullptr;
    const auto it = m_valueTexts.find(index);
    return it == m_valueTexts.end() ? nullptr : &it->second;
}

CTVRString CTVRChannel::GetTextTableEntry(std::uint32_t index) const
{
    const CTVRString* entry = FindTextTableEntry(index);
    return entry != nullptr ? *entry : CTVRString();
}

CTVRString CTVRChannel::GetValueText(std::uint32_t index) const
{
    if (index == 0 || index >= m_valueTextCount) return CTVRString();
    const CTVRString entry = GetTextTableEntry(index);
    // With a link pattern set, the entry is put into the pattern in place of "{}"; without one,
    // the entry is returned as it is.
    if (m_linkPattern.IsEmpty()) return entry;
    CTVRString text = m_linkPattern;
    text.Replace(CTVRString("{}"), entry);
    return text;
}

CTVRString CTVRChannel::GetTextForValue(double y) const
{
    // y is rounded half away from zero to an index. With 3 entries, 2.4 gives entry 2 and -0.4
    // gives entry 0, which is empty; 7.0 is outside the table and is formatted as a number with
    // three decimals.
    const int k = RoundToInt(y);
    if (k >= 0 && static_cast<std::uint32_t>(k) < m_valueTextCount)
        return GetValueText(static_cast<std::uint32_t>(k));
    return CTVRString::FormatFixed(y, 3, '.');
}

bool CTVRChannel::IsTextIndex(double y) const
{
    // Uses the same rounding and range as GetTextForValue, so this is true exactly when that call
    // would read the table.
    const int k = RoundToInt(y);
    return k >= 0 && static_cast<std::uint32_t>(k) < m_valueTextCount;
}

CTVRString CTVRChannel::GetLinkText() const
{
    // Empty unless the link flag is set; the pattern, when present, follows after a colon.
    if (!m_linkFlag) return CTVRString();
    if (m_linkPattern.IsEmpty()) return CTVRString("@Link");
    return CTVRString("@Link:") + m_linkPattern;
}

// ---------------------------------------------------------------------------------------------------
// header access and rescaling setters

std::uint32_t CTVRChannel::GetMatrixColumns() const { return m_xType == kZ ? m_columns : 0; }

std::uint64_t CTVRChannel::GetMemorySize() const
{
    // An estimate: the struct, the string lengths, 8 bytes per capacity slot for each sample
    // array, 2 bytes per coded sample, 1 byte per flag slot, and each text's length plus 16.
    std::uint64_t size = sizeof(CTVRChannel);
    for (const CTVRString* s : {&m_name, &m_group, &m_infoText, &m_sourceFile, &m_xUnit, &m_unit, &m_rowUnit})
        size += static_cast<std::uint64_t>(s->GetLength());
    if (m_x != nullptr) size += 8ull * m_capacity;
    if (m_y != nullptr) size += 8ull * m_capacity;
    if (IsCoded()) size += 2ull * m_count;
    if (m_flags != nullptr) size += m_capacity;
    for (const auto& [index, t] : m_valueTexts) size += static_cast<std::uint64_t>(t.GetLength()) + 16;
    return size;
}

bool CTVRChannel::IsXAscending() const
{
    // Grid x always ascends. A cleared flag is final, and for an XY channel with x values the
    // position index decides.
    if (m_xType == kXT) return true;
    if (m_ascending == 0) return false;
    return m_xType != kXY || m_x == nullptr || GetPositionIndex().ordered;
}

void CTVRChannel::SetValueAt(std::uint32_t index, double y)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    // An index at or past the count is ignored.
    if (index < m_count) m_y[index] = y;
}

void CTVRChannel::SetXOffset(double off)
{
    MarkChangedKeepingSamples();
    // Only XY channels have their x values shifted. Other types keep their old offset, since the
    // method returns before storing it.
    if (m_xType != kXY) return;
    // x moves by the difference between the new and the old offset: going from 2 to 5 adds 3 to
    // each x.
    const double delta = off - m_xOffset;
    if (m_x != nullptr)
        for (std::uint32_t i = 0; i < m_count; ++i) m_x[i] += delta;
    m_xOffset = off;
}

void CTVRChannel::SetYOffset(double off)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    // y moves by the difference from the old offset for every type, so setting the same offset
    // twice changes nothing.
    const double delta = off - m_yOffset;
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] += delta;
    m_yOffset = off;
}

void CTVRChannel::SetYFactor(double f)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    // A factor of 0 (or not a number) would destroy the values for good: the next factor could not
    // undo it. Such a factor is refused.
    if (f == 0.0 || !std::isfinite(f)) return;
    // Values are multiplied by the ratio of the new to the old factor: going from 2 to 5
    // multiplies each by 2.5. With a non-finite ratio the values stay as they are and only the
    // factor is stored.
    const double ratio = f / m_yFactor;
    if (std::isfinite(ratio))
        for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] *= ratio;
    m_yFactor = f;
}

std::uint32_t CTVRChannel::RecheckInvalid()
{
    MarkChangedKeepingSamples();
    m_hasInvalid = 0;
    // Returns the index of the first flagged sample, or the count when there is none. Channels
    // that are not kXT return 0 and keep the mark cleared.
    if (m_xType != kXT || m_flags == nullptr) return m_xType != kXT ? 0 : m_count;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (m_flags[i] != 0) {
            m_hasInvalid = 1;
            return i;
        }
    }
    return m_count;
}

std::uint32_t CTVRChannel::RecheckAscending()
{
    MarkChangedKeepingSamples();
    m_ascending = 1;
    // Returns the index i of the first x[i] > x[i + 1], or count - 1 when the values ascend; 0
    // when the check does not apply, with the flag left set.
    if (m_xType != kXY || m_count < 2 || m_x == nullptr) return 0;
    std::uint32_t i = 0;
    for (; i + 1 < m_count; ++i) {
        if (m_x[i] > m_x[i + 1]) {
            m_ascending = 0;
            break;
        }
    }
    return i;
}

// ---------------------------------------------------------------------------------------------------
// data lock

int CTVRChannel::Lock()
{
    // A free lock is taken at once. Otherwise the call waits up to m_lockWaitMs and returns -1304
    // when that time runs out.
    if (m_dataLock->semaphore.TryWait()) return 0;
    return m_dataLock->semaphore.Wait(m_lockWaitMs) ? 0 : -1304;
}

// Returns -1022 when the semaphore refuses the release.
int CTVRChannel::Unlock() { return m_dataLock->semaphore.Release(1) ? 0 : -1022; }
