// The writer side of CTVRTvdFile: display settings, variables, channels and their sample data as blocks
// of the block container. It always writes the newest block id of each kind.
#include "formats/tvd_file.h"

#include "formats/channel_data_plan.h"
#include "formats/packed_encoder.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/display_settings.h"
#include "model/record.h"
#include "foundation/byte_buffer.h"
#include "foundation/font.h"
#include "foundation/pixmap.h"
#include "foundation/variable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// Returned by CheckWritten when the stream has recorded a write error, and by
// WriteDataBlockWithCodes when a block's length does not fit 32 bits.
constexpr std::int32_t kErrWrite = -1200;
// Returned by WriteChannelHeader for any X type other than kXT, kXY or kZ; in that case nothing of
// the header is written.
constexpr std::int32_t kErrUnknownXType = -1016;
// Returned by WriteChannels and WriteAllChannelData when the file was opened with kOpenRead.
constexpr std::int32_t kErrReadOnly = -1213;
// Returned by WriteVariableBlock for a type below VAR_BOOL or above VAR_TIME_PRECISE; in that case
// nothing is written.
constexpr std::int32_t kErrVariableType = -1226;

// Storage type codes of sample data. WriteValueBlock writes nothing for any other value, and
// SettlePlainStorageType replaces any other value with kStorageDouble.
constexpr std::int32_t kStorageFloat = 4;
constexpr std::int32_t kStorageDouble = 5;

// The longest text a one-byte length holds. kMaxTextEscaped is the longest that the escaped length
// (one byte, or 0xFF followed by 16 bits) can announce.
constexpr std::int32_t kMaxText8 = 255;
constexpr std::int32_t kMaxTextEscaped = 65535;

// Samples are converted and written in chunks of this many values, so a channel of any size needs only
// a small staging buffer.
constexpr std::uint32_t kChunk = 8192;

// Bounds a text to what its length field can announce; shorter texts keep their own length.
std::int32_t ClampedLength(const CTVRString& text, std::int32_t limit)
{
    return std::min(text.GetLength(), limit);
}

// The plain coding of a channel's samples: its own storage type when that is FLOAT or DOUBLE, else
// DOUBLE (which the channel then remembers).
std::int32_t SettlePlainStorageType(CTVRChannel& channel)
{
    // This changes the caller's channel, so a header written after it records DOUBLE. For example,
    // a storage type of 2 becomes 5, while 4 stays 4.
    if (channel.m_storageType != kStorageFloat && channel.m_storageType != kStorageDouble)
        channel.m_storageType = kStorageDouble;
    return channel.m_storageType;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Framing and small fields

void CTVRTvdFile::WriteBlockLength(std::uint32_t length)
{
    // Lengths below 0xFFFF take two bytes. 0xFFFF is the escape marker, so a length of exactly
    // 65535 must also be escaped. For example, 1000 is written as 2 bytes, while 65535 and 70000
    // are each written as FF FF followed by a 4-byte length.
    if (length < 0xFFFFu) {
        WriteUInt16(static_cast<std::uint16_t>(length));
    } else {
        WriteUInt16(0xFFFFu);
        WriteUInt32(length);
    }
}

void CTVRTvdFile::WriteChannelNumber(std::uint16_t number)
{
    // The same escape applies on one byte: 254 is written as one byte, while 255 becomes FF
    // followed by 16 bits (3 bytes). WriteTextEscaped reuses this encoding for its length prefix.
    if (number < 0xFFu) {
        WriteUInt8(static_cast<std::uint8_t>(number));
    } else {
        WriteUInt8(0xFFu);
        WriteUInt16(number);
    }
}

void CTVRTvdFile::WriteRgb(std::uint32_t value)
{
    // Writes the three low bytes, lowest first, and drops the top byte. For example, 0x00123456 is
    // written as 56 34 12.
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(value & 0xFF),
                                   static_cast<std::uint8_t>((value >> 8) & 0xFF),
                                   static_cast<std::uint8_t>((value >> 16) & 0xFF)};
    Write(bytes, 3);
}

std::uint32_t CTVRTvdFile::GetText8Size(const CTVRString& text)
{
    // Must agree with what WriteText8 emits, since block lengths are summed from it. For example,
    // "abc" gives 4, and a 300-character text gives 256 because it is cut to 255.
    return 1u + static_cast<std::uint32_t>(ClampedLength(text, kMaxText8));
}

std::uint32_t CTVRTvdFile::GetTextEscapedSize(const CTVRString& text)
{
    const auto n = static_cast<std::uint32_t>(ClampedLength(text, kMaxTextEscaped));
    // Mirrors the prefix that WriteChannelNumber chooses for the clamped length. For example, a
    // 254-character text costs 255 bytes, and a 255-character text costs 258.
    return (n < 0xFFu ? 1u : 3u) + n;
}

void CTVRTvdFile::WriteText8(const CTVRString& text)
{
    // A one-byte length cannot announce more: the rest of a longer text is dropped rather than letting
    // its bytes be read as the following fields.
    const std::int32_t n = ClampedLength(text, kMaxText8);
    WriteUInt8(static_cast<std::uint8_t>(n));
    if (n > 0) Write(text.GetString(), static_cast<std::uint32_t>(n));
}

void CTVRTvdFile::WriteTextEscaped(const CTVRString& text)
{
    const std::int32_t n = ClampedLength(text, kMaxTextEscaped);
    // The clamped length is at most 65535, so the cast to 16 bits never truncates it.
    WriteChannelNumber(static_cast<std::uint16_t>(n));
    if (n > 0) Write(text.GetString(), static_cast<std::uint32_t>(n));
}

// Returns 0 when no write has failed since the stream was opened, so every public writer can end
// with it.
std::int32_t CTVRTvdFile::CheckWritten()
{
    // A disk stream remembers every short write; the close (or the commit of an atomic write) also
    // reports what only the final flush finds.
    return HasWriteError() ? kErrWrite : 0;
}

// Forwards to the shared packer in tvr::formats, which lays out `count` codes of `w` bits into `m`
// bytes.
void CTVRTvdFile::PackValues(std::uint8_t* bytes, std::uint32_t m, std::uint32_t count, std::uint32_t w,
                             double offset, double factor, const double* values)
{
    tvr::formats::PackValues(bytes, m, count, w, offset, factor, values);
}

// ---------------------------------------------------------------------------------------------------
// Settings blocks

void CTVRTvdFile::WriteWindowBlock(const CTVRDisplaySettings& s)
{
    // The length counts only the payload after the length field. Six colours (24 bytes), five
    // int16 fields (10), nine flag and style bytes (9), three int16 indexes (6) and two more bytes
    // give 51, plus the name. Any field added here must also change that constant.
    WriteUInt8(kIdWindowV8);
    WriteBlockLength(51 + GetText8Size(s.Window.WindowXPlotName));
    WriteUInt32(s.BackgroundColor);
    WriteUInt32(s.PlotBackgroundColor);
    WriteUInt32(s.XTextColor);
    WriteUInt32(s.YTextColor);
    WriteUInt32(s.LegendTextColor);
    WriteUInt32(s.GridColor);
    WriteInt16(s.BorderWidth);
    WriteInt16(s.MainTickLength);
    WriteInt16(s.SubTickLength);
    WriteInt16(s.AutoTickDistX);
    WriteInt16(s.AutoTickDistY);
    WriteUInt8(static_cast<std::uint8_t>(s.LegendStyle));
    WriteUInt8(static_cast<std::uint8_t>(s.LegendAlign));
    WriteUInt8(s.LegendGroup ? 1 : 0);
    WriteUInt8(static_cast<std::uint8_t>(s.Window.WindowStyle));
    WriteUInt8(static_cast<std::uint8_t>(s.Window.WindowStructure));
    WriteUInt8(s.GridVisible ? 1 : 0);
    WriteUInt8(s.BColorGradient ? 1 : 0);
    WriteUInt8(s.CursorCross ? 1 : 0);
    WriteUInt8(s.CursorTextName ? 1 : 0);
    WriteInt16(s.Window.AxesFont);
    WriteInt16(s.Window.LegendFont);
    WriteInt16(s.Window.BackgroundBitmap);
    WriteUInt8(static_cast<std::uint8_t>(s.BitmapPosition));
    WriteUInt8(static_cast<std::uint8_t>(s.Window.WindowOrientation));
    WriteText8(s.Window.WindowXPlotName);
}

void CTVRTvdFile::WriteXAxisBlock(const CTVRDisplaySettings& s)
{
    const CTVRXAxisSettings& x = s.XAxis;
    WriteUInt8(kIdXAxisV4);
    // Payload: the unit text, then 1 + 4×8 + 4 + 2 + 1 = 40 fixed bytes.
    WriteBlockLength(40 + GetText8Size(x.Unit));
    WriteText8(x.Unit);
    WriteUInt8(static_cast<std::uint8_t>(x.Type));
    WriteDouble(x.MinValue);
    WriteDouble(x.MaxValue);
    WriteDouble(x.RangeValue);
    WriteDouble(x.TickWidth);
    WriteUInt8(x.TickAuto ? 1 : 0);
    WriteUInt8(x.TicksAtPoints ? 1 : 0);
    WriteUInt8(static_cast<std::uint8_t>(x.AxisAuto));
    WriteUInt8(static_cast<std::uint8_t>(x.UnitType));
    WriteInt16(x.Rotation);
    WriteUInt8(x.OnlyStandard ? 1 : 0);
}

void CTVRTvdFile::WriteFontRecord(const CTVRFont& font)
{
    // The font record is 28 fixed bytes plus the face name. WriteFontBlock adds its 2-byte index
    // to reach the 30 it announces.
    WriteText8(font.m_FaceName);
    WriteUInt8(font.m_CharSet);
    WriteUInt8(font.m_ClipPrecision);
    WriteInt32(font.m_Escapement);
    WriteInt32(font.m_Height);
    WriteUInt8(font.m_Italic);
    WriteInt32(font.m_Orientation);
    WriteUInt8(font.m_OutPrecision);
    WriteUInt8(font.m_PitchAndFamily);
    WriteUInt8(font.m_Quality);
    WriteUInt8(font.m_StrikeOut);
    WriteUInt8(font.m_Underline);
    WriteInt32(font.m_Weight);
    WriteInt32(font.m_Width);
}

void CTVRTvdFile::WriteFontBlock(const CTVRDisplaySettings& s, std::uint32_t index)
{
    // The index is stored as 16 bits; WriteSettingsBlocks caps the loop so it fits.
    const CTVRFont& font = s.Fonts[index];
    WriteUInt8(kIdFont);
    WriteBlockLength(30 + GetText8Size(font.m_FaceName));
    WriteUInt16(static_cast<std::uint16_t>(index));
    WriteFontRecord(font);
}

void CTVRTvdFile::WritePixmapRecord(const CTVRPixmap& pixmap)
{
    // Pixels are 32-bit values, of which only the three low bytes are stored, lowest first, as in
    // WriteRgb.
    const std::uint32_t width = pixmap.GetWidth();
    const std::uint32_t height = pixmap.GetHeight();
    const std::uint32_t* pixels = pixmap.GetPixels();
    const bool havePixels = pixels != nullptr;
    // A picture without pixels is stored as 0 x 0 so that its length and its pixel bytes agree.
    WriteUInt32(havePixels ? width : 0);
    WriteUInt32(havePixels ? height : 0);
    if (!havePixels) return;
    // Computed in 64 bits so that a large width × height does not wrap before the loop runs.
    const std::uint64_t n = std::uint64_t{width} * height;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(3 * kChunk);
    // Converts at most kChunk pixels per pass, so the staging vector never grows beyond 24 KiB
    // whatever the picture size.
    for (std::uint64_t i = 0; i < n;) {
        const std::uint64_t end = std::min<std::uint64_t>(n, i + kChunk);
        rgb.clear();
        for (; i < end; ++i) {
            const std::uint32_t p = pixels[i];
            rgb.push_back(static_cast<std::uint8_t>(p & 0xFF));
            rgb.push_back(static_cast<std::uint8_t>((p >> 8) & 0xFF));
            rgb.push_back(static_cast<std::uint8_t>((p >> 16) & 0xFF));
        }
        Write(rgb.data(), static_cast<std::uint32_t>(rgb.size()));
    }
}

void CTVRTvdFile::WriteBitmapBlock(const CTVRDisplaySettings& s, std::uint32_t index)
{
    const CTVRPixmap& pixmap = s.Bitmaps[index];
    // Uses the same "no pixels means 0 × 0" rule as WritePixmapRecord, so the announced length
    // matches the bytes written. For example, 100 × 50 pixels gives 10 + 15000 = 15010.
    const std::uint64_t pixels =
        pixmap.GetPixels() != nullptr ? std::uint64_t{pixmap.GetWidth()} * pixmap.GetHeight() : 0;
    WriteUInt8(kIdBitmap);
    // The 10 covers the 2-byte index plus the 4-byte width and 4-byte height.
    WriteBlockLength(static_cast<std::uint32_t>(10 + 3 * pixels));
    WriteUInt16(static_cast<std::uint16_t>(index));
    WritePixmapRecord(pixmap);
}

void CTVRTvdFile::WriteSubWindowBlock(const CTVRDisplaySettings& s, std::uint32_t index)
{
    WriteUInt8(kIdSubWindow);
    // Payload: a 2-byte index and one double.
    WriteBlockLength(10);
    WriteUInt16(static_cast<std::uint16_t>(index));
    WriteDouble(s.SubWindows[index].RelativeHeight);
}

void CTVRTvdFile::WriteYAxisBlock(const CTVRDisplaySettings& s, std::uint32_t index)
{
    const CTVRYAxisSettings& y = s.YAxes[index];
    WriteUInt8(kIdYAxisV7);
    // Fixed payload: index 2, pane 2, type 1, three doubles 24, three flag bytes 3, colour 4, two
    // flags 2, angle 8, one flag 1 and rotation 2, which gives 49, plus the unit.
    WriteBlockLength(49 + GetText8Size(y.Unit));
    WriteText8(y.Unit);
    WriteUInt16(static_cast<std::uint16_t>(index));
    WriteInt16(static_cast<std::int16_t>(y.SubIndex));
    WriteUInt8(static_cast<std::uint8_t>(y.Type));
    WriteDouble(y.MinValue);
    WriteDouble(y.MaxValue);
    WriteDouble(y.TickWidth);
    WriteUInt8(y.TickAuto ? 1 : 0);
    WriteUInt8(y.AxisAuto ? 1 : 0);
    WriteUInt8(static_cast<std::uint8_t>(y.UnitType));
    WriteUInt32(y.Color);
    WriteUInt8(y.Reversed ? 1 : 0);
    WriteUInt8(y.Hidden ? 1 : 0);
    WriteDouble(y.MeterAngle);
    WriteUInt8(y.ZeroCentered ? 1 : 0);
    WriteInt16(y.Rotation);
}

void CTVRTvdFile::WritePlotBlock(const CTVRDisplaySettings& s, std::uint32_t index)
{
    const CTVRPlotSettings& p = s.Plots[index];
    // The pane of the plot's axis; a plot on no axis (YIndex -1 or outside the table) has none.
    const CTVRYAxisSettings* axis = s.GetYAxisAt(p.YIndex);
    // 0xFFFF marks "no pane" in the 16-bit field.
    const std::uint16_t pane = axis != nullptr ? static_cast<std::uint16_t>(axis->SubIndex) : 0xFFFFu;
    WriteUInt8(kIdPlotV7);
    // 28 fixed bytes: index, pane and YIndex (6), three style bytes (3), colour (4), three flags
    // (3), template index (2), two flags (2), precision (2), second colour (4) and bar height (2).
    // Both texts are added on top.
    WriteBlockLength(28 + GetText8Size(p.Name) + GetText8Size(p.Group));
    WriteText8(p.Name);
    WriteText8(p.Group);
    WriteUInt16(static_cast<std::uint16_t>(index));
    WriteUInt16(pane);
    WriteInt16(p.YIndex);
    WriteUInt8(static_cast<std::uint8_t>(p.PlotStyle));
    WriteUInt8(static_cast<std::uint8_t>(p.Symbol));
    WriteUInt8(static_cast<std::uint8_t>(p.ValueList));
    WriteUInt32(p.Color);
    WriteUInt8(static_cast<std::uint8_t>(p.Visible));
    WriteUInt8(p.GapInterpol ? 1 : 0);
    WriteUInt8(p.ShowValue ? 1 : 0);
    WriteInt16(p.EventTemplateIndex);
    WriteUInt8(p.ShowInLegend ? 1 : 0);
    WriteUInt8(p.ShowAtCursor ? 1 : 0);
    WriteInt16(p.Precision);
    WriteUInt32(p.Color2);
    WriteInt16(p.BarHeight);
}

void CTVRTvdFile::WriteLimitBlock(const CTVRDisplaySettings& s, std::uint32_t plot, std::uint32_t limit)
{
    // Only the plot index is stored, not the limit's own index, so a limit belongs to the plot
    // named in its block; the order among a plot's limits is their order in the file.
    const CTVRLimitSettings& l = s.Plots[plot].Limits[limit];
    WriteUInt8(kIdLimit);
    // Payload: plot 2, line style 1, colour 4, value 8, which gives 15.
    WriteBlockLength(15);
    WriteUInt16(static_cast<std::uint16_t>(plot));
    WriteUInt8(static_cast<std::uint8_t>(l.LineStyle));
    WriteUInt32(l.Color);
    WriteDouble(l.Value);
}

void CTVRTvdFile::WriteMarkerBlock(const CTVRDisplaySettings& s, std::uint32_t plot, std::uint32_t marker)
{
    const CTVRMarkerSettings& m = s.Plots[plot].Markers[marker];
    WriteUInt8(kIdMarkerV3);
    // 27 fixed bytes follow the escaped text: plot 2, type 2, value 8, colour 4, frame 1,
    // background 4, rotation 2, at-point 1, font 2, pointer 1.
    WriteBlockLength(27 + GetTextEscapedSize(m.Text));
    WriteTextEscaped(m.Text);
    WriteUInt16(static_cast<std::uint16_t>(plot));
    WriteUInt16(static_cast<std::uint16_t>(m.Type));
    WriteDouble(m.Value);
    WriteUInt32(m.Color);
    WriteUInt8(m.Frame ? 1 : 0);
    WriteUInt32(m.BackgroundColor);
    WriteInt16(m.Rotation);
    WriteUInt8(m.AtPoint ? 1 : 0);
    WriteInt16(m.Font);
    WriteUInt8(m.Pointer ? 1 : 0);
}

void CTVRTvdFile::WriteEventTemplateBlock(const CTVRDisplaySettings& s, std::uint32_t index)
{
    const CTVRMarkerSettings& m = s.EventTemplates[index];
    WriteUInt8(kIdEventTemplate);
    // Payload: index 2, type 2, colour 4, two flags 2, background 4, rotation 2, font 2, which
    // gives 18.
    WriteBlockLength(18);
    WriteUInt16(static_cast<std::uint16_t>(index));
    WriteUInt16(static_cast<std::uint16_t>(m.Type));
    WriteUInt32(m.Color);
    WriteUInt8(m.Frame ? 1 : 0);
    WriteUInt8(m.Pointer ? 1 : 0);
    WriteUInt32(m.BackgroundColor);
    WriteInt16(m.Rotation);
    WriteInt16(m.Font);
}

std::int32_t CTVRTvdFile::WriteSettingsBlocks(const CTVRDisplaySettings& s, bool noMarkers)
{
    // Writes every block even if an earlier one failed. The single CheckWritten at the end reports
    // any failure, because the stream keeps its error flag.
    if (!IsOpen()) return kErrNotOpen;
    // Table indexes are 16-bit fields; the tables never hold more entries than fit them.
    auto count = [](std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, 65536)); };
    // Each plot's limits and markers are written right after that plot's block. The limit and
    // marker loops are not capped like the tables, since they store only the plot index.
    WriteWindowBlock(s);
    WriteXAxisBlock(s);
    for (std::uint32_t i = 0; i < count(s.Fonts.size()); ++i) WriteFontBlock(s, i);
    for (std::uint32_t i = 0; i < count(s.Bitmaps.size()); ++i) WriteBitmapBlock(s, i);
    for (std::uint32_t i = 0; i < count(s.SubWindows.size()); ++i) WriteSubWindowBlock(s, i);
    for (std::uint32_t i = 0; i < count(s.YAxes.size()); ++i) WriteYAxisBlock(s, i);
    for (std::uint32_t i = 0; i < count(s.Plots.size()); ++i) {
        WritePlotBlock(s, i);
        const CTVRPlotSettings& p = s.Plots[i];
        for (std::uint32_t j = 0; j < p.Limits.size(); ++j) WriteLimitBlock(s, i, j);
        if (!noMarkers)
            for (std::uint32_t j = 0; j < p.Markers.size(); ++j) WriteMarkerBlock(s, i, j);
    }
    for (std::uint32_t i = 0; i < count(s.EventTemplates.size()); ++i) WriteEventTemplateBlock(s, i);
    return CheckWritten();
}

std::int32_t CTVRTvdFile::WriteSettings(const CTVRDisplaySettings& settings)
{
    // Full settings, including every plot's markers.
    return WriteSettingsBlocks(settings, false);
}

std::int32_t CTVRTvdFile::WriteSettingsNoMarkers(const CTVRDisplaySettings& settings)
{
    // Same blocks without the marker blocks; event templates are still written.
    return WriteSettingsBlocks(settings, true);
}

// ---------------------------------------------------------------------------------------------------
// Variables

std::int32_t CTVRTvdFile::WriteVariableBlock(const CTVRVariable& variable)
{
    // Each call appends one block: checks come first, then the seek to the end, then the write.
    if (!IsOpen()) return kErrNotOpen;
    const std::int32_t type = variable.GetType();
    if (type < VAR_BOOL || type > VAR_TIME_PRECISE) return kErrVariableType;
    // Moves to the end of the stream (origin 2), so each variable block lands after what the file
    // already holds.
    Seek(0, 2);

    // Cut before scrambling: the scrambler works character by character from the front, so the cut
    // texts come back as the prefixes of the originals.
    CTVRVariable v(variable);
    if (v.GetName().GetLength() > kMaxText8) v.SetName(v.GetName().Left(kMaxText8));
    if (type == VAR_STRING && v.GetStringValue().GetLength() > kMaxTextEscaped)
        v.SetString(v.GetStringValue().Left(kMaxTextEscaped), v.IsHidden());
    if (v.IsHidden()) v.Scramble(2, false);

    // Taken after cutting and scrambling, so the length counted below is the length of the name
    // that is actually written.
    const CTVRString name = v.GetName();
    const auto nameLength = static_cast<std::uint32_t>(name.GetLength());
    std::uint8_t id = 0;
    std::uint32_t length = 0;
    // Every length is the hidden flag (1), the name's length byte (1) and the name, plus the
    // value. For example, INT32 gives name + 6, and a precise time gives name + 18 for two
    // doubles.
    switch (type) {
        case VAR_BOOL:
            id = kIdVarBool;
            length = nameLength + 3;
            break;
        case VAR_INT16:
            id = kIdVarInt16;
            length = nameLength + 4;
            break;
        case VAR_INT32:
            id = kIdVarInt32;
            length = nameLength + 6;
            break;
        case VAR_INT64:
            id = kIdVarInt64;
            length = nameLength + 10;
            break;
        case VAR_DOUBLE:
            id = kIdVarDouble;
            length = nameLength + 10;
            break;
        case VAR_STRING:
            id = kIdVarString;
            length = nameLength + 2 + GetTextEscapedSize(v.GetStringValue());
            break;
        case VAR_TIME:
            id = kIdVarTime;
            length = nameLength + 10;
            break;
        // Only VAR_TIME_PRECISE reaches here, because the range check above rejects every other
        // type outside the listed cases.
        default:
            id = kIdVarPreciseTime;
            length = nameLength + 18;
            break;
    }
    WriteUInt8(id);
    WriteBlockLength(length);
    WriteUInt8(v.IsHidden() ? 1 : 0);
    WriteText8(name);
    switch (type) {
        case VAR_BOOL:
            WriteUInt8(v.AsBool() ? 1 : 0);
            break;
        case VAR_INT16:
            WriteInt16(v.AsInt16());
            break;
        case VAR_INT32:
            WriteInt32(v.GetIntValue());
            break;
        case VAR_INT64:
            WriteInt64(v.GetInt64Value());
            break;
        case VAR_DOUBLE:
            WriteDouble(v.GetDoubleValue());
            break;
        case VAR_STRING:
            WriteTextEscaped(v.GetStringValue());
            break;
        case VAR_TIME:
            WriteDouble(v.AsDouble());
            break;
        default:
            // The precise time stores the same double as VAR_TIME, followed by its separate
            // fraction part.
            WriteDouble(v.AsDouble());
            WriteDouble(v.GetTimeValue().frac);
            break;
    }
    return CheckWritten();
}

std::int32_t CTVRTvdFile::WriteVariable(const CTVRVariable& variable) { return WriteVariableBlock(variable); }

std::int32_t CTVRTvdFile::WriteVariables(const CTVRVariables& variables)
{
    if (!IsOpen()) return kErrNotOpen;
    // Stops at the first variable that fails to write; blocks already written stay in the file.
    // Null entries are skipped.
    const std::int32_t n = variables.GetCount(true);
    for (std::int32_t i = 0; i < n; ++i) {
        const CTVRVariable* v = variables.GetAt(i);
        if (v == nullptr) continue;
        const std::int32_t r = WriteVariableBlock(*v);
        if (r != 0) return r;
    }
    return CheckWritten();
}

// ---------------------------------------------------------------------------------------------------
// Data blocks

std::int32_t CTVRTvdFile::WriteValueBlock(std::uint16_t number, std::int32_t type, double value, bool x)
{
    if (!IsOpen()) return kErrNotOpen;
    // A single value carries no block length, because its id fixes the size. Any type other than
    // FLOAT or DOUBLE writes nothing and just returns the stream's state.
    if (type == kStorageFloat) {
        WriteUInt8(x ? kIdFloatXValue : kIdFloatYValue);
        WriteChannelNumber(number);
        WriteFloat(static_cast<float>(value));
    } else if (type == kStorageDouble) {
        WriteUInt8(x ? kIdDoubleXValue : kIdDoubleYValue);
        WriteChannelNumber(number);
        WriteDouble(value);
    }
    return CheckWritten();
}

std::int32_t CTVRTvdFile::WriteXValue(std::uint16_t number, std::int32_t type, double value)
{
    return WriteValueBlock(number, type, value, true);
}

std::int32_t CTVRTvdFile::WriteYValue(std::uint16_t number, std::int32_t type, double value)
{
    return WriteValueBlock(number, type, value, false);
}

std::int32_t CTVRTvdFile::WriteInvalidRun(std::uint16_t number, std::uint32_t n)
{
    if (!IsOpen()) return kErrNotOpen;
    // In data blocks the channel number comes before the block length, unlike the settings blocks.
    // The payload is the 4-byte run length.
    WriteUInt8(kIdInvalidRun);
    WriteChannelNumber(number);
    WriteBlockLength(4);
    WriteUInt32(n);
    return CheckWritten();
}

namespace {

// Codes of `count` values (or of the differences of count + 1 values), packed and handed to the file
// in pieces, or the same codes packed ahead.
void WritePackedCodes(CTVRFile& file, const double* values, std::uint32_t count, bool differences,
                      std::uint32_t w, double offset, double factor, const std::vector<std::uint8_t>* codes)
{
    // Codes packed ahead are the same bytes; they are only taken when they are complete.
    if (codes != nullptr && codes->size() == tvr::formats::GetPackedByteCount(count, w)) {
        if (!codes->empty()) file.Write(codes->data(), static_cast<std::uint32_t>(codes->size()));
        return;
    }
    // The packer hands over its bytes piece by piece, so no buffer for the whole channel is
    // needed.
    tvr::formats::PackCodes(values, count, differences, w, offset, factor,
                            [&](const std::uint8_t* bytes, std::uint32_t n) { file.Write(bytes, n); });
}

// The integer codes of the BYTE, USHORT and ULONG blocks, little-endian, cut to the field's width.
template <typename T>
void WriteIntegerCodes(CTVRFile& file, const double* values, std::uint32_t count, double factor,
                       double offset)
{
    // The staging array holds one chunk of codes: 8 KiB for BYTE and 32 KiB for ULONG.
    std::array<std::uint8_t, kChunk * sizeof(T)> staging{};
    for (std::uint32_t i = 0; i < count;) {
        const std::uint32_t end = std::min(count, i + kChunk);
        std::size_t pos = 0;
        for (; i < end; ++i) {
            // Each code is rounded, then only its low sizeof(T) bytes are kept. For example, with
            // factor 0.5 and offset 10, the value 11.5 gives code 3, written as 03 for BYTE or 03
            // 00 for USHORT.
            const auto code = static_cast<std::uint32_t>(RoundToInt((values[i] - offset) / factor));
            for (std::size_t b = 0; b < sizeof(T); ++b)
                staging[pos++] = static_cast<std::uint8_t>(code >> (8 * b));
        }
        file.Write(staging.data(), static_cast<std::uint32_t>(pos));
    }
}

}  // namespace

std::int32_t CTVRTvdFile::WriteDataBlock(std::uint16_t number, std::int32_t type, const double* values,
                                         std::uint32_t count, bool x, double factor, double offset,
                                         std::int32_t levels, bool packed, bool differential,
                                         double startValue)
{
    // The same block, with all codes packed here rather than taken from a plan.
    return WriteDataBlockWithCodes(number, type, values, count, x, factor, offset, levels, packed,
                                   differential, startValue, nullptr);
}

std::int32_t CTVRTvdFile::WriteDataBlockWithCodes(std::uint16_t number, std::int32_t type,
                                                  const double* values, std::uint32_t count, bool x,
                                                  double factor, double offset, std::int32_t levels,
                                                  bool packed, bool differential, double startValue,
                                                  const std::vector<std::uint8_t>* codes)
{
    if (!IsOpen()) return kErrNotOpen;
    // Picks the coding in order: packed with levels ≥ 1 gives bits or differences; unpacked with
    // levels > 0 gives an integer width; otherwise the storage type decides.
    enum Coding { kFloat, kDouble, kByte, kUShort, kULong, kBits, kDiff };
    Coding coding = type == kStorageFloat ? kFloat : kDouble;
    std::uint32_t w = 0;
    if (packed) {
        // Y data of one level needs no bits: every value equals the offset. X data of one level keeps
        // one (zero) bit per code, because readers take an X block of bit width 0 as no X values at
        // all, which would lose the channel's X axis.
        if (levels >= 1) {
            coding = differential ? kDiff : kBits;
            w = tvr::formats::GetBlockBitWidth(levels, x, differential);
            // The codes divide by the factor; without codes it is stored as 0.
            factor = w == 0 ? 0.0 : tvr::formats::GetBlockFactor(factor);
        }
    } else if (levels > 0) {
        // For example, 256 levels fit BYTE, 300 need USHORT, and 70000 need ULONG.
        coding = levels <= 256 ? kByte : (levels <= 65536 ? kUShort : kULong);
    }
    // There is only a float id for Y data, so float X data is written as doubles.
    if (coding == kFloat && x) coding = kDouble;
    // A null array writes a block that holds no samples, rather than reading through the null
    // pointer.
    if (values == nullptr) count = 0;

    const bool bits = coding == kBits || coding == kDiff;
    const std::uint64_t m = bits ? tvr::formats::GetPackedByteCount(count, w) : 0;
    std::uint64_t length = 0;
    std::uint8_t id = 0;
    // Lengths follow the payload: integer blocks add factor and offset (16 bytes); bit blocks add
    // count 4, factor 8, offset 8 and width 1 (21); differential blocks add a start value on top
    // (29).
    switch (coding) {
        case kFloat:
            id = kIdFloatYData;
            length = 4ull * count;
            break;
        case kDouble:
            id = x ? kIdDoubleXData : kIdDoubleYData;
            length = 8ull * count;
            break;
        case kByte:
            id = x ? kIdByteXData : kIdByteYData;
            length = count + 16ull;
            break;
        case kUShort:
            id = x ? kIdUShortXData : kIdUShortYData;
            length = 2ull * count + 16;
            break;
        case kULong:
            id = x ? kIdULongXData : kIdULongYData;
            length = 4ull * count + 16;
            break;
        case kBits:
            id = x ? kIdBitXDataV2 : kIdBitYDataV2;
            length = 21 + m;
            break;
        case kDiff:
            id = x ? kIdDiffXData : kIdDiffYData;
            length = 29 + m;
            break;
    }
    // Channels hold fewer than 2^29 samples, so every length fits; anything else is not written.
    if (length > 0xFFFFFFFFull) return kErrWrite;

    // From here on the header is committed; every branch below writes exactly the payload counted
    // above.
    WriteUInt8(id);
    WriteChannelNumber(number);
    WriteBlockLength(static_cast<std::uint32_t>(length));
    switch (coding) {
        case kFloat: {
            std::array<float, kChunk> staging{};
            // Converts to float one chunk at a time, so at most kChunk floats are staged.
            for (std::uint32_t i = 0; i < count;) {
                const std::uint32_t n = std::min(kChunk, count - i);
                for (std::uint32_t j = 0; j < n; ++j) staging[j] = static_cast<float>(values[i + j]);
                WriteFloats(staging.data(), n);
                i += n;
            }
            break;
        }
        case kDouble:
            WriteDoubles(values, count);
            break;
        case kByte:
        case kUShort:
        case kULong:
            WriteDouble(factor);
            WriteDouble(offset);
            if (coding == kByte) WriteIntegerCodes<std::uint8_t>(*this, values, count, factor, offset);
            if (coding == kUShort) WriteIntegerCodes<std::uint16_t>(*this, values, count, factor, offset);
            if (coding == kULong) WriteIntegerCodes<std::uint32_t>(*this, values, count, factor, offset);
            break;
        case kBits:
        case kDiff:
            WriteUInt32(count);
            WriteDouble(factor);
            WriteDouble(offset);
            if (coding == kDiff) WriteDouble(startValue);
            WriteUInt8(static_cast<std::uint8_t>(w));
            // A width of 0 writes no code bytes; the block is then just count, factor, offset and
            // width.
            if (w > 0) WritePackedCodes(*this, values, count, false, w, offset, factor, codes);
            break;
    }
    return CheckWritten();
}

namespace {

// A differential block straight from the samples: the codes of y[i+1] - y[i] without a copy of the
// differences.
std::int32_t WriteDifferentialFromSamples(CTVRTvdFile& file, std::uint16_t number, bool x, const double* v,
                                          std::uint32_t n, const TVRQuantGrid& grid,
                                          const std::vector<std::uint8_t>* codes)
{
    // n samples give n − 1 differences, with v[0] stored as the start value. Callers always pass n
    // ≥ 1: WriteYData rejects empty ranges and WriteXData rejects empty channels.
    const std::uint32_t count = n - 1;
    const std::uint32_t w = tvr::formats::GetBlockBitWidth(grid.levels, x, true);
    const double factor = tvr::formats::GetBlockFactor(grid.step);
    const std::uint64_t m = tvr::formats::GetPackedByteCount(count, w);
    file.WriteUInt8(x ? CTVRTvdFile::kIdDiffXData : CTVRTvdFile::kIdDiffYData);
    file.WriteChannelNumber(number);
    // Payload: count 4, factor 8, offset 8, start value 8 and width 1, which gives 29, plus the
    // packed differences.
    file.WriteBlockLength(static_cast<std::uint32_t>(29 + m));
    file.WriteUInt32(count);
    file.WriteDouble(factor);
    file.WriteDouble(grid.minimum);
    file.WriteDouble(v[0]);
    file.WriteUInt8(static_cast<std::uint8_t>(w));
    WritePackedCodes(file, v, count, true, w, grid.minimum, factor, codes);
    return file.CheckWritten();
}

}  // namespace

std::int32_t CTVRTvdFile::WriteYData(CTVRChannel& channel, std::uint16_t number, std::uint32_t first,
                                     std::uint32_t end)
{
    if (!IsOpen()) return kErrNotOpen;
    // Clamps the range to the channel. An empty range writes nothing and returns 0.
    end = std::min(end, channel.GetCount());
    if (first >= end) return 0;
    return WriteYData(channel, number, first, end,
                      tvr::formats::PlanYCoding(channel.GetYData(), channel.GetCount(), first, end));
}

std::int32_t CTVRTvdFile::WriteYData(CTVRChannel& channel, std::uint16_t number, std::uint32_t first,
                                     std::uint32_t end, const tvr::formats::TVRYCodingPlan& plan)
{
    // The plan must have been made for this same range, since its segment starts and packed codes
    // refer to it.
    if (!IsOpen()) return kErrNotOpen;
    end = std::min(end, channel.GetCount());
    if (first >= end) return 0;
    const double* y = channel.GetYData();
    const std::uint32_t n = end - first;
    // Codes packed ahead, block by block (none: they are packed here).
    auto codes = [&](std::size_t block) { return block < plan.codes.size() ? &plan.codes[block] : nullptr; };
    switch (plan.kind) {
        case tvr::formats::TVRYCodingPlan::kPlain:
            // The plain coding may change the channel's storage type to DOUBLE before the block is
            // written.
            return WriteDataBlock(number, SettlePlainStorageType(channel), y + first, n, false, 1.0, 0.0, 0,
                                  false, false, 0.0);
        case tvr::formats::TVRYCodingPlan::kLevel:
            return WriteDataBlockWithCodes(number, channel.m_storageType, y + first, n, false, plan.grid.step,
                                           plan.grid.minimum, plan.grid.levels, true, false, 0.0, codes(0));
        case tvr::formats::TVRYCodingPlan::kDifferential:
            return WriteDifferentialFromSamples(*this, number, false, y + first, n, plan.grid, codes(0));
        case tvr::formats::TVRYCodingPlan::kSegments:
            // segmentStarts holds one more entry than segmentGrids (the end of the last segment),
            // and its values index the whole Y array. For example, starts {100, 400, 900} give two
            // blocks, covering samples 100–399 and 400–899.
            for (std::size_t s = 0; s < plan.segmentGrids.size(); ++s) {
                const std::uint32_t a = plan.segmentStarts[s];
                const std::uint32_t b = plan.segmentStarts[s + 1];
                const TVRQuantGrid& g = plan.segmentGrids[s];
                const std::int32_t r =
                    WriteDataBlockWithCodes(number, channel.m_storageType, y + a, b - a, false, g.step,
                                            g.minimum, g.levels, true, false, 0.0, codes(s));
                // Stops at the first failing segment; the segments before it stay written.
                if (r != 0) return r;
            }
            return 0;
    }
    return 0;
}

namespace {

// Samples first .. end - 1 of a coded channel as USHORT blocks, one for each run of one factor and
// offset: the codes go back to the file exactly as they were read.
std::int32_t WriteCodedRange(CTVRTvdFile& file, const CTVRChannel& channel, std::uint16_t number,
                             std::uint32_t first, std::uint32_t end)
{
    // Run k covers samples from its own first index up to the next run's first index, or up to the
    // channel's end for the last run.
    const std::uint16_t* codes = channel.GetCodes();
    const std::vector<CTVRChannel::CodedRun> runs = channel.GetCodedRuns();
    for (std::size_t k = 0; k < runs.size() && first < end; ++k) {
        // For example, with runs starting at 0 and 100 in a channel of 250 samples, the range
        // 50..180 gives a block for 50..99 with run 0's factor and offset, and one for 100..179
        // with run 1's.
        const std::uint32_t runEnd = k + 1 < runs.size() ? runs[k + 1].first : channel.GetCount();
        if (runEnd <= first) continue;
        const std::uint32_t stop = std::min(end, runEnd);
        const std::uint32_t n = stop - first;
        file.WriteUInt8(CTVRTvdFile::kIdUShortYData);
        file.WriteChannelNumber(number);
        // Payload: factor and offset (16 bytes) plus two bytes per code.
        file.WriteBlockLength(2 * n + 16);
        file.WriteDouble(runs[k].factor);
        file.WriteDouble(runs[k].offset);
        // On a little-endian host the 16-bit codes are already in file order and are written as
        // raw bytes. Other hosts write them one by one.
        if constexpr (std::endian::native == std::endian::little) {
            // In pieces: a paged or viewed array is read from the disk as it is written.
            constexpr std::uint32_t kPiece = 1u << 20;
            // Each piece is at most 2^20 codes, which is 2 MiB.
            for (std::uint32_t i = first; i < stop; i += kPiece)
                file.Write(codes + i, 2 * std::min(kPiece, stop - i));
        } else {
            for (std::uint32_t i = first; i < stop; ++i) file.WriteUInt16(codes[i]);
        }
        const std::int32_t r = file.CheckWritten();
        if (r != 0) return r;
        // The next run continues where this block stopped, so the blocks cover the range without
        // overlap.
        first = stop;
    }
    return 0;
}

}  // namespace

std::int32_t CTVRTvdFile::WriteYDataWithGaps(CTVRChannel& channel, std::uint16_t number)
{
    // No X data and no plan: Y samples only, with invalid runs written as their own blocks.
    return WriteChannelSamples(channel, number, false, nullptr);
}

std::int32_t CTVRTvdFile::WriteChannelSamples(CTVRChannel& channel, std::uint16_t number, bool withX,
                                              const tvr::formats::TVRChannelDataPlan* plan)
{
    if (!IsOpen()) return kErrNotOpen;
    // The X data comes first, so a reader has the X values before the channel's Y blocks.
    if (withX) {
        const std::int32_t r =
            plan != nullptr ? WriteXData(channel, number, plan->x) : WriteXData(channel, number);
        if (r != 0) return r;
    }
    tvr::formats::TVRSampleRuns runs(channel);
    // A coded channel without X data writes its stored codes unchanged, run by run, instead of
    // re-coding the values.
    if (channel.IsCoded() && !withX) {
        std::uint32_t first = 0;
        std::uint32_t end = 0;
        bool invalid = false;
        while (runs.Next(first, end, invalid)) {
            const std::int32_t r = invalid ? WriteInvalidRun(number, end - first)
                                           : WriteCodedRange(*this, channel, number, first, end);
            if (r != 0) return r;
        }
        return 0;
    }
    std::size_t planned = 0;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    bool invalid = false;
    while (runs.Next(first, end, invalid)) {
        std::int32_t r = 0;
        if (invalid)
            r = WriteInvalidRun(number, end - first);
        else if (plan != nullptr && end - first >= tvr::formats::kPlanAheadRun && planned < plan->runs.size())
            r = WriteYData(channel, number, first, end, plan->runs[planned++].plan);
        else
            r = WriteYData(channel, number, first, end);
        if (r != 0) return r;
    }
    return 0;
}

std::int32_t CTVRTvdFile::WriteXData(CTVRChannel& channel, std::uint16_t xSet)
{
    if (!IsOpen()) return kErrNotOpen;
    // The X data always covers the whole channel; only Y data is written in ranges.
    return WriteXData(channel, xSet, tvr::formats::PlanXCoding(channel.GetXData(), channel.GetCount()));
}

std::int32_t CTVRTvdFile::WriteXData(CTVRChannel& channel, std::uint16_t xSet,
                                     const tvr::formats::TVRYCodingPlan& plan)
{
    if (!IsOpen()) return kErrNotOpen;
    const std::uint32_t n = channel.GetCount();
    const double* x = channel.GetXData();
    // A channel without samples or without an X array writes no X block, and this counts as
    // success.
    if (n == 0 || x == nullptr) return 0;
    // Only the first entry is used, because X data is written as a single block.
    const std::vector<std::uint8_t>* codes = plan.codes.empty() ? nullptr : &plan.codes[0];
    switch (plan.kind) {
        case tvr::formats::TVRYCodingPlan::kLevel:
            return WriteDataBlockWithCodes(xSet, kStorageDouble, x, n, true, plan.grid.step,
                                           plan.grid.minimum, plan.grid.levels, true, false, 0.0, codes);
        case tvr::formats::TVRYCodingPlan::kDifferential:
            return WriteDifferentialFromSamples(*this, xSet, true, x, n, plan.grid, codes);
        default:
            // The settled type is not used here, since X is always written as DOUBLE. The call
            // only updates the channel's storage type, as the Y path does.
            SettlePlainStorageType(channel);
            return WriteDataBlock(xSet, kStorageDouble, x, n, true, 1.0, 0.0, 0, false, false, 0.0);
    }
}

// ---------------------------------------------------------------------------------------------------
// Channels

std::int32_t CTVRTvdFile::WriteChannelHeader(CTVRChannel& channel, std::uint16_t number,
                                             std::uint16_t xReference)
{
    if (!IsOpen()) return kErrNotOpen;
    // Records the file's name in the channel as a side effect, before the type check, so this
    // happens even when the header is then refused.
    channel.m_sourceFile = GetFileName();
    const std::int32_t xType = channel.GetXType();
    if (xType != CTVRChannel::kXT && xType != CTVRChannel::kXY && xType != CTVRChannel::kZ)
        return kErrUnknownXType;

    const CTVRString texts[6] = {channel.m_name,  channel.m_group, channel.m_infoText,
                                 channel.m_xUnit, channel.m_unit,  channel.m_linkPattern};
    // Fixed payload for XY: number 2, X reference 2, six text length bytes 6, colour 4, three
    // type/flag bytes 3, start time 8, which gives 25. XT adds delta and x0 (16) for 41. Z adds
    // another 22 (row unit length byte, columns, row step, row start and flag) for 63. Each text's
    // characters are added on top.
    std::uint32_t length = xType == CTVRChannel::kXT ? 41 : (xType == CTVRChannel::kXY ? 25 : 63);
    for (const CTVRString& t : texts) length += GetText8Size(t) - 1;
    if (xType == CTVRChannel::kZ) length += GetText8Size(channel.m_rowUnit) - 1;

    WriteUInt8(kIdChannelHeaderV4);
    WriteBlockLength(length);
    WriteUInt16(number);
    WriteUInt16(xReference);
    for (const CTVRString& t : texts) WriteText8(t);
    WriteInt32(channel.m_colour);
    WriteUInt8(static_cast<std::uint8_t>(xType));
    // Only the low byte of the storage type is stored.
    WriteUInt8(static_cast<std::uint8_t>(channel.m_storageType & 0xFF));
    WriteUInt8(channel.m_linkFlag != 0 ? 1 : 0);
    const CTVRTime start = channel.GetStartTime();
    // Converts frac into a fraction of a day. For example, days 45000 with frac 43200 gives
    // 45000.5.
    WriteDouble(start.days + start.frac / 86400.0);
    if (xType != CTVRChannel::kXY) {
        WriteDouble(channel.GetXDelta());
        WriteDouble(channel.m_x0);
    }
    if (xType == CTVRChannel::kZ) {
        WriteText8(channel.m_rowUnit);
        WriteUInt32(channel.GetMatrixColumns());
        WriteDouble(channel.m_rowStep);
        WriteDouble(channel.m_rowStart);
        WriteUInt8(channel.m_colourMatrix != 0 ? 1 : 0);
    }

    // Entry 0 is the table's unused slot and is never stored. Short runs of empty entries are written
    // as empty blocks, as every table has always been written; a longer run (only a damaged or crafted
    // recording has one) is left out, since a reader treats a missing entry as empty, and one empty
    // block for the last entry keeps the table's size.
    const std::uint32_t textCount = channel.GetValueTextCount();
    const auto writeEntry = [&](std::uint32_t index, const CTVRString& text) {
        WriteUInt8(kIdValueText);
        // Payload: the channel number 2, the entry index 4 and the text.
        WriteBlockLength(6 + GetText8Size(text));
        WriteUInt16(number);
        WriteUInt32(index);
        WriteText8(text);
    };
    const auto writeEmptyRun = [&](std::uint32_t first, std::uint32_t end) {
        if (end - first > kMaxWrittenEmptyTextRun) return;
        for (std::uint32_t i = first; i < end; ++i) writeEntry(i, CTVRString());
    };
    // For example, with textCount 10 and stored texts at 3 and 5, the entries written are empty 1
    // and 2, text 3, empty 4, text 5, empty 6 to 8, then an empty 9 to mark the end. This assumes
    // kMaxWrittenEmptyTextRun is at least 3.
    std::uint32_t next = 1;
    for (const auto& [index, text] : channel.GetStoredValueTexts()) {
        // Skips index 0, repeated or out-of-order indexes (at or below the last one written), and
        // indexes past the table.
        if (index < next || index >= textCount) continue;
        writeEmptyRun(next, index);
        writeEntry(index, text);
        next = index + 1;
    }
    if (next < textCount) {
        writeEmptyRun(next, textCount - 1);
        writeEntry(textCount - 1, CTVRString());
    }
    return CheckWritten();
}

std::int32_t CTVRTvdFile::WriteChannels(CTVRChannelList& list, bool shareX)
{
    if (!IsOpen()) return kErrNotOpen;
    // Both checks come before anything is planned or written.
    if (GetOpenMode() == kOpenRead) return kErrReadOnly;
    const std::uint32_t n = list.GetCount();
    // X references first: they say which channels carry X data, which the plans must know.
    std::vector<std::uint16_t> xReference(n, 0);
    std::vector<tvr::formats::TVRChannelDataPlanner::Job> jobs(n);
    std::int64_t owner = -1;
    for (std::uint32_t i = 0; i < n; ++i) {
        CTVRChannel* channel = list.GetAt(i);
        if (channel == nullptr) continue;
        const auto number = static_cast<std::uint16_t>(i);
        std::uint16_t reference = number;
        const std::int32_t xType = channel->GetXType();
        // With shareX, an XY or Z channel whose X axis equals the previous channel's refers to the
        // first channel of that chain. For example, XT, XY, XY (same axis), XY (other axis) gives
        // references 0, 1, 1, 3.
        if (shareX && (xType == CTVRChannel::kXY || xType == CTVRChannel::kZ)) {
            const CTVRChannel* previous = i > 0 ? list.GetAt(i - 1) : nullptr;
            if (owner >= 0 && previous != nullptr && channel->HasSameXAxis(*previous, 0.0))
                reference = static_cast<std::uint16_t>(owner);
            else
                owner = i;
        }
        xReference[i] = reference;
        // Only an XY channel that owns its X axis writes X data. Channels that refer to another
        // channel, and Z channels, write Y data only.
        jobs[i] = {channel, xType == CTVRChannel::kXY && reference == number};
    }
    // The planner receives every job before the first header is written, so planning can proceed
    // while headers and earlier channels are being written.
    tvr::formats::TVRChannelDataPlanner planner(jobs);
    // Every header is written before any sample block. A failing header stops the process before
    // any data is written.
    for (std::uint32_t i = 0; i < n; ++i) {
        CTVRChannel* channel = list.GetAt(i);
        if (channel == nullptr) continue;
        const std::int32_t r = WriteChannelHeader(*channel, static_cast<std::uint16_t>(i), xReference[i]);
        if (r != 0) return r;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (jobs[i].channel == nullptr) continue;
        const std::int32_t r = WriteChannelSamples(*list.GetAt(i), static_cast<std::uint16_t>(i),
                                                   jobs[i].withX, planner.Wait(i));
        if (r != 0) return r;
        planner.Release(i);
    }
    return CheckWritten();
}

std::int32_t CTVRTvdFile::WriteChannel(CTVRChannel& channel, std::uint16_t number)
{
    if (!IsOpen()) return kErrNotOpen;
    // A lone channel is its own X reference, so an XY channel always carries its X data.
    const std::int32_t r = WriteChannelHeader(channel, number, number);
    if (r != 0) return r;
    return WriteChannelSamples(channel, number, channel.GetXType() == CTVRChannel::kXY, nullptr);
}

namespace {

// A channel of one sample is written as value blocks; an empty one not at all.
bool IsWrittenAsValues(const CTVRChannel& channel) { return channel.GetCount() < 2; }

}  // namespace

std::int32_t CTVRTvdFile::WriteChannelData(CTVRChannel& channel, std::uint16_t number)
{
    if (!IsOpen()) return kErrNotOpen;
    if (IsWrittenAsValues(channel)) {
        // An empty channel writes nothing at all: no value blocks and no invalid run.
        if (channel.GetCount() == 0) return 0;
        // An X value is written only for an XY channel that has an X array, and always before its
        // Y value.
        if (channel.GetXType() == CTVRChannel::kXY && channel.GetXData() != nullptr) {
            const std::int32_t r = WriteXValue(number, channel.m_storageType, channel.GetXData()[0]);
            if (r != 0) return r;
        }
        return WriteYValue(number, channel.m_storageType, channel.StoredValueAt(0));
    }
    // Two or more samples go through the full sample path, with the coding planned here.
    return WriteChannelSamples(channel, number, channel.GetXType() == CTVRChannel::kXY, nullptr);
}

std::int32_t CTVRTvdFile::WriteAllChannelData(CTVRChannelList& list)
{
    if (!IsOpen()) return kErrNotOpen;
    if (GetOpenMode() == kOpenRead) return kErrReadOnly;
    // Writes sample blocks only, with no headers; the headers must already be in the file for
    // these channel numbers.
    const std::uint32_t n = list.GetCount();
    std::vector<tvr::formats::TVRChannelDataPlanner::Job> jobs(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const CTVRChannel* channel = list.GetAt(i);
        // Coded channels are written as their codes: nothing to plan.
        if (channel != nullptr && !IsWrittenAsValues(*channel) && !channel->IsCoded())
            jobs[i] = {channel, channel->GetXType() == CTVRChannel::kXY};
    }
    tvr::formats::TVRChannelDataPlanner planner(jobs);
    for (std::uint32_t i = 0; i < n; ++i) {
        CTVRChannel* channel = list.GetAt(i);
        if (channel == nullptr) continue;
        const auto number = static_cast<std::uint16_t>(i);
        // Channels without a job still reach Release(i), just like planned ones.
        const std::int32_t r = jobs[i].channel != nullptr
                                   ? WriteChannelSamples(*channel, number, jobs[i].withX, planner.Wait(i))
                                   : WriteChannelData(*channel, number);
        if (r != 0) return r;
        planner.Release(i);
    }
    // Returns 0 without a final check, because every channel's write already ended with
    // CheckWritten.
    return 0;
}

std::int32_t CTVRTvdFile::WriteXValues(const CTVRChannel& channel, std::uint16_t number)
{
    if (!IsOpen()) return kErrNotOpen;
    // One float X value block per sample, whatever the channel's storage type or X type. There is
    // no block length, since the id fixes the size.
    for (std::uint32_t i = 0; i < channel.GetCount(); ++i) {
        WriteUInt8(kIdFloatXValue);
        WriteChannelNumber(number);
        WriteFloat(static_cast<float>(channel.GetXAt(i)));
    }
    return CheckWritten();
}

std::int32_t CTVRTvdFile::WriteYValues(const CTVRChannel& channel, std::uint16_t number)
{
    if (!IsOpen()) return kErrNotOpen;
    // Reads the raw Y array and narrows each sample to float.
    const double* y = channel.GetYData();
    for (std::uint32_t i = 0; i < channel.GetCount(); ++i) {
        WriteUInt8(kIdFloatYValue);
        WriteChannelNumber(number);
        WriteFloat(static_cast<float>(y[i]));
    }
    return CheckWritten();
}

// ---------------------------------------------------------------------------------------------------
// Records and memory images

std::int32_t CTVRTvdFile::WriteRecord(CTVRRecord& record, bool shareX)
{
    if (!IsOpen()) return kErrNotOpen;
    // A settings failure does not stop the record. Since the stream keeps its error flag, the
    // final CheckWritten still reports it.
    if (const CTVRDisplaySettings* settings = record.GetDisplaySettingsPtr()) WriteSettings(*settings);
    // Order: settings, then variables, then channels (all headers followed by all samples).
    std::int32_t r = WriteVariables(record.GetVariables());
    if (r != 0) return r;
    r = WriteChannels(record.GetChannels(), shareX);
    if (r != 0) return r;
    return CheckWritten();
}

namespace {

// Memory image writes: a fresh image with the magic, or (append) the caller's image when it holds one,
// so an image always starts with the magic.
template <typename Body>
std::int32_t WriteToBuffer(CTVRTvdFile& file, CTVRByteBuffer& buffer, bool append, Body body)
{
    // Always starts a new in-memory file.
    std::int32_t r = file.CreateInMemory();
    if (r != 0) return r;
    // With append and a non-empty buffer, the caller's image is loaded so the new blocks follow
    // what it holds. Otherwise the buffer is replaced.
    if (append && buffer.GetSize() > 0) file.SetBuffer(buffer);
    r = body();
    // The buffer is filled only on success; on failure it keeps its previous contents.
    if (r == 0) file.GetBuffer(buffer);
    // Closed in every case, so the writer can be reused for the next image.
    file.Close();
    return r;
}

}  // namespace

std::int32_t CTVRTvdFile::WriteChannelToBuffer(CTVRChannel& channel, std::uint16_t number,
                                               CTVRByteBuffer& buffer, bool append)
{
    // Header with its own X reference, then samples, in one memory image.
    return WriteToBuffer(*this, buffer, append, [&] { return WriteChannel(channel, number); });
}

std::int32_t CTVRTvdFile::WriteVariablesToBuffer(const CTVRVariables& variables, CTVRByteBuffer& buffer,
                                                 bool append)
{
    // Each variable goes through WriteVariableBlock, which seeks to the image's end before
    // writing.
    return WriteToBuffer(*this, buffer, append, [&] { return WriteVariables(variables); });
}

std::int32_t CTVRTvdFile::WriteVariableToBuffer(const CTVRVariable& variable, CTVRByteBuffer& buffer,
                                                bool append)
{
    // A single variable block, appended at the end of the memory image.
    return WriteToBuffer(*this, buffer, append, [&] { return WriteVariable(variable); });
}
