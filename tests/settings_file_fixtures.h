// Bytes in and out of memory buffers, and a private folder with files put and read by name, for the tests
// of the settings file readers and writers.
#pragma once

#include "foundation/byte_buffer.h"
#include "foundation/string.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace tvr::test {

inline CTVRByteBuffer BufferOf(const std::string& bytes)
{
    CTVRByteBuffer buffer;
    buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return buffer;
}

inline std::string Text(const CTVRByteBuffer& buffer)
{
    return buffer.IsEmpty() ? std::string()
                            : std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// A test with a private folder (named after prefix) for its files.
class FolderTest : public testing::Test {
protected:
    explicit FolderTest(const std::string& prefix) : m_tmp(prefix) {}

    std::string Sys(const std::string& name) const { return m_tmp.Path() + "/" + name; }
    CTVRString Path(const std::string& name) const { return CTVRString(Sys(name).c_str()); }
    void Put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(Sys(name), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string Get(const std::string& name) const
    {
        std::ifstream in(Sys(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempDir m_tmp;
};

}  // namespace tvr::test
