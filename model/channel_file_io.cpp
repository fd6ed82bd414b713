// Sample decoders of the block file reader: one block's payload into the channel's arrays.
#include "model/channel.h"

#include "foundation/file.h"
#include "foundation/little_endian.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Raw values are converted through a buffer of this many bytes, so a block never needs a second copy
// of its size and the conversion never writes into bytes it has yet to read.
constexpr std::uint32_t kChunkBytes = 64 * 1024;

// Bytes the stream still holds after its position (0 when it cannot tell).
std::uint64_t BytesLeft(const CTVRFile& file)
{
    const std::int64_t size = file.GetSize();
    const std::int64_t pos = file.Tell();
    if (size < 0 || pos < 0 || pos >= size) return 0;
    return static_cast<std::uint64_t>(size - pos);
}

// Samples the channel can still take without reaching its cap.
std::uint64_t RoomLeft(const CTVRChannel& ch, std::uint32_t extra)
{
    const std::uint64_t used = static_cast<std::uint64_t>(ch.GetCount()) + extra;
    const std::uint64_t cap = CTVRChannel::kMaxSamples - 1;
    return used >= cap ? 0 : cap - used;
}

// The typed readers: n raw values of width sizeof(Raw), each sample raw * factor + offset (the raw value
// itself when factor is 1 and offset 0).
template <typename Raw>
std::int32_t ReadTyped(CTVRChannel& ch, CTVRFile& file, std::uint32_t n, double factor, double offset)
{
    constexpr std::uint32_t w = sizeof(Raw);
    std::int32_t result = 0;
    // Never reserve for more samples than the stream can deliver or the channel can hold.
    const std::uint64_t fit = std::min<std::uint64_t>(BytesLeft(file) / w, RoomLeft(ch, 0));
    if (n > fit) {
        n = static_cast<std::uint32_t>(fit);
        result = -1205;
    }
    if (n == 0) return result;
    const bool plain = factor == 1.0 && offset == 0.0;
    double* dst = ch.BeginAppend(n);
    std::uint32_t done = 0;
    if constexpr (std::is_same_v<Raw, double>) {
        // Doubles need no conversion: the bytes go straight to their final place.
        done = file.ReadDoubles(dst, n);
        if (!plain)
            for (std::uint32_t i = 0; i < done; ++i) dst[i] = dst[i] * factor + offset;
    } else {
        std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(std::uint64_t{n} * w, kChunkBytes));
        const std::uint32_t perChunk = static_cast<std::uint32_t>(chunk.size()) / w;
        while (done < n) {
            const std::uint32_t want = std::min(n - done, perChunk);
            const std::uint32_t got = file.Read(chunk.data(), want * w) / w;
            tvr::ConvertLittleEndian<Raw>(chunk.data(), dst + done, got, factor, offset);
            done += got;
            if (got < want) break;
        }
    }
    ch.CommitAppend(done);
    return done < n ? -1205 : result;
}

}  // namespace

std::int32_t CTVRChannel::ReadByteBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth,
                                        double factor, double offset, bool differential, double start)
{
    MarkDataChanged();
    (void)bitWidth, (void)differential, (void)start;
    return ReadTyped<std::uint8_t>(*this, file, n, factor, offset);
}

std::int32_t CTVRChannel::ReadUShortBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth,
                                          double factor, double offset, bool differential, double start)
{
    MarkDataChanged();
    (void)bitWidth, (void)differential, (void)start;
    return ReadTyped<std::uint16_t>(*this, file, n, factor, offset);
}

std::int32_t CTVRChannel::ReadULongBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth,
                                         double factor, double offset, bool differential, double start)
{
    MarkDataChanged();
    (void)bitWidth, (void)differential, (void)start;
    return ReadTyped<std::uint32_t>(*this, file, n, factor, offset);
}

std::int32_t CTVRChannel::ReadFloatBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth,
                                         double factor, double offset, bool differential, double start)
{
    MarkDataChanged();
    (void)bitWidth, (void)differential, (void)start;
    return ReadTyped<float>(*this, file, n, factor, offset);
}

std::int32_t CTVRChannel::ReadDoubleBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth,
                                          double factor, double offset, bool differential, double start)
{
    MarkDataChanged();
    (void)bitWidth, (void)differential, (void)start;
    return ReadTyped<double>(*this, file, n, factor, offset);
}

std::int32_t CTVRChannel::DecodePackedBlock(CTVRFile& file, std::uint32_t n, std::int32_t& bitWidth,
                                            double factor, double offset, bool differential, double start)
{
    MarkDataChanged();
    const std::int32_t b = bitWidth;
    if (b < 1 || b > 32) return -1205;
    // 64-bit: n * b overflows 32 bits for large blocks of wide codes.
    const std::uint64_t m = (std::uint64_t{n} * static_cast<std::uint32_t>(b) + 7) / 8;
    const std::uint32_t extra = differential ? 1 : 0;
    if (m > BytesLeft(file) || n > RoomLeft(*this, extra)) return -1205;

    // Eight zero bytes of slack let every code be taken with one 64-bit load.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m) + 8);
    if (m > 0 && file.Read(bytes.data(), static_cast<std::uint32_t>(m)) != m) return -1205;

    // The zero code makes every step of a differential block a non-negative code; RoundToInt limits it
    // to the 32-bit range (also for a factor of 0 or a NaN).
    const std::int32_t zero = RoundToInt(-offset / factor);
    double* dst = BeginAppend(n + extra);
    std::uint32_t k = 0;
    if (differential) dst[k++] = start;

    const std::uint8_t* p = bytes.data();
    const unsigned drop = 64u - static_cast<unsigned>(b);
    // Code i starts at bit i * b, counted from the most significant bit of the first byte. A code of at
    // most 32 bits starting at bit 0..7 of a byte lies within the 8 bytes loaded from that byte.
    auto code = [&](std::uint64_t bit) {
        std::uint64_t word;
        std::memcpy(&word, p + (bit >> 3), 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        return static_cast<std::uint32_t>((word << (bit & 7)) >> drop);
    };
    if (differential) {
        // The sum wraps like the 32-bit integer it is; unsigned arithmetic keeps that defined.
        std::uint32_t sum = 0;
        const auto z = static_cast<std::uint32_t>(zero);
        for (std::uint32_t i = 0; i < n; ++i) {
            sum += code(std::uint64_t{i} * static_cast<std::uint32_t>(b)) - z;
            dst[k++] = static_cast<double>(static_cast<std::int32_t>(sum)) * factor + start;
        }
    } else {
        double* out = dst + k;
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] =
                static_cast<double>(code(std::uint64_t{i} * static_cast<std::uint32_t>(b))) * factor + offset;
        k += n;
    }
    CommitAppend(k);
    return 0;
}
