// Forked children for the write tests: a child whose files may not grow past a limit (a disk that fills
// up in the middle of a write), and a child killed at a chosen point of its writing (a crash).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace tvr::test {

// From now on, a write that would make a file larger than limit bytes fails with EFBIG instead of
// killing the process. For a forked child only: it cannot be undone for an ordinary user's hard limit.
inline bool LimitFileSize(std::uint64_t limit)
{
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit r {};
    if (::getrlimit(RLIMIT_FSIZE, &r) != 0) return false;
    r.rlim_cur = static_cast<rlim_t>(limit);
    return ::setrlimit(RLIMIT_FSIZE, &r) == 0;
}

// From now on, the process is killed (SIGKILL) by a write that would make a file larger than size bytes:
// a crash at an exactly chosen point of writing a file. For a forked child only.
inline bool KillAtFileSize(std::uint64_t size)
{
    struct sigaction action {};
    action.sa_handler = [](int) { ::kill(::getpid(), SIGKILL); };
    if (::sigaction(SIGXFSZ, &action, nullptr) != 0) return false;
    struct rlimit r {};
    if (::getrlimit(RLIMIT_FSIZE, &r) != 0) return false;
    r.rlim_cur = static_cast<rlim_t>(size);
    return ::setrlimit(RLIMIT_FSIZE, &r) == 0;
}

// Runs body in a forked child and returns the text it returned (a test's findings; empty for "all
// well"), or how the child ended when it did not return. The child leaves by _exit, so nothing of the
// parent's state is torn down twice.
inline std::string RunInChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::close(fds[0]);
        const std::string out = body();
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return out + " [child ended with status " + std::to_string(status) + "]";
    return out;
}

// The names in a folder.
inline std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

inline std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void PutFileText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// As RunInChild, for a body that might never return (an open that waits for good): the child is ended by
// SIGALRM after limitSeconds, and the answer then says it hung.
inline std::string RunInChildWithin(unsigned limitSeconds, const std::function<std::string()>& body)
{
    const std::string out = RunInChild([&] {
        ::alarm(limitSeconds);
        return body();
    });
    const std::string alarmed = "[child ended with status " + std::to_string(SIGALRM) + "]";
    if (out.size() >= alarmed.size() &&
        out.compare(out.size() - alarmed.size(), alarmed.size(), alarmed) == 0)
        return out + " (hung: no answer within " + std::to_string(limitSeconds) + " s)";
    return out;
}

}  // namespace tvr::test
