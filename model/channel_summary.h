// CTVRChannelSummary: the minimum and maximum of a channel's samples per block of 64 and of 4096
// samples, with the smallest positive value, whether any value is 0 or below, and the first and last
// valid sample of each block. A range query reads the partial blocks at its ends sample by sample and
// the blocks between from the summary, so the min/max of a pixel column costs about 200 reads whatever
// the number of samples in it. Valid means not flagged invalid and finite.
//
// The summary follows the channel's data version: appends at the end extend it, any other change
// rebuilds it. Update it under the channel's data lock.
#pragma once

#include <cstdint>
#include <vector>

class CTVRChannel;

class CTVRChannelSummary {
public:
    // Blocks of 64 samples, and on each further level blocks of 8 blocks of the level below.
    static constexpr std::uint32_t kBlock = 64;
    static constexpr std::uint32_t kFanOut = 8;
    static constexpr int kLevels = 4;

    struct Extent {
        bool any = false;  // at least one valid sample
        std::uint32_t firstValid = 0;
        std::uint32_t lastValid = 0;
        double min = 0.0;
        double max = 0.0;
        bool anyPositive = false;
        double minPositive = 0.0;
        bool anyNonPositive = false;

        void Add(const Extent& other);
        void AddSample(std::uint32_t i, double y);
    };

    // Brings the summary to the channel's current samples.
    void Update(const CTVRChannel& channel);
    // Over the valid samples i0 .. i1 (inclusive; clamped to the samples summarised).
    Extent Query(const CTVRChannel& channel, std::uint32_t i0, std::uint32_t i1) const;
    // The same answer for any, firstValid, lastValid, min and max; the positive fields are left unset. Much
    // faster where every summarised sample is valid (reads only the block minima and maxima).
    Extent QueryRange(const CTVRChannel& channel, std::uint32_t i0, std::uint32_t i1) const;
    // A hint that a range starting or ending near sample i is asked for soon: loads what that query reads.
    void Prefetch(const CTVRChannel& channel, std::uint32_t i) const;
    // Over all samples.
    const Extent& Whole() const { return m_Whole; }
    std::uint32_t GetCount() const { return m_Count; }

private:
    struct Span {
        double min;
        double max;
    };

    // valid, when given, receives the number of valid samples.
    Extent Scan(const CTVRChannel& channel, std::uint32_t i0, std::uint32_t i1,
                std::uint32_t* valid = nullptr) const;
    void Rebuild(const CTVRChannel& channel);
    void Extend(const CTVRChannel& channel);

    std::uint64_t m_Version = ~std::uint64_t{0};
    std::uint32_t m_Count = 0;
    // m_Levels[k]: complete blocks of kBlock x kFanOut^k samples.
    std::vector<Extent> m_Levels[kLevels];
    // The same blocks' min and max alone, a third of the size: a column's query reads them from memory.
    std::vector<Span> m_Spans[kLevels];
    // Every sample of the complete blocks is valid: QueryRange needs no first and last valid sample.
    bool m_AllValid = true;
    Extent m_Whole;
};
