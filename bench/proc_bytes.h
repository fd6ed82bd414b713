// A field of a /proc file ("VmRSS:" of /proc/self/status, "MemAvailable:" of /proc/meminfo) in bytes;
// 0 when it cannot be read.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace tvr::bench {

inline std::uint64_t ProcBytes(const char* file, const char* key)
{
    std::ifstream in(file);
    std::string word;
    while (in >> word) {
        if (word == key) {
            std::uint64_t kb = 0;
            in >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

}  // namespace tvr::bench
