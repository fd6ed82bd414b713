#include "model/channel_read_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace {

// The channels read at the moment: how many readers share each one's lock, and whether a first reader is
// still waiting for it (the others then wait for that reader instead of queueing at the lock behind it).
struct Readers {
    std::uint32_t count = 0;
    bool taking = false;
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::unordered_map<const CTVRChannel*, Readers> g_readers;

}  // namespace

int LockChannelShared(CTVRChannel& channel)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(channel.GetLockWaitMs());
    std::unique_lock<std::mutex> lock(g_mutex);
    for (;;) {
        Readers& readers = g_readers[&channel];
        if (readers.count > 0) {
            ++readers.count;
            return 0;
        }
        if (!readers.taking) {
            readers.taking = true;
            break;
        }
        if (g_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            const auto it = g_readers.find(&channel);
            if (it == g_readers.end() || it->second.count == 0) return -1304;
        }
    }
    // The lock itself is waited for outside the table, so readers of other channels go on meanwhile.
    lock.unlock();
    const int taken = channel.Lock();
    lock.lock();
    Readers& readers = g_readers[&channel];
    readers.taking = false;
    if (taken == 0)
        ++readers.count;
    else if (readers.count == 0)
        g_readers.erase(&channel);
    g_changed.notify_all();
    return taken;
}

int UnlockChannelShared(CTVRChannel& channel)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_readers.find(&channel);
    if (it == g_readers.end() || it->second.count == 0) return -1022;
    if (--it->second.count > 0) return 0;
    g_readers.erase(it);
    return channel.Unlock();
}
