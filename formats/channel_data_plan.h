// Coding plans of whole channels, made ahead of writing and on several threads.
//
// The grid tests read every sample of a channel and take far longer than handing the coded bytes to
// the stream. A recording's channels are therefore planned in parallel while the writer writes the
// earlier ones in list order; the plan of a channel is the same, bit for bit, as the one the writer
// would make itself, so the file does not depend on how many threads took part.
#pragma once

#include "formats/packed_encoder.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CTVRChannel;

namespace tvr::formats {

// Valid runs shorter than this are planned when they are written: a channel with many short runs
// between invalid samples would otherwise hold a plan per run.
constexpr std::uint32_t kPlanAheadRun = 1024;

// The runs of a channel's samples in the order the writer codes them: one valid run over all samples,
// or, when the channel has invalid samples and is not XY, alternating runs of valid and invalid samples
// by their flags. The channel must not change while it is walked.
class TVRSampleRuns {
public:
    explicit TVRSampleRuns(const CTVRChannel& channel);
    // The next run [first, end) and whether its samples are invalid; false after the last run.
    bool Next(std::uint32_t& first, std::uint32_t& end, bool& invalid);

private:
    const std::uint8_t* m_flags = nullptr;  // null: every sample is valid
    std::uint32_t m_count = 0;
    std::uint32_t m_pos = 0;
};

// Packed codes are made ahead, on the planning threads, while the codes waiting to be written take no
// more than this; beyond it the writer packs them itself.
constexpr std::uint64_t kPackAheadBudget = 256u << 20;

struct TVRChannelDataPlan {
    struct Run {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
        TVRYCodingPlan plan;
    };
    TVRYCodingPlan x;             // the X data, when planned with X
    std::vector<Run> runs;        // the valid runs of at least kPlanAheadRun samples, in order
    std::uint64_t codeBytes = 0;  // bytes of the codes packed ahead
};

// The plan of one channel's data: PlanXCoding over its x values (withX), PlanYCoding over each valid run
// of at least kPlanAheadRun samples.
TVRChannelDataPlan PlanChannelData(const CTVRChannel& channel, bool withX);
// The bytes of all packed codes of the plan, and the codes themselves packed into it.
std::uint64_t GetPlannedCodeBytes(const CTVRChannel& channel, const TVRChannelDataPlan& plan);
void PackPlanAhead(const CTVRChannel& channel, TVRChannelDataPlan& plan);

// Plans a list of channels on worker threads, in list order, while the caller writes. The channels are
// only read, and must stay unchanged until the planner is gone.
class TVRChannelDataPlanner {
public:
    struct Job {
        const CTVRChannel* channel = nullptr;  // null: nothing to plan
        bool withX = false;
    };
    explicit TVRChannelDataPlanner(std::vector<Job> jobs);
    // Lets the threads finish the channel they are planning and joins them; plans not yet begun are
    // dropped.
    ~TVRChannelDataPlanner();
    TVRChannelDataPlanner(const TVRChannelDataPlanner&) = delete;
    TVRChannelDataPlanner& operator=(const TVRChannelDataPlanner&) = delete;

    // The plan of job i, waiting for it; null for a job without a channel or when no plan could be made
    // (no threads to be had, or no memory for the plan): the caller then plans itself.
    const TVRChannelDataPlan* Wait(std::size_t i);
    // Drops the plan of job i once it is written, making room for codes packed ahead.
    void Release(std::size_t i);

private:
    void Work();

    std::vector<Job> m_jobs;
    std::vector<std::unique_ptr<TVRChannelDataPlan>> m_plans;
    std::vector<bool> m_done;
    std::size_t m_next = 0;         // the next job a thread takes
    std::uint64_t m_codeBytes = 0;  // bytes of codes packed ahead and not yet released
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::thread> m_threads;
};

}  // namespace tvr::formats
