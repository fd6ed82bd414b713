#include "formats/channel_data_plan.h"

#include "model/channel.h"
#include "platform/sample_storage.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace tvr::formats {

namespace {

// More threads than this only compete for the memory bus.
constexpr unsigned kMaxThreads = 8;

}  // namespace

TVRSampleRuns::TVRSampleRuns(const CTVRChannel& channel) : m_count(channel.GetCount())
{
    // An XY channel, or one without invalid samples, is one valid run whatever its flags say.
    if (channel.GetXType() != CTVRChannel::kXY && channel.m_hasInvalid != 0)
        m_flags = channel.GetInvalidData();
}

bool TVRSampleRuns::Next(std::uint32_t& first, std::uint32_t& end, bool& invalid)
{
    if (m_pos >= m_count) return false;
    first = m_pos;
    invalid = m_flags != nullptr && m_flags[m_pos] != 0;
    end = m_pos + 1;
    if (m_flags == nullptr)
        end = m_count;
    else
        while (end < m_count && (m_flags[end] != 0) == invalid) ++end;
    m_pos = end;
    return true;
}

TVRChannelDataPlan PlanChannelData(const CTVRChannel& channel, bool withX)
{
    TVRChannelDataPlan plan;
    // Coded samples are written as their codes: nothing to plan.
    if (channel.IsCoded()) return plan;
    if (withX) plan.x = PlanXCoding(channel.GetXData(), channel.GetCount());
    TVRSampleRuns runs(channel);
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    bool invalid = false;
    while (runs.Next(first, end, invalid))
        if (!invalid && end - first >= kPlanAheadRun)
            plan.runs.push_back(
                {first, end, PlanYCoding(channel.GetYData(), channel.GetCount(), first, end)});
    return plan;
}

std::uint64_t GetPlannedCodeBytes(const CTVRChannel& channel, const TVRChannelDataPlan& plan)
{
    std::uint64_t bytes = GetPlannedCodeBytes(plan.x, 0, channel.GetCount(), true);
    for (const TVRChannelDataPlan::Run& run : plan.runs)
        bytes += GetPlannedCodeBytes(run.plan, run.first, run.end, false);
    return bytes;
}

void PackPlanAhead(const CTVRChannel& channel, TVRChannelDataPlan& plan)
{
    if (channel.IsCoded()) return;
    if (channel.GetXData() != nullptr) PackPlanAhead(channel.GetXData(), 0, channel.GetCount(), true, plan.x);
    for (TVRChannelDataPlan::Run& run : plan.runs)
        PackPlanAhead(channel.GetYData(), run.first, run.end, false, run.plan);
}

TVRChannelDataPlanner::TVRChannelDataPlanner(std::vector<Job> jobs)
    : m_jobs(std::move(jobs)), m_plans(m_jobs.size()), m_done(m_jobs.size(), false)
{
    const auto work = static_cast<std::size_t>(
        std::count_if(m_jobs.begin(), m_jobs.end(), [](const Job& j) { return j.channel != nullptr; }));
    const std::size_t threads =
        std::min<std::size_t>({work, std::max(1u, std::thread::hardware_concurrency()), kMaxThreads});
    try {
        for (std::size_t t = 0; t < threads; ++t) m_threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // Fewer threads (or none: Wait then reports every plan missing and the writer plans itself).
    }
}

TVRChannelDataPlanner::~TVRChannelDataPlanner()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    for (std::thread& t : m_threads) t.join();
}

void TVRChannelDataPlanner::Work()
{
    for (;;) {
        std::size_t i = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (m_next < m_jobs.size() && m_jobs[m_next].channel == nullptr) m_done[m_next++] = true;
            if (m_stop || m_next >= m_jobs.size()) return;
            i = m_next++;
        }
        const CTVRChannel& channel = *m_jobs[i].channel;
        std::unique_ptr<TVRChannelDataPlan> plan;
        try {
            plan = std::make_unique<TVRChannelDataPlan>(PlanChannelData(channel, m_jobs[i].withX));
            const std::uint64_t bytes = GetPlannedCodeBytes(channel, *plan);
            // Codes packed ahead are held on the heap until they are written: only while they leave half of
            // the memory the process may still take. A recording larger than memory has its codes packed
            // as they are written, a piece at a time.
            const bool fits = bytes > 0 && bytes <= tvr::platform::MemoryLeftForSamples() / 2;
            bool room = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                room = fits && m_codeBytes + bytes <= kPackAheadBudget;
                if (room) m_codeBytes += bytes;
            }
            if (room) {
                plan->codeBytes = bytes;
                PackPlanAhead(channel, *plan);
            }
        } catch (const std::bad_alloc&) {
            // The writer plans this channel itself (and meets the shortage there).
            if (plan != nullptr) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_codeBytes -= plan->codeBytes;
            }
            plan.reset();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_plans[i] = std::move(plan);
            m_done[i] = true;
        }
        m_ready.notify_all();
    }
}

void TVRChannelDataPlanner::Release(std::size_t i)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (i >= m_plans.size() || m_plans[i] == nullptr) return;
    m_codeBytes -= m_plans[i]->codeBytes;
    m_plans[i].reset();
}

const TVRChannelDataPlan* TVRChannelDataPlanner::Wait(std::size_t i)
{
    if (i >= m_jobs.size() || m_jobs[i].channel == nullptr || m_threads.empty()) return nullptr;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [&] { return m_done[i]; });
    return m_plans[i].get();
}

}  // namespace tvr::formats
