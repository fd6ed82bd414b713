// A memory control group (version 1) of its own below the one this process is in, with a limit: a forked
// child that enters it is given that much memory, counted as the system counts it (pages really held, not
// address space), and is ended by the kernel when it holds more than the system can take back (heap).
// Pages of files, mapped ones included, are written back and taken away instead.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace tvr::test {

// The group is made when the system lets it be made; Reason says why not otherwise. Memory charged
// before a process entered stays charged where it was: the limit holds for what it takes from then on.
class MemoryGroup {
public:
    explicit MemoryGroup(std::uint64_t limit)
    {
        std::ifstream groups("/proc/self/cgroup");
        std::string own;
        for (std::string line; std::getline(groups, line);) {
            const std::size_t at = line.find(":memory:");
            if (at != std::string::npos) own = line.substr(at + 8);
        }
        if (own.empty()) {
            m_reason = "no memory control group of version 1";
            return;
        }
        const std::string parent = "/sys/fs/cgroup/memory" + (own == "/" ? std::string() : own);
        static int made = 0;
        m_path = parent + "/tvr_paged_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
        if (::mkdir(m_path.c_str(), 0755) != 0) {
            m_reason = "cannot make a control group in " + parent;
            m_path.clear();
            return;
        }
        if (!(std::ofstream(m_path + "/memory.limit_in_bytes") << limit).flush()) {
            m_reason = "cannot set a memory limit in " + m_path;
            return;
        }
        m_ready = true;
    }
    ~MemoryGroup()
    {
        if (!m_path.empty()) ::rmdir(m_path.c_str());
    }
    MemoryGroup(const MemoryGroup&) = delete;
    MemoryGroup& operator=(const MemoryGroup&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Reason() const { return m_reason; }
    // Moves the calling process into the group.
    bool Enter() const
    {
        return static_cast<bool>((std::ofstream(m_path + "/cgroup.procs") << ::getpid()).flush());
    }

private:
    std::string m_path;
    std::string m_reason;
    bool m_ready = false;
};

}  // namespace tvr::test

// In a test's body: a group `name` of `limit` bytes, or the test is skipped where none can serve: under the
// sanitizers (their shadow memory alone outgrows a small group) and where the system lets no group be made.
#if defined(TVR_ADDRESS_SANITIZER)
#define TVR_SKIP_SANITIZED_MEMORY_GROUP() \
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit a small control group"
#else
#define TVR_SKIP_SANITIZED_MEMORY_GROUP() static_cast<void>(0)
#endif
#define TVR_MEMORY_GROUP_OR_SKIP(name, limit)   \
    TVR_SKIP_SANITIZED_MEMORY_GROUP();          \
    const tvr::test::MemoryGroup name((limit)); \
    if (!name.Ready()) GTEST_SKIP() << "needs a writable memory control group: " << name.Reason()
