// Coded samples of CTVRChannel: 16-bit codes kept as the file gave them and decoded when read.
#include "model/channel.h"

#include "foundation/file.h"
#include "foundation/little_endian.h"

#include "platform/sample_storage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

struct CTVRChannel::CodedSamples {
    std::uint16_t* codes = nullptr;  // from AllocateSamples or a view of a file
    std::uint32_t count = 0;         // codes written
    std::uint32_t capacity = 0;      // codes the array holds
    std::vector<CodedRun> runs;

    CodedSamples() = default;
    CodedSamples(const CodedSamples&) = delete;
    CodedSamples& operator=(const CodedSamples&) = delete;
    ~CodedSamples() { tvr::platform::FreeSamples(codes); }

    // The run sample i lies in.
    std::size_t RunOf(std::uint32_t i) const
    {
        if (runs.size() == 1) return 0;
        const auto it = std::upper_bound(runs.begin(), runs.end(), i,
                                         [](std::uint32_t v, const CodedRun& r) { return v < r.first; });
        return static_cast<std::size_t>(it - runs.begin()) - 1;
    }
    // The end of run k (exclusive).
    std::uint32_t RunEnd(std::size_t k, std::uint32_t total) const
    {
        return k + 1 < runs.size() ? runs[k + 1].first : total;
    }
};

namespace {

std::atomic<bool> g_keepCodes{true};
std::atomic<std::uint64_t> g_codedDecodes{0};

// The value of one code as the typed block readers decode it: the code itself when the factor is 1 and
// the offset 0, else code * factor + offset.
inline double Decode(std::uint16_t code, double factor, double offset, bool plain)
{
    return plain ? static_cast<double>(code) : static_cast<double>(code) * factor + offset;
}

void DecodeInto(const std::uint16_t* codes, std::uint32_t n, double factor, double offset, double* out)
{
    if (factor == 1.0 && offset == 0.0) {
        for (std::uint32_t i = 0; i < n; ++i) out[i] = static_cast<double>(codes[i]);
    } else {
        for (std::uint32_t i = 0; i < n; ++i) out[i] = static_cast<double>(codes[i]) * factor + offset;
    }
}

bool SameCoding(const CTVRChannel::CodedRun& r, double factor, double offset)
{
    // Bit for bit: a run is one factor and one offset exactly as a block gave them.
    return std::bit_cast<std::uint64_t>(r.factor) == std::bit_cast<std::uint64_t>(factor) &&
           std::bit_cast<std::uint64_t>(r.offset) == std::bit_cast<std::uint64_t>(offset);
}

std::uint64_t StreamBytesLeft(const CTVRFile& file)
{
    const std::int64_t size = file.GetSize();
    const std::int64_t pos = file.Tell();
    if (size < 0 || pos < 0 || pos >= size) return 0;
    return static_cast<std::uint64_t>(size - pos);
}

}  // namespace

void CTVRChannel::SetKeepCodes(bool on) { g_keepCodes.store(on); }

bool CTVRChannel::IsKeepingCodes() { return g_keepCodes.load(); }

std::uint64_t CTVRChannel::CodedChannelsDecoded() { return g_codedDecodes.load(); }

const std::uint16_t* CTVRChannel::GetCodes() const
{
    const CodedSamples* c = m_coded.load(std::memory_order_acquire);
    return c != nullptr ? c->codes : nullptr;
}

std::vector<CTVRChannel::CodedRun> CTVRChannel::GetCodedRuns() const
{
    const CodedSamples* c = m_coded.load(std::memory_order_acquire);
    return c != nullptr ? c->runs : std::vector<CodedRun>();
}

void CTVRChannel::ReadValues(std::uint32_t first, std::uint32_t n, double* out) const
{
    if (n == 0) return;
    const CodedSamples* c = m_coded.load(std::memory_order_acquire);
    if (c == nullptr) {
        std::memcpy(out, m_y + first, std::size_t{n} * sizeof(double));
        return;
    }
    const std::uint32_t end = first + n;
    for (std::size_t k = c->RunOf(first); first < end; ++k) {
        const std::uint32_t stop = std::min(end, c->RunEnd(k, m_count));
        const CodedRun& r = c->runs[k];
        DecodeInto(c->codes + first, stop - first, r.factor, r.offset, out);
        out += stop - first;
        first = stop;
    }
}

double CTVRChannel::CodedValueAt(std::uint32_t i) const
{
    const CodedSamples* c = m_coded.load(std::memory_order_acquire);
    if (c == nullptr) return m_y[i];
    const CodedRun& r = c->runs[c->RunOf(i)];
    return Decode(c->codes[i], r.factor, r.offset, r.factor == 1.0 && r.offset == 0.0);
}

bool CTVRChannel::AdoptCodes(std::uint16_t* codes, std::uint32_t n, double factor, double offset)
{
    if (codes == nullptr || n == 0 || n >= kMaxSamples || m_count != 0 || m_x != nullptr || m_xType == kXY ||
        IsCoded())
        return false;
    auto c = std::make_shared<CodedSamples>();
    c->runs.push_back(CodedRun{0, factor, offset});
    FreeArrays();
    c->codes = codes;
    c->count = n;
    c->capacity = n;
    m_codes = std::move(c);
    m_coded.store(m_codes.get(), std::memory_order_release);
    m_count = n;
    m_capacity = n;
    m_growthStep = std::max(m_growthStep, n / 10);
    return true;
}

std::int32_t CTVRChannel::AppendCodes(CTVRFile& file, std::uint32_t n, double factor, double offset)
{
    if (m_xType == kXY || m_x != nullptr || (!IsCoded() && m_count != 0)) return -1;
    std::int32_t result = 0;
    const std::uint64_t room = kMaxSamples - 1 - std::min<std::uint64_t>(m_count, kMaxSamples - 1);
    const std::uint64_t fit = std::min<std::uint64_t>(StreamBytesLeft(file) / 2, room);
    if (n > fit) {
        n = static_cast<std::uint32_t>(fit);
        result = -1205;
    }
    if (n == 0) return result;
    if (!IsCoded()) {
        FreeArrays();
        m_codes = std::make_shared<CodedSamples>();
        m_capacity = 0;
    } else if (m_codes.use_count() > 1) {
        // A copy shares these codes: they never change under it.
        auto own = std::make_shared<CodedSamples>();
        own->codes = static_cast<std::uint16_t*>(
            tvr::platform::AllocateSamples(std::size_t{std::max<std::uint32_t>(m_count, 1)} * 2));
        std::memcpy(own->codes, m_codes->codes, std::size_t{m_count} * 2);
        own->count = own->capacity = m_count;
        own->runs = m_codes->runs;
        m_codes = std::move(own);
    }
    CodedSamples& c = *m_codes;
    const std::uint64_t need = std::uint64_t{m_count} + n;
    if (need > c.capacity) {
        // The first block exactly; later ones grow the codes by a tenth at a time, as samples grow. A
        // view of the file moves to an array of its own on the way.
        std::uint64_t cap =
            c.capacity == 0 ? need : std::max<std::uint64_t>(need, c.capacity + c.capacity / 10);
        cap = std::min<std::uint64_t>(cap, kMaxSamples - 1);
        c.codes = static_cast<std::uint16_t*>(tvr::platform::ResizeSamples(c.codes, cap * 2));
        c.capacity = static_cast<std::uint32_t>(cap);
    }
    std::uint8_t* dest = reinterpret_cast<std::uint8_t*>(c.codes + m_count);
    const std::uint32_t got = file.Read(dest, n * 2) / 2;
    if constexpr (std::endian::native == std::endian::big)
        for (std::uint32_t i = 0; i < got; ++i)
            c.codes[m_count + i] = tvr::LoadLittleEndian<std::uint16_t>(dest + 2 * i);
    if (got > 0) {
        if (c.runs.empty() || !SameCoding(c.runs.back(), factor, offset))
            c.runs.push_back(CodedRun{m_count, factor, offset});
        m_count += got;
        c.count = m_count;
        m_capacity = m_count;
        m_coded.store(&c, std::memory_order_release);
    } else if (m_count == 0) {
        m_codes.reset();
    }
    return got < n ? -1205 : result;
}

void CTVRChannel::DecodeCodes() const
{
    const std::lock_guard<std::mutex> lock(m_decodeMutex);
    const CodedSamples* c = m_coded.load(std::memory_order_acquire);
    if (c == nullptr) return;
    auto* self = const_cast<CTVRChannel*>(this);
    const std::uint32_t n = m_count;
    auto* y =
        static_cast<double*>(tvr::platform::AllocateSamples(std::size_t{std::max<std::uint32_t>(n, 1)} * 8));
    // Piece by piece: a paged array takes each piece to its disk as it is written.
    constexpr std::uint32_t kPiece = 1u << 16;
    for (std::uint32_t i = 0; i < n; i += kPiece) ReadValues(i, std::min(kPiece, n - i), y + i);
    tvr::platform::FreeSamples(self->m_y);
    self->m_y = y;
    self->m_capacity = n;
    self->m_coded.store(nullptr, std::memory_order_release);
    // The codes stay until the channel changes or is freed: another thread may be reading them right
    // now through GetValueAt or ReadValues (an export on its worker while the window paints).
    g_codedDecodes.fetch_add(1);
}

void CTVRChannel::ReleaseDecodedCodes() noexcept
{
    if (m_coded.load(std::memory_order_acquire) == nullptr) m_codes.reset();
}

void CTVRChannel::DropCodes() noexcept
{
    if (m_coded.load(std::memory_order_acquire) == nullptr) {
        // Decoded already: the doubles are the samples, the codes kept for readers of the moment go.
        m_codes.reset();
        return;
    }
    const std::lock_guard<std::mutex> lock(m_decodeMutex);
    m_coded.store(nullptr, std::memory_order_release);
    m_codes.reset();
    m_capacity = m_y != nullptr ? m_capacity : 0;
}
