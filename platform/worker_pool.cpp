/*
 * Runs numbered parts of a job on a small fixed set of worker threads plus the calling thread. The
 * caller publishes the job under a new generation number and a count of seats; seated workers and
 * the caller then claim part numbers from one shared atomic counter until it passes the count. The
 * caller waits until every seated worker has left before returning, and a caller that finds the
 * pool busy runs its parts alone.
 */
#include "platform/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tvr::platform {

namespace {

// More threads than this gained nothing on drawing: the parts then wait on memory, not arithmetic.
constexpr std::size_t kMaxThreads = 4;

class Pool {
public:
    Pool()
    {
        const std::size_t wanted =
            std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), kMaxThreads);
        try {
            for (std::size_t t = 1; t < wanted; ++t) m_threads.emplace_back([this] { Serve(); });
        } catch (const std::system_error&) {
            // Fewer workers: the caller does the rest.
        }
    }
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads) t.join();
    }
    std::size_t Threads() const { return m_threads.size() + 1; }

    void Run(std::size_t parts, std::size_t maxThreads, const std::function<void(std::size_t)>& part)
    {
        // try_to_lock lets a caller on another thread, arriving while the pool serves someone, run
        // its parts inline instead of waiting.
        std::unique_lock<std::mutex> busy(m_busy, std::try_to_lock);
        const std::size_t helpers =
            std::min({m_threads.size(), maxThreads > 0 ? maxThreads - 1 : 0, parts - 1});
        if (!busy.owns_lock() || helpers == 0) {
            for (std::size_t k = 0; k < parts; ++k) part(k);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_part = &part;
            m_parts = parts;
            m_next.store(0, std::memory_order_relaxed);
            m_seats = helpers;
            // The new generation lets each worker join this call once, since Serve remembers the
            // last generation it served.
            ++m_generation;
        }
        m_wake.notify_all();
        Work(part, parts);
        std::unique_lock<std::mutex> lock(m_mutex);
        // Workers that have not taken a seat yet stay out; those inside finish their parts.
        m_seats = 0;
        // The part function lives in the caller's frame, so Run must not return while a worker
        // still runs it.
        m_done.wait(lock, [this] { return m_inside == 0; });
        m_part = nullptr;
    }

private:
    void Work(const std::function<void(std::size_t)>& part, std::size_t parts)
    {
        for (std::size_t k = m_next.fetch_add(1, std::memory_order_relaxed); k < parts;
             k = m_next.fetch_add(1, std::memory_order_relaxed))
            part(k);
    }

    void Serve()
    {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || (m_generation != seen && m_seats > 0); });
            if (m_stop) return;
            seen = m_generation;
            --m_seats;
            ++m_inside;
            // Copied under the lock because Run clears m_part once m_inside falls to 0.
            const std::function<void(std::size_t)>* part = m_part;
            const std::size_t parts = m_parts;
            lock.unlock();
            Work(*part, parts);
            lock.lock();
            if (--m_inside == 0) m_done.notify_all();
        }
    }

    std::mutex m_busy;  // held by the one caller the pool serves
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    const std::function<void(std::size_t)>* m_part = nullptr;
    std::size_t m_parts = 0;
    std::atomic<std::size_t> m_next{0};
    std::size_t m_seats = 0;   // workers that may still join the current call
    std::size_t m_inside = 0;  // workers running parts of the current call
    std::uint64_t m_generation = 0;
    bool m_stop = false;
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

}  // namespace

std::size_t PoolThreads() { return ThePool().Threads(); }

void RunParts(std::size_t parts, std::size_t maxThreads, const std::function<void(std::size_t)>& part)
{
    if (parts == 0) return;
    if (parts == 1 || maxThreads <= 1) {
        for (std::size_t k = 0; k < parts; ++k) part(k);
        return;
    }
    ThePool().Run(parts, maxThreads, part);
}

}  // namespace tvr::platform
