// Assembles block container bytes by hand for reader tests. It knows only the framing (ids, escaped
// lengths and channel numbers, little-endian fields), never the program's own writer, so a writer fault
// and a reader fault cannot cancel out.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace tvr::test {

class Bytes {
public:
    Bytes() = default;

    // The 10-byte file magic.
    static Bytes File() { return Bytes().Raw("TOVRIN-TVD"); }

    Bytes& Raw(std::string_view b)
    {
        data_.append(b.data(), b.size());
        return *this;
    }
    Bytes& Raw(const Bytes& b) { return Raw(std::string_view(b.data_)); }
    Bytes& U8(std::uint32_t v)
    {
        data_.push_back(static_cast<char>(v & 0xFF));
        return *this;
    }
    Bytes& U16(std::uint32_t v) { return LittleEndian(v, 2); }
    Bytes& U32(std::uint32_t v) { return LittleEndian(v, 4); }
    Bytes& I16(std::int32_t v) { return LittleEndian(static_cast<std::uint16_t>(v), 2); }
    Bytes& I32(std::int32_t v) { return LittleEndian(static_cast<std::uint32_t>(v), 4); }
    Bytes& I64(std::int64_t v) { return LittleEndian(static_cast<std::uint64_t>(v), 8); }
    Bytes& F32(float v)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return LittleEndian(bits, 4);
    }
    Bytes& F64(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return LittleEndian(bits, 8);
    }
    // A text with a one-byte length and no terminator.
    Bytes& Str8(std::string_view s)
    {
        U8(static_cast<std::uint32_t>(s.size()));
        return Raw(s);
    }
    Bytes& Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return U8(r).U8(g).U8(b); }

    // Block framing: a 16-bit length, or 0xFFFF followed by a 32-bit length.
    Bytes& Length(std::uint32_t n)
    {
        if (n < 0xFFFF) return U16(n);
        return U16(0xFFFF).U32(n);
    }
    // A byte, or 0xFF followed by a 16-bit number.
    Bytes& ChannelNumber(std::uint32_t n)
    {
        if (n < 0xFF) return U8(n);
        return U8(0xFF).U16(n);
    }
    // id, length, payload.
    Bytes& Block(std::uint8_t id, const Bytes& payload)
    {
        return U8(id).Length(static_cast<std::uint32_t>(payload.size())).Raw(payload);
    }
    // id, channel number, length, payload.
    Bytes& DataBlock(std::uint8_t id, std::uint32_t channel, const Bytes& payload)
    {
        return U8(id).ChannelNumber(channel).Length(static_cast<std::uint32_t>(payload.size())).Raw(payload);
    }
    // id, channel number, the value's raw bytes.
    Bytes& ValueBlock(std::uint8_t id, std::uint32_t channel, const Bytes& value)
    {
        return U8(id).ChannelNumber(channel).Raw(value);
    }

    const std::string& str() const { return data_; }
    std::size_t size() const { return data_.size(); }
    const char* data() const { return data_.data(); }
    Bytes Truncated(std::size_t n) const
    {
        Bytes b;
        b.data_ = data_.substr(0, n);
        return b;
    }

    bool WriteTo(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(data_.data(), static_cast<std::streamsize>(data_.size()));
        return static_cast<bool>(out);
    }

private:
    Bytes& LittleEndian(std::uint64_t v, int width)
    {
        for (int i = 0; i < width; ++i) data_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }

    std::string data_;
};

}  // namespace tvr::test
