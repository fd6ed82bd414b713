// The blocks of small recordings that the program's tests open: channel headers, data and the window
// settings, written out field by field like tests/block_builder.h, never by the program's own writer.
#pragma once

#include "foundation/string.h"
#include "foundation/variable.h"
#include "tests/block_builder.h"

#include <cstdint>
#include <initializer_list>

namespace tvr::test {

// A version-4 XT channel header (id 106): no link, the storage type as given, start day 45000.5
// (15.03.2023 12:00:00), x0 0.
inline Bytes ChannelHeader(std::uint16_t number, const char* name, const char* group, const char* unit,
                           double dx, std::uint8_t storage = 4)
{
    Bytes p;
    p.U16(number).U16(0).Str8(name).Str8(group).Str8("").Str8("s").Str8(unit).Str8("");
    p.U32(0).U8(0).U8(storage).U8(0).F64(45000.5).F64(dx).F64(0.0);
    return Bytes().Block(106, p);
}

// A DOUBLE Y data block (id 34).
inline Bytes Doubles(std::uint16_t channel, std::initializer_list<double> values)
{
    Bytes p;
    for (double v : values) p.F64(v);
    return Bytes().DataBlock(34, channel, p);
}

// A window settings block (id 105, version 8); its background colour can mark the file it came from.
inline Bytes WindowBlock(std::uint32_t background)
{
    Bytes p;
    p.U32(background).U32(2).U32(3).U32(4).U32(5).U32(6).U16(7).U16(8).U16(3).U16(91).U16(26);
    p.U8(2).U8(6).U8(1).U8(3).U8(2).U8(0).U8(1).U8(1).U8(0).U16(4).U16(5).U16(1).U8(7).U8(1).Str8("Time");
    return Bytes().Block(105, p);
}

// How a window block stands the chart, and what it shows.
inline constexpr std::uint8_t kLying = 0;
inline constexpr std::uint8_t kUpright = 1;
inline constexpr std::uint8_t kCurvesKind = 0;
inline constexpr std::uint8_t kBarsKind = 2;

// A window settings block (id 105, version 8) of plain colours (white panes on a light grey band) that
// shows `kind` and stands the chart as `orientation` says.
inline Bytes PlainWindowBlock(std::uint8_t orientation, std::uint8_t kind = kCurvesKind)
{
    Bytes p;
    p.U32(0xFFFFFF).U32(0xF0F0F0).U32(0).U32(0).U32(0).U32(0xC0C0C0).U16(4).U16(6).U16(3).U16(60).U16(30);
    p.U8(0).U8(0).U8(0).U8(kind).U8(0).U8(1).U8(0).U8(1).U8(0).U16(0xFFFF).U16(0xFFFF).U16(0xFFFF);
    p.U8(0).U8(orientation).Str8("");
    return Bytes().Block(105, p);
}

// A hidden text variable (block 50) stored scrambled, as the lock password is.
inline Bytes HiddenText(const char* name, const char* value)
{
    CTVRVariable v(CTVRString(name), CTVRString(value), true);
    v.Scramble(2, false);
    return Bytes().Block(50, Bytes()
                                 .U8(1)
                                 .Str8(v.GetName().View())
                                 .U8(static_cast<std::uint32_t>(v.GetStringValue().GetLength()))
                                 .Raw(v.GetStringValue().View()));
}

// Channel 0 "Temp" in C with the samples 1, 2 and 3 one second apart: its header and its data.
inline Bytes TempChannelBlocks()
{
    return Bytes().Raw(ChannelHeader(0, "Temp", "", "C", 1.0)).Raw(Doubles(0, {1.0, 2.0, 3.0}));
}

// A recording of that one channel and nothing else.
inline Bytes TempRecording() { return Bytes::File().Raw(TempChannelBlocks()); }

}  // namespace tvr::test
