// The y-level grid test: do the values of a range all lie on a grid minimum + c x step for integer codes
// c in 0 .. levels-1 (within a relative tolerance of 1e-8 of the step)? The block writer uses it to pack
// samples as codes, the channel to see whether its values are quantised already.
#pragma once

#include <cstdint>

// The result of a grid test: factor and offset of the packed block, and the number of codes used.
struct TVRQuantGrid {
    double step = 0.0;
    double minimum = 0.0;
    std::int32_t levels = 0;
};

namespace tvr::model {

// Level grid over v[first, end) of an array of `count` values (count < 2 fails: too little to pack).
// Values that are not finite never fit a grid. On failure the grid is all zeros.
bool FindLevelGrid(const double* v, std::uint32_t count, std::uint32_t first, std::uint32_t end,
                   TVRQuantGrid& grid);

}  // namespace tvr::model
