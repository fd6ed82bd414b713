// CTVRChannelSummary: the minimum and maximum of a channel's samples per block of 64 and of 4096
// samples, with the smallest positive value, whether any value is 0 or below, and the first and last
// valid sample of each block. A range query reads the partial blocks at its ends sample by sample and
// the blocks between from the summary, so the min/max of a pixel column costs about 200 reads whatever
// the number of samples in it. Valid means not flagged invalid and finite, and for an explicit-x channel
// placed at a position that is a number.
//
// The summary follows the channel's data version: appends at the end extend it, any other change
// rebuilds it. Update it under the channel's data lock.
#pragma once

#include "platform/sample_storage.h"

#include <cstddef>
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
    // For a reader that appends samples piece by piece and summarises each piece while it is still in the
    // caches. versionBefore is the channel's data version the caller saw just before it appended: when the
    // summary was current then, only the appended samples are summarised and the summary takes the
    // channel's new version; otherwise it is rebuilt from all samples. Call it only when the channel changed
    // by appends alone since versionBefore.
    void FollowAppend(const CTVRChannel& channel, std::uint64_t versionBefore);
    // For a reader that places a channel's samples first and writes them later, in order: summarises the
    // samples up to end (exclusive; all of them written by now, and unchanged since the summary began) and
    // takes version as the channel's data version it describes. Reads no other state of the channel, so the
    // channel's count may already stand beyond end.
    void FollowFill(const CTVRChannel& channel, std::uint32_t end, std::uint64_t version);
    // A reader that fills one channel on several threads summarises its blocks of kBlock samples where
    // they are filled (ScanBlock, on any thread, once the block's samples are written) and hands them
    // over in order (TakeBlocks, on one thread): the summary is the one FollowFill builds.
    struct BlockScan {
        Extent extent;
        std::uint32_t valid = 0;  // valid samples of the block
    };
    // The complete block that starts at sample `first` (a multiple of kBlock).
    static BlockScan ScanBlock(const CTVRChannel& channel, std::uint32_t first);
    // Appends the scans of the n blocks that follow the blocks summarised so far; the summary then
    // describes the samples up to the end of the last of them (and no partial block behind it).
    void TakeBlocks(const BlockScan* scans, std::size_t n);
    // Room for a channel of count samples, so a summary that follows a reader grows without copies.
    void Reserve(std::uint32_t count);
    // The summary describes the channel's samples as they are now.
    bool IsCurrent(const CTVRChannel& channel) const;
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

    // The rest of an extent on levels 1 and up.
    struct Bounds {
        std::uint32_t firstValid;
        std::uint32_t lastValid;
        double minPositive;
    };

    // valid, when given, receives the number of valid samples.
    static Extent Scan(const CTVRChannel& channel, std::uint32_t i0, std::uint32_t i1,
                       std::uint32_t* valid = nullptr);
    // The same over values[i - base] for the samples i0 .. i1 (the channel's flags and positions).
    static Extent ScanValues(const CTVRChannel& channel, const double* values, std::uint32_t base,
                             std::uint32_t i0, std::uint32_t i1, std::uint32_t* valid);
    // The extent of complete block b of level k, as a scan of its samples gives it.
    Extent BlockExtent(const CTVRChannel& channel, int k, std::size_t b) const;
    void Rebuild(const CTVRChannel& channel);
    void Extend(const CTVRChannel& channel, std::uint32_t count);
    void PushBlock(int k, const Extent& e);
    // The block of level 0 that follows the complete ones.
    void AddBlock(const Extent& e, std::uint32_t valid);
    // Room on every level for count samples.
    void Grow(std::uint32_t count);

    std::uint64_t m_Version = ~std::uint64_t{0};
    std::uint32_t m_Count = 0;
    // m_Spans[k]: the min and max of the complete blocks of kBlock x kFanOut^k samples ({+inf, -inf} for a
    // block without a valid sample). A column's query reads them from memory, so they are all that level 0
    // keeps: the summary costs about 4 % of the samples' memory.
    // Arrays as long as the samples' come from the samples' storage: a recording paged to the disk pages
    // its summary too.
    template <typename T>
    using Array = std::vector<T, tvr::platform::SampleAllocator<T>>;

    Array<Span> m_Spans[kLevels];
    // Level 0: bit b is set when every sample of block b is valid. The rest of such a block's extent follows
    // from its span, and the block is scanned again only for its smallest positive value when it holds
    // values on both sides of 0; a block with invalid samples is scanned again whole.
    Array<std::uint64_t> m_FullBlocks;
    // m_Bounds[k], k >= 1: the rest of each block's extent.
    Array<Bounds> m_Bounds[kLevels];
    // m_Group[k], k >= 1: the blocks of level k - 1 of the incomplete block of level k, folded.
    Extent m_Group[kLevels];
    // Every sample of the complete blocks is valid: QueryRange needs no first and last valid sample.
    bool m_AllValid = true;
    // All complete blocks of level 0, folded as they come: the whole needs only the incomplete block added,
    // so a summary that follows many small appends does not fold its levels again each time.
    Extent m_Complete;
    Extent m_Whole;
};
