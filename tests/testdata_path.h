// Where the fixtures of tests/testdata are: under $TVR_SOURCE_DIR when it is set, else found from the
// test program's own place (build folders sit in the repository root: <root>/<build>/<layer>/<test>).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tvr::test {

inline std::string TestDataPath(const char* name)
{
    const std::string relative = std::string("tests/testdata/") + name;
    if (const char* root = std::getenv("TVR_SOURCE_DIR"); root != nullptr && root[0] != '\0')
        if (std::filesystem::exists(std::filesystem::path(root) / relative))
            return (std::filesystem::path(root) / relative).string();
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    for (std::filesystem::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path();
         dir = dir.parent_path())
        if (std::filesystem::exists(dir / relative)) return (dir / relative).string();
    return relative;
}

}  // namespace tvr::test
