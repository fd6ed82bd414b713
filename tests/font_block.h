// A display-settings font record (block 61) as a writer of recordings stores it: entry `index` of the font
// table, Arial, 12 pixels high, weight 400. Built by hand, like every reader fixture.
#pragma once

#include "tests/block_builder.h"

#include <cstdint>

namespace tvr::test {

inline Bytes FontBlock(std::uint16_t index)
{
    return Bytes().Block(61, Bytes()
                                 .U16(index)
                                 .Str8("Arial")
                                 .U8(0)
                                 .U8(0)
                                 .I32(0)
                                 .I32(-12)
                                 .U8(0)
                                 .I32(0)
                                 .U8(3)
                                 .U8(0x22)
                                 .U8(1)
                                 .U8(0)
                                 .U8(0)
                                 .I32(400)
                                 .I32(0));
}

}  // namespace tvr::test
