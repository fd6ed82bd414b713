// Quantisation grids and bit packing for the sample data of block container files.
//
// A grid (step, minimum, levels) says that every value of a range equals minimum + c x step for an
// integer code c in 0 .. levels-1 (within a relative tolerance of 1e-8 of the step); the writer then
// stores the codes bit-packed instead of the values. The level grid is tried on the values themselves,
// the delta grid on their successive differences (differential coding). Y data of a channel may be cut
// into segments with a grid of their own when that is estimated smaller than one block.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The result of a grid test: factor and offset of the packed block, and the number of codes used.
struct TVRQuantGrid {
    double step = 0.0;
    double minimum = 0.0;
    std::int32_t levels = 0;
};

namespace tvr::formats {

// Level grid over v[first, end) of an array of `count` values (count < 2 fails: too little to pack).
// Values that are not finite never fit a grid. On failure the grid is all zeros.
bool FindLevelGrid(const double* v, std::uint32_t count, std::uint32_t first, std::uint32_t end,
                   TVRQuantGrid& grid);
// Delta grid over the differences v[j+1] - v[j] of v[first, end) (the last difference counts as 0).
// Fails for count < 2 or end - first < 2, and when the grid would need more than 2e9 steps across the
// value range. On failure the grid is all zeros.
bool FindDeltaGrid(const double* v, std::uint32_t count, std::uint32_t first, std::uint32_t end,
                   TVRQuantGrid& grid);

// Bits per code used by the size estimates: floor(log2(levels)) + 1 (1 for levels <= 1).
std::int32_t GetEstimateBits(std::int32_t levels);
// Bits per code of a packed block: the smallest w with 2^w >= levels, 1 for levels 1 or 2, at most 32.
std::int32_t GetPackedBitWidth(std::int32_t levels);
// Bits per code of a packed block of a grid with `levels`: Y data of one level needs none (every value
// is the offset); X data of one level keeps one zero bit, since readers take an X block of width 0 as
// no X values at all.
std::uint32_t GetBlockBitWidth(std::int32_t levels, bool x, bool differential);
// Bytes of n codes of w bits: ceil(n x w / 8).
std::uint64_t GetPackedByteCount(std::uint64_t n, std::uint32_t w);

// The code of one value: round((v - offset) / factor), halves away from zero, saturating like
// RoundToInt, taken as unsigned and cut to w bits (so a value off the grid cannot spill into its
// neighbours' bits).
std::uint32_t GetPackedCode(double v, double offset, double factor, std::uint32_t w);

// Packs count codes of w bits (1..32) into bytes[0, m), most significant bit first, starting from zero
// bytes; stops after count codes or when m bytes are full.
void PackValues(std::uint8_t* bytes, std::uint32_t m, std::uint32_t count, std::uint32_t w, double offset,
                double factor, const double* values);

// Streams the codes of count values (differences set: of the count differences values[i+1] - values[i],
// which reads count + 1 values) as w bits each (1..32), most significant bit first, the last byte
// completed with zero bits, and hands the bytes to `sink` in pieces of about 64 KiB.
void PackCodes(const double* values, std::uint32_t count, bool differences, std::uint32_t w, double offset,
               double factor, const std::function<void(const std::uint8_t*, std::uint32_t)>& sink);

// The factor a packed block divides by: the grid step, 1 for a step of 0.
inline double GetBlockFactor(double step) { return step != 0.0 ? step : 1.0; }

// How the writer codes one range of Y data.
struct TVRYCodingPlan {
    enum Kind { kPlain, kLevel, kDifferential, kSegments };
    Kind kind = kPlain;
    TVRQuantGrid grid;  // kLevel, kDifferential
    // kSegments: [segmentStarts[i], segmentStarts[i + 1]) with segmentGrids[i]; the last entry of
    // segmentStarts is the end of the range.
    std::vector<std::uint32_t> segmentStarts;
    std::vector<TVRQuantGrid> segmentGrids;
    // The packed codes of each block of the plan (one, or one per segment), when they were made ahead
    // of writing (PackPlanAhead); empty when the writer packs them itself.
    std::vector<std::vector<std::uint8_t>> codes;
};

// The choice between one plain, level-packed or differential block and up to 16 level-packed segments
// for y[first, end) of a channel of `count` samples, by the estimated sizes. It decides as the grid tests
// above would, from one scan over the samples for all of them, and skips a test whose answer cannot
// change the choice.
TVRYCodingPlan PlanYCoding(const double* y, std::uint32_t count, std::uint32_t first, std::uint32_t end);
// The coding of all x values of an XY channel: level-packed when the level grid is found and the delta
// grid does not need fewer bits, differential when only the delta grid (or the cheaper one) is found,
// else plain (kind kPlain, kLevel or kDifferential; X data is never segmented).
TVRYCodingPlan PlanXCoding(const double* x, std::uint32_t count);

// The bytes the packed blocks of `plan` over v[first, end) take (X data when x is set).
std::uint64_t GetPlannedCodeBytes(const TVRYCodingPlan& plan, std::uint32_t first, std::uint32_t end, bool x);
// Packs the codes of every packed block of `plan` over v[first, end) into plan.codes, as the writer
// would pack them while writing.
void PackPlanAhead(const double* v, std::uint32_t first, std::uint32_t end, bool x, TVRYCodingPlan& plan);

}  // namespace tvr::formats
