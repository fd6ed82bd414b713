// Samples as the recording files store them: little-endian integers and floats of one width, turned into
// doubles on any machine.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tvr {

template <typename Raw>
Raw LoadLittleEndian(const std::uint8_t* p)
{
    Raw v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint8_t b[sizeof v];
        std::memcpy(b, p, sizeof v);
        std::reverse(b, b + sizeof v);
        std::memcpy(&v, b, sizeof v);
    }
    return v;
}

// n stored samples of type Raw to doubles, each times factor plus offset; the plain case keeps the
// stored value exactly as it is (no multiplication by 1 that could turn -0 into 0).
template <typename Raw>
void ConvertLittleEndian(const std::uint8_t* raw, double* out, std::uint32_t n, double factor, double offset)
{
    constexpr std::size_t w = sizeof(Raw);
    if (factor == 1.0 && offset == 0.0) {
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] = static_cast<double>(LoadLittleEndian<Raw>(raw + i * w));
    } else {
        for (std::uint32_t i = 0; i < n; ++i)
            out[i] = static_cast<double>(LoadLittleEndian<Raw>(raw + i * w)) * factor + offset;
    }
}

}  // namespace tvr
