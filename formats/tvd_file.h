// CTVRTvdFile: the block container, the one file format of recordings (.kmd, .tvd, .qyr), of the
// display-settings files (settings.kmd, *.acc) and of channel-selection files (.kms).
//
// A file is the 10-byte magic "TOVRIN-TVD" followed by a flat sequence of blocks. A block starts with
// its id byte; what follows depends on the id's framing:
//   length block  length, then `length` payload bytes (every id not listed below)
//   data block    channel number, length, payload (13, 14, 17, 18, 21, 22, 25, 26, 29, 30, 33 .. 39)
//   value block   channel number, then a 1, 2, 4 or 8 byte value, no length (11, 12, 15, 16, 19, 20, 23,
//                 24, 27, 28, 31, 32)
//   section mark  one tag byte (100 section start, 101 section end)
// Lengths are uint16 with the escape 0xFFFF announcing a uint32; channel numbers are a byte with the
// escape 0xFF announcing a uint16. Everything is little-endian.
//
// Each kind of content is read by its own pass that walks the whole file from offset 10 and steps over
// the ids it does not take. A pass clears the caller's optional unrecognised-block flag and raises it
// when it stepped over an id it does not know at all.
//
// Reading is defensive: a block reader only sees the payload its block states (a block shorter than its
// layout is dropped whole, a longer one is left at its stated end), so one odd block never puts the
// walk out of step, and the end of the data inside a block ends the walk like the end of the file.
//
// Result codes: -1201 open/create failed; -1204 not open; -1205 end of data; -1209 not a block
// container (bad magic; the stream is closed); -1210 no display-settings block; -1218 no channel, or
// an empty memory buffer at CheckMagic; -1228, -1234, -1235 page errors; -1236 a section end met by the
// settings pass outside a section; -1300 an X data block packed with bit width 0.
#pragma once

#include "foundation/file.h"
#include "foundation/string.h"
#include "platform/sample_storage.h"
#include "platform/types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CTVRByteBuffer;
class CTVRChannel;
class CTVRChannelList;
class CTVRDisplaySettings;
class CTVRFont;
class CTVRLoadBudget;
class CTVRPixmap;
class CTVRProcessElement;
class CTVRProcessPage;
class CTVRRecord;
class CTVRVariable;
class CTVRVariables;
namespace tvr::formats {
struct TVRYCodingPlan;
struct TVRChannelDataPlan;
}  // namespace tvr::formats

// The framing of one block as the walk read it (CTVRTvdFile::ReadFraming, CTVRTvdFile::NextBlock).
struct CTVRTvdBlock {
    std::uint8_t Id = 0;
    std::uint8_t Framing = 0;   // CTVRTvdFile::kFraming...
    std::uint8_t Tag = 0;       // section marks: the tag byte
    std::uint16_t Channel = 0;  // data and value blocks: the channel (or X set) number
    // Payload bytes: the stated length of length and data blocks, the value width of value blocks, 0 for
    // section marks.
    std::uint32_t Length = 0;
    std::int64_t PayloadStart = 0;  // stream position of the first payload byte
    std::int64_t PayloadEnd = 0;    // PayloadStart + Length; may lie beyond the end of the data
};

class CTVRTvdFile : public CTVRFile {
public:
    // ---- format constants ----
    static constexpr char kMagic[] = "TOVRIN-TVD";
    static constexpr std::int32_t kMagicLength = 10;
    static constexpr std::int64_t kFirstBlockOffset = 10;
    // Highest table index a block may name (the index fields are 16 bits wide).
    static constexpr std::int32_t kMaxTableIndex = 65535;
    // The longest run of empty value texts the writer spells out block by block.
    static constexpr std::uint32_t kMaxWrittenEmptyTextRun = 65536;

    // Framing classes of CTVRTvdBlock::Framing.
    static constexpr std::uint8_t kFramingLength = 0;
    static constexpr std::uint8_t kFramingData = 1;
    static constexpr std::uint8_t kFramingValue = 2;
    static constexpr std::uint8_t kFramingMark = 3;
    // Inside a section only: a value-sheet row or criterion, whose fields follow the id without a length.
    static constexpr std::uint8_t kFramingSheet = 4;

    // Result codes.
    static constexpr std::int32_t kErrWrite = -1200;
    static constexpr std::int32_t kErrOpen = -1201;
    static constexpr std::int32_t kErrNotOpen = -1204;
    static constexpr std::int32_t kErrEndOfData = -1205;
    // How the data of a read ended (GetDataEnd).
    enum DataEnd { kEndWhole, kEndCut, kEndShrank };
    static constexpr std::int32_t kErrMagic = -1209;
    static constexpr std::int32_t kErrNoSettings = -1210;
    static constexpr std::int32_t kErrNoChannel = -1218;
    static constexpr std::int32_t kErrPageRow = -1228;
    static constexpr std::int32_t kErrPageTag = -1234;
    static constexpr std::int32_t kErrPageBlock = -1235;
    static constexpr std::int32_t kErrSection = -1236;
    static constexpr std::int32_t kErrBitWidth = -1300;
    // The read was stopped by its progress function (the user cancelled it); what it read is incomplete.
    static constexpr std::int32_t kErrCancelled = -1108;
    // The samples of the file (or of the channels chosen) need more memory than the process may still
    // take: nothing of the file is kept.
    static constexpr std::int32_t kErrTooLarge = -1260;

    // ---- block ids ----
    static constexpr std::uint8_t kIdChannelHeaderV1 = 1;
    static constexpr std::uint8_t kIdWindowV1 = 2;
    static constexpr std::uint8_t kIdXAxisV1 = 3;
    static constexpr std::uint8_t kIdYAxisV1 = 4;
    static constexpr std::uint8_t kIdPlotV1 = 5;
    static constexpr std::uint8_t kIdXAxisV2 = 6;
    static constexpr std::uint8_t kIdYAxisV2 = 7;
    static constexpr std::uint8_t kIdChannelHeaderV2 = 8;
    static constexpr std::uint8_t kIdLimit = 9;
    static constexpr std::uint8_t kIdMarkerV1 = 10;
    // Sample ids come in groups of four: X value, Y value, X data, Y data.
    static constexpr std::uint8_t kIdBitXValue = 11;
    static constexpr std::uint8_t kIdBitYValue = 12;
    static constexpr std::uint8_t kIdBitXData = 13;
    static constexpr std::uint8_t kIdBitYData = 14;
    static constexpr std::uint8_t kIdByteXValue = 15;
    static constexpr std::uint8_t kIdByteYValue = 16;
    static constexpr std::uint8_t kIdByteXData = 17;
    static constexpr std::uint8_t kIdByteYData = 18;
    static constexpr std::uint8_t kIdUShortXValue = 19;
    static constexpr std::uint8_t kIdUShortYValue = 20;
    static constexpr std::uint8_t kIdUShortXData = 21;
    static constexpr std::uint8_t kIdUShortYData = 22;
    static constexpr std::uint8_t kIdULongXValue = 23;
    static constexpr std::uint8_t kIdULongYValue = 24;
    static constexpr std::uint8_t kIdULongXData = 25;
    static constexpr std::uint8_t kIdULongYData = 26;
    static constexpr std::uint8_t kIdFloatXValue = 27;
    static constexpr std::uint8_t kIdFloatYValue = 28;
    static constexpr std::uint8_t kIdFloatXData = 29;
    static constexpr std::uint8_t kIdFloatYData = 30;
    static constexpr std::uint8_t kIdDoubleXValue = 31;
    static constexpr std::uint8_t kIdDoubleYValue = 32;
    static constexpr std::uint8_t kIdDoubleXData = 33;
    static constexpr std::uint8_t kIdDoubleYData = 34;
    static constexpr std::uint8_t kIdDiffXData = 35;
    static constexpr std::uint8_t kIdDiffYData = 36;
    static constexpr std::uint8_t kIdBitXDataV2 = 37;
    static constexpr std::uint8_t kIdBitYDataV2 = 38;
    static constexpr std::uint8_t kIdInvalidRun = 39;
    static constexpr std::uint8_t kIdReserved41 = 41;
    static constexpr std::uint8_t kIdVarDoubleEarly = 42;
    static constexpr std::uint8_t kIdVarStringEarly = 43;
    static constexpr std::uint8_t kIdVarBool = 44;
    static constexpr std::uint8_t kIdVarInt16 = 45;
    static constexpr std::uint8_t kIdVarString16 = 46;
    static constexpr std::uint8_t kIdVarInt32 = 47;
    static constexpr std::uint8_t kIdVarDouble16 = 48;
    static constexpr std::uint8_t kIdVarDouble = 49;
    static constexpr std::uint8_t kIdVarString = 50;
    static constexpr std::uint8_t kIdVarInt64 = 51;
    static constexpr std::uint8_t kIdVarTime = 52;
    static constexpr std::uint8_t kIdVarPreciseTime = 53;
    static constexpr std::uint8_t kIdFont = 61;
    static constexpr std::uint8_t kIdWindowV2 = 62;
    static constexpr std::uint8_t kIdXAxisV3 = 63;
    static constexpr std::uint8_t kIdYAxisV3 = 64;
    static constexpr std::uint8_t kIdPlotV2 = 65;
    static constexpr std::uint8_t kIdMarkerV2 = 66;
    static constexpr std::uint8_t kIdChannelHeaderV3 = 67;
    static constexpr std::uint8_t kIdSubWindow = 68;
    static constexpr std::uint8_t kIdWindowV3 = 69;
    static constexpr std::uint8_t kIdPlotV3 = 70;
    static constexpr std::uint8_t kIdYAxisV4 = 71;
    static constexpr std::uint8_t kIdPageHeaderV1 = 72;
    static constexpr std::uint8_t kIdPageElement = 73;
    static constexpr std::uint8_t kIdPageTextV1 = 74;
    static constexpr std::uint8_t kIdPageNumericV1 = 75;
    static constexpr std::uint8_t kIdWindowV4 = 76;
    static constexpr std::uint8_t kIdWindowV5 = 77;
    static constexpr std::uint8_t kIdXAxisV4 = 78;
    static constexpr std::uint8_t kIdPageTextV2 = 79;
    static constexpr std::uint8_t kIdPageValueSheet = 80;
    static constexpr std::uint8_t kIdPageCriterion = 81;
    static constexpr std::uint8_t kIdValueTextV1 = 82;
    static constexpr std::uint8_t kIdEventTemplate = 83;
    static constexpr std::uint8_t kIdPlotV4 = 84;
    static constexpr std::uint8_t kIdMarkerV3 = 85;
    static constexpr std::uint8_t kIdPageRow = 86;
    static constexpr std::uint8_t kIdWindowV6 = 87;
    static constexpr std::uint8_t kIdPageButton = 88;
    static constexpr std::uint8_t kIdPageNumericV2 = 89;
    static constexpr std::uint8_t kIdYAxisV5 = 90;
    static constexpr std::uint8_t kIdValueTextV2 = 91;
    static constexpr std::uint8_t kIdWindowV7 = 92;
    static constexpr std::uint8_t kIdBitmap = 93;
    static constexpr std::uint8_t kIdPlotV5 = 94;
    static constexpr std::uint8_t kIdPagePicture = 95;
    static constexpr std::uint8_t kIdPageHeaderV2 = 96;
    static constexpr std::uint8_t kIdPageCamera = 97;
    static constexpr std::uint8_t kIdPageNumericV3 = 98;
    static constexpr std::uint8_t kIdPlotV6 = 99;
    static constexpr std::uint8_t kIdSectionStart = 100;
    static constexpr std::uint8_t kIdSectionEnd = 101;
    static constexpr std::uint8_t kIdYAxisV6 = 102;
    static constexpr std::uint8_t kIdPlotV7 = 103;
    static constexpr std::uint8_t kIdYAxisV7 = 104;
    static constexpr std::uint8_t kIdWindowV8 = 105;
    static constexpr std::uint8_t kIdChannelHeaderV4 = 106;
    static constexpr std::uint8_t kIdValueText = 107;

    // A closed stream in disk mode.
    CTVRTvdFile() = default;
    ~CTVRTvdFile() = default;

    // ---- opening ----
    // Opens the disk file for reading and checks the magic: 0 (positioned at offset 10), -1201 when it
    // cannot be opened, -1209 (stream closed) when the first 10 bytes are not the magic.
    std::int32_t OpenRead(const CTVRString& name);
    // For a memory buffer the caller filled (SetBuffer): reads it from position 0 and checks the magic.
    // 0, -1218 for an empty buffer, -1209 (stream closed) for a wrong magic.
    std::int32_t CheckMagic();
    // Creates (or truncates) the disk file and writes the magic: 0 or -1201.
    std::int32_t Create(const CTVRString& name);
    // As Create, but the file is written as an anonymous file (CTVRFile::OpenAtomic) and replaces `name`
    // only when the caller commits it with CommitAtomic (Close without a commit discards it): 0 or -1201.
    std::int32_t CreateAtomic(const CTVRString& name);
    // Empties the memory buffer, opens it for writing and writes the magic: 0.
    std::int32_t CreateInMemory();
    // Opens for appending / for reading and writing and moves to the end: 0 or -1201.
    std::int32_t OpenAppend(const CTVRString& name);
    std::int32_t OpenUpdate(const CTVRString& name);
    // ReopenMemoryWrite and Close are the stream's own.

    // ---- classifying predicates ----
    // Ids some pass of this program knows: 1 .. 38, 41 .. 53, 61 .. 99, 102 .. 107.
    static constexpr bool IsKnownBlockType(std::uint8_t id)
    {
        return (id >= 1 && id <= 38) || (id >= 41 && id <= 53) || (id >= 61 && id <= 99) ||
               (id >= 102 && id <= 107);
    }
    static constexpr bool IsDataBlockType(std::uint8_t id)
    {
        return id == 13 || id == 14 || id == 17 || id == 18 || id == 21 || id == 22 || id == 25 || id == 26 ||
               id == 29 || id == 30 || (id >= 33 && id <= 39);
    }
    static constexpr bool IsValueBlockType(std::uint8_t id)
    {
        return id == 11 || id == 12 || id == 15 || id == 16 || id == 19 || id == 20 || id == 23 || id == 24 ||
               id == 27 || id == 28 || id == 31 || id == 32;
    }
    static constexpr bool IsVariableBlockType(std::uint8_t id) { return id >= 42 && id <= 53; }
    static constexpr bool IsXDataBlockType(std::uint8_t id)
    {
        return id == 13 || id == 17 || id == 21 || id == 25 || id == 29 || id == 33 || id == 35 || id == 37;
    }
    static constexpr bool IsYDataBlockType(std::uint8_t id)
    {
        return id == 14 || id == 18 || id == 22 || id == 26 || id == 30 || id == 34 || id == 36 || id == 38;
    }
    static constexpr bool IsXValueBlockType(std::uint8_t id)
    {
        return id == 11 || id == 15 || id == 19 || id == 23 || id == 27 || id == 31;
    }
    static constexpr bool IsYValueBlockType(std::uint8_t id)
    {
        return id == 12 || id == 16 || id == 20 || id == 24 || id == 28 || id == 32;
    }
    static constexpr bool IsSectionMark(std::uint8_t id) { return id == 100 || id == 101; }
    // Width in bytes of a value block's value (1, 2, 4 or 8); 0 for any other id.
    static constexpr std::uint32_t GetValueWidth(std::uint8_t id)
    {
        switch (id) {
            case 11:
            case 12:
            case 15:
            case 16:
                return 1;
            case 19:
            case 20:
                return 2;
            case 23:
            case 24:
            case 27:
            case 28:
                return 4;
            case 31:
            case 32:
                return 8;
            default:
                return 0;
        }
    }
    // kFramingData, kFramingValue, kFramingMark or kFramingLength.
    static constexpr std::uint8_t GetFraming(std::uint8_t id)
    {
        if (IsDataBlockType(id)) return kFramingData;
        if (IsValueBlockType(id)) return kFramingValue;
        if (IsSectionMark(id)) return kFramingMark;
        return kFramingLength;
    }

    // ---- low-level reads ----
    // Every read below that comes up short (the data ended, or the payload limit set by LimitToPayload
    // was reached) yields zeros for the missing bytes and raises the short-read state (HadShortRead).
    //
    // One id (or tag) byte: 0, or -1205 with the id 0 when no byte is left.
    std::int32_t ReadBlockType(std::uint8_t& id);
    std::int32_t ReadTag(std::uint8_t& tag);
    // A length: uint16, or 0xFFFF and a uint32. Stored in `length` and returned.
    std::uint32_t ReadBlockLength(std::uint32_t& length);
    // A channel number: a byte, or 0xFF and a uint16. Stored in `number` and returned.
    std::uint16_t ReadChannelNumber(std::uint16_t& number);
    // Raw little-endian fields of the type's width; true when every byte came. A bool is stored as one
    // byte and read as (byte != 0).
    bool ReadValue(char& value);
    bool ReadValue(std::int8_t& value);
    bool ReadValue(std::uint8_t& value);
    bool ReadValue(bool& value);
    bool ReadValue(std::int16_t& value);
    bool ReadValue(std::uint16_t& value);
    bool ReadValue(std::int32_t& value);
    bool ReadValue(std::uint32_t& value);
    bool ReadValue(std::int64_t& value);
    bool ReadValue(std::uint64_t& value);
    bool ReadValue(float& value);
    bool ReadValue(double& value);
    // Red, green and blue bytes into a colour value whose fourth byte is 0; true when all came.
    bool ReadRgb(COLORREF& color);
    // Exactly n text bytes (0 <= n): 0, or -1205 (text emptied) when they are not all there.
    std::int32_t ReadText(CTVRString& text, std::int32_t n);
    // A text with a one-byte length; with a 16-bit length; with a length coded as a channel number.
    std::int32_t ReadText8(CTVRString& text);
    std::int32_t ReadText16(CTVRString& text);
    std::int32_t ReadTextEscaped(CTVRString& text);

    // The short-read state: raised by any read above that came up short; cleared only here and by the
    // passes and block readers when they start.
    bool HadShortRead() const { return m_shortRead; }
    void ClearShortRead() { m_shortRead = false; }

    // ---- skips ----
    // Reads a length and moves forward by it; raises *unknownBlocks (when given) for an id that
    // IsKnownBlockType does not accept. 0, or -1205 when the length was cut short.
    std::int32_t SkipBlock(std::uint8_t id, bool* unknownBlocks);
    // [channel number,] length, then forward by it. 0 or -1205.
    std::int32_t SkipDataBlock(bool withChannelNumber);
    // [channel number,] then forward by the id's value width. 0 or -1205.
    std::int32_t SkipValueBlock(std::uint8_t id, bool withChannelNumber);
    // Steps over blocks up to and including the section end 101 carrying `tag` (nested marks, value-sheet
    // rows and criteria included). 0; at the end of the data 0, or -1205 when not one id could be read.
    std::int32_t SkipSection(std::uint8_t tag);
    // SkipSection that shows each block inside the section to `visit` first (nested marks and the end
    // mark included), positioned at the block's payload; whatever the visitor reads, the walk goes on at
    // the block's end. A visitor returning false ends the walk there (result 0). The listing and the
    // header count walk sections through this, so they stay in step with the reader.
    using SectionVisitor = std::function<bool(const CTVRTvdBlock& block)>;
    std::int32_t WalkSection(std::uint8_t tag, const SectionVisitor& visit);
    // Whether the last section walked ran to the end of the data without its end mark: no writer leaves
    // a section open, so a walk that took damaged bytes for a section start has lost its step.
    bool WasSectionUnended() const { return m_sectionUnended; }
    // Moves forward by n bytes; never past the end of the data in memory mode.
    void SkipBytes(std::uint64_t n);
    // Moves to an absolute position (a position beyond the data is the end of the data).
    void MoveTo(std::int64_t position);

    // ---- the block walk, shared by every pass ----
    // A pass is:
    //     if ((r = BeginWalk(flag)) != 0) return r;
    //     CTVRTvdBlock block;
    //     while (NextBlock(block) == 0) {
    //         if (<the pass reads block.Id>) {
    //             LimitToPayload(block); <block reader>; FinishPayload(block);
    //         } else {
    //             SkipPayload(block, flag);
    //         }
    //     }
    // -1204 when not open; clears *unknownBlocks; moves to offset 10 (or stays where it is with
    // fromStart false) and notes the size of the data. 0.
    std::int32_t BeginWalk(bool* unknownBlocks, bool fromStart = true);
    // Reads the next id and its framing: 0, or -1205 at the end of the data (also when the framing is cut
    // short, or the stream is not open).
    std::int32_t NextBlock(CTVRTvdBlock& block);
    // Reads the framing after an id already read: channel number and/or length, or the tag byte of a
    // section mark, and fills block (positions included). 0, or -1205 when the framing is cut short.
    std::int32_t ReadFraming(std::uint8_t id, CTVRTvdBlock& block);
    // Steps over the payload of a block whose framing was read: length and data blocks by their length,
    // value blocks by their width, a section start with SkipSection; raises *unknownBlocks (when given)
    // for a length block of an unknown id.
    void SkipPayload(const CTVRTvdBlock& block, bool* unknownBlocks);
    // From here on the reads of this class deliver no byte past the block's stated end (nor past the end
    // of the data); clears the short-read state.
    void LimitToPayload(const CTVRTvdBlock& block);
    // Lifts the limit and moves to the block's stated end, whatever the reader consumed, so a longer
    // newer block or a corrupt one keeps the walk in step.
    void FinishPayload(const CTVRTvdBlock& block);
    // Bytes a reader may still take under the current limit (the bytes left in the data when none).
    std::uint64_t GetPayloadLeft() const;
    // Whether a block whose framing was read (positioned at its payload) states the length its own layout
    // takes: channel headers, value texts, variables (not the 16-bit forms) and settings blocks, whose
    // texts, x-type or picture size decide it. 0 when it does, and for every other block; 1 when it states
    // more bytes than its fields take; -1 when its fields need more than it states. The position is kept.
    // (tvd_layout.cpp)
    std::int32_t CompareWithLayout(const CTVRTvdBlock& block);
    // Whether the length of a length block with this id follows from its fields (CompareWithLayout can tell).
    static bool HasOwnLayout(std::uint8_t id);
    // Known ids that no pass reads outside a page section: the reserved 41 and the blocks of a page, which
    // writers put only inside its section. Outside one, such a block was never written there: it is taken
    // for another block whose id was damaged when that block's layout fits it to the byte.
    static bool IsOnlyInsideSections(std::uint8_t id);
    // Whether a length block (positioned at its payload) is a block of another id whose id byte was
    // damaged: its own id is unknown, or its length passes its own layout's, and its length is exactly that
    // of the layout of an id one bit away. Such a block is damage: neither a newer writer's block nor one
    // to read as its id says. The position is kept. `fit`, when given, gets what CompareWithLayout says of
    // the block as its id stands. (tvd_layout.cpp)
    bool IsDamagedId(const CTVRTvdBlock& block, std::int32_t* fit = nullptr);

    // ---- settings pass ----
    // Reads the display settings stored in the file into `settings`: its six tables are rebuilt, its
    // other fields overwritten by the window and X-axis blocks found. Results: 0; -1204; -1210 no
    // settings block; -1236 a section end outside a section; a block reader's code. Of a damaged file
    // (the data end inside a block's framing or before a block's stated end, a settings block behind
    // the channels names a table entry past the next one, a block has id 0, or behind the first data or
    // value block a block of the leading kinds does not state its layout's length) only the settings blocks
    // in front of the first block of another kind are taken, and none (-1210, the settings left as a
    // file without settings leaves them) when one of them names a table entry past the next one.
    std::int32_t ReadSettings(CTVRDisplaySettings& settings, bool* unknownBlocks = nullptr);
    // Whether the last of these passes found the file damaged (it then took the leading settings only).
    bool WereSettingsDamaged() const { return m_settingsDamaged; }
    // The same with the marker blocks stepped over (settings.kmd, *.acc and selection files).
    std::int32_t ReadSettingsNoMarkers(CTVRDisplaySettings& settings, bool* unknownBlocks = nullptr);
    // The pass itself. insideSection: start at the current position and stop at a section end 101,
    // leaving its tag byte to the caller (0 when settings were found, else -1210).
    std::int32_t ReadSettingsBlocks(CTVRDisplaySettings& settings, bool noMarkers, bool* unknownBlocks,
                                    bool insideSection);

    // Settings block readers: each reads one payload (after the framing, under LimitToPayload) into the
    // settings. 0; -1204 not open; -1205 when the payload does not hold the block's fields (nothing is
    // changed then). version is the block version (window 1..8, X axis 1..4, Y axis 1..7, plot 1..7,
    // marker 1..3).
    std::int32_t ReadWindowBlock(CTVRDisplaySettings& settings, std::int32_t version);
    std::int32_t ReadXAxisBlock(CTVRDisplaySettings& settings, std::int32_t version);
    std::int32_t ReadYAxisBlock(CTVRDisplaySettings& settings, std::int32_t version);
    std::int32_t ReadPlotBlock(CTVRDisplaySettings& settings, std::int32_t version);
    std::int32_t ReadLimitBlock(CTVRDisplaySettings& settings);
    std::int32_t ReadMarkerBlock(CTVRDisplaySettings& settings, std::int32_t version);
    std::int32_t ReadEventTemplateBlock(CTVRDisplaySettings& settings);
    std::int32_t ReadFontBlock(CTVRDisplaySettings& settings);
    std::int32_t ReadBitmapBlock(CTVRDisplaySettings& settings);
    std::int32_t ReadSubWindowBlock(CTVRDisplaySettings& settings);
    // A font record (face name, then the numeric fields in the order of their keys); PointSize is not
    // stored and keeps its value. Also the page fonts' reader. 0, -1204, or -1205 (font unchanged).
    std::int32_t ReadFontRecord(CTVRFont& font);
    // Width uint32, height uint32, then width x height pixels of three bytes. The pixels must fill the
    // rest of the payload exactly (or, without a limit, fit in the data) and stay within
    // CTVRPixmap::kMaxPixels. Also the page bitmaps' reader. 0, -1204, or -1205 (picture unchanged).
    std::int32_t ReadPixmapRecord(CTVRPixmap& pixmap);
    // The version of a settings block id (window, axis, plot and marker families), 0 for other ids.
    static std::int32_t GetSettingsBlockVersion(std::uint8_t id);

    // ==== channel and variable passes (defined in tvd_reader.cpp) ====
    // Each returns 0 or a negative code and takes the optional unrecognised-block flag.
    std::int32_t ReadRecord(CTVRRecord& record, const CTVRChannelList* selection = nullptr,
                            bool* unknownBlocks = nullptr);
    // How the data of the last ReadRecord (or ReadChannels) ended, when it gave -1205 for that alone:
    // kEndCut, the data end inside a block (a recording cut off, or one still being written: the whole
    // samples in front of the end are read); kEndShrank, the file gave fewer bytes than it held when the read
    // began (it changed while it was read: every channel ends where the bytes ended). kEndWhole otherwise,
    // damaged or not.
    DataEnd GetDataEnd() const { return m_dataEnd; }
    // After kErrTooLarge: the bytes the samples would take, and the bytes the process could still take
    // when the pass began.
    void GetMemoryShortage(std::uint64_t& need, std::uint64_t& available) const
    {
        need = m_sampleBytes;
        available = m_headroomAtStart;
    }
    // Whether the last channels pass kept samples in storage the system pages to the disk (the samples
    // would not fit in the memory left), and the memory left when it began.
    bool GetSamplesPaged() const { return m_samplesPaged; }
    std::uint64_t GetMemoryLeftAtStart() const { return m_memoryLeftAtStart; }
    // While a channels pass pages its samples: every large sample array goes to the disk-backed storage.
    bool IsPagingSamples() const { return m_pagedScope != nullptr; }
    // Whether channels passes hold their samples against the memory left (the default), for tools
    // that measure the reader alone.
    static void SetMemoryCheck(bool on);
    // How far the channels pass in progress has come, in bytes of the file (up to its size at the end);
    // any thread may ask while another reads.
    std::uint64_t GetBytesRead() const
    {
        return m_walkBytes.load(std::memory_order_relaxed) + m_fillBytes.load(std::memory_order_relaxed);
    }
    // A progress function set here hears how far the channels pass has come (0..1 of the file) every
    // megabyte or so, from the reading thread and from the threads that fill the samples, possibly at the
    // same time; when it returns false the pass stops soon and ReadChannels and ReadRecord return
    // kErrCancelled. Empty: the read runs to its end.
    using ProgressFunction = std::function<bool(double fraction)>;
    void SetProgress(ProgressFunction progress) { m_progress = std::move(progress); }
    std::int32_t ReadChannels(CTVRChannelList& list, const CTVRChannelList* selection = nullptr,
                              bool append = false, bool* unknownBlocks = nullptr);
    std::int32_t ReadChannelHeaders(CTVRChannelList& list, bool append = false,
                                    bool* unknownBlocks = nullptr);
    std::int32_t ReadVariables(CTVRVariables& variables, bool* unknownBlocks = nullptr);
    std::int32_t ReadChannelByNumber(CTVRChannel& channel, std::uint16_t number,
                                     bool* unknownBlocks = nullptr);
    std::int32_t ReadChannelFromBuffer(CTVRChannel& channel, std::uint16_t number,
                                       const CTVRByteBuffer& buffer);
    std::int32_t ReadVariablesFromBuffer(CTVRVariables& variables, const CTVRByteBuffer& buffer);
    std::int32_t ReadSelection(CTVRChannelList& list);
    // ---- block analysis dump (tvd_dump.cpp) ----
    // Lists the blocks of the open file as text, one line per block: channel headers with their x-type,
    // number, name and group; settings blocks and the string variable with their length; Y data blocks
    // with their coding, channel and number of values; every other block as "[Unknown Block   ..."
    // with its true length (a value block's value width, 0 for a section mark). The listing ends after
    // a length block of an unlisted id with length 0, with a line saying so. Lines end with "\r\n", or
    // with "\n" when lineFeedOnly is set. The stream is left at the end of the walk.
    // Dump writes the listing to the text file `name`, which is replaced only by a complete listing.
    // 0; -1204 when this file is not open; -1201 when the text file cannot be created; -1200 when it
    // could not be written.
    std::int32_t Dump(const CTVRString& name, bool lineFeedOnly);
    // The listing into any open stream (a memory stream for tests): 0, -1204, or -1200 when the stream
    // took fewer bytes than a line.
    std::int32_t WriteDump(CTVRFile& text, bool lineFeedOnly);
    // Counts the channel headers (ids 1, 8, 67, 106) of the file, inside sections too; the optional
    // flag is cleared and raised for blocks of unknown ids. 0 or -1204.
    std::int32_t CountChannelHeaders(std::int32_t& count, bool* unknownBlocks = nullptr);

    // -- block readers of the channel and variable passes go here --
    // The channel and variable passes return -1205 besides their own codes when the file is damaged: a
    // block whose counts contradict its length, whose bit width lies outside 1..32, that would take a
    // channel past its sample limit, or that ends early. Such a block is stepped over by its length
    // (a block cut short by the end of the file keeps the whole samples it holds) and the pass goes on,
    // so everything else is loaded. The channel passes also find the walk out of step at a block of id 0
    // and, behind the first data or value block, at a header, value text, variable or settings block that
    // does not state its layout's length (CompareWithLayout); when such a block states more than its
    // layout takes, the sample block right in front of it gives back its samples. ReadRecord reports
    // the file damaged also when its settings pass found it so.
    //
    // Block readers: each reads one payload after the walk read the framing and set the payload limit
    // (LimitToPayload); the caller then moves to the block's stated end (FinishPayload). 0 or -1205.
    // Header payload after its uint16 channel number; nothing changes when the payload is cut short.
    std::int32_t ReadChannelHeader(CTVRChannel& channel, std::uint8_t id, std::uint16_t& xReference);
    // Y data (ids 14, 18, 22, 26, 30, 34, 36, 38) into a channel; X data (13, 17, ..., 37) into an X set.
    std::int32_t ReadYData(CTVRChannel& channel, const CTVRTvdBlock& block);
    std::int32_t ReadXData(CTVRChannel& xSet, const CTVRTvdBlock& block);
    // One float (28, 27) or double (32, 31) sample; the other value ids take nothing (0).
    std::int32_t ReadYValue(CTVRChannel& channel, std::uint8_t id);
    std::int32_t ReadXValue(CTVRChannel& xSet, std::uint8_t id);
    // Block 39: uint32 n, then n invalid samples of value 0.
    std::int32_t ReadInvalidRun(CTVRChannel& channel);
    // Value texts after the uint16 channel number: 16-bit index (82) or 32-bit index (91, 107). A null
    // channel reads and drops the text; an index above CTVRChannel::kMaxValueTextIndex is refused.
    std::int32_t ReadValueTextV1(CTVRChannel* channel);
    std::int32_t ReadValueText(CTVRChannel* channel);
    // Variable blocks 42 .. 53 (hidden ones unscrambled); -1205 (variable unusable) when cut short.
    std::int32_t ReadVariable(CTVRVariable& variable, std::uint8_t id);
    // Sets the channel's selected flag from the selection list (no list or an empty one: selected).
    static void ApplySelection(CTVRChannel& channel, const CTVRChannelList* selection);
    // Most samples one channel or X set may receive from a file (default and upper bound: the channel's
    // cap less one). What a whole load may create is bounded by the load budget (model/load_budget.h).
    static void SetSampleLimit(std::uint32_t limit);
    static std::uint32_t GetSampleLimit();
    // Whether the channels pass leaves the samples of large plain blocks to the worker pool (the default)
    // or reads every block itself, on the calling thread alone.
    static void SetFillOnWorkers(bool on);
    // The memory account of the load in progress (a record, the channels, settings and page passes, the
    // one-channel reader); a block reader called on its own is a load of its own. Samples read from a
    // block's bytes are noted; samples that need no bytes (invalid runs, constant blocks) are created only
    // while the budget allows them (false: refused, nothing noted).
    //
    // Within a channels pass both also hold the samples against the memory the process may still take
    // (platform/memory_headroom.h, asked when the pass begins). Samples beyond half the memory left are
    // paged to a disk file (platform/sample_storage.h) from then on, so the bound is the address space and
    // the memory plus the disk's room where paging is possible: false when the samples would pass it; the
    // pass then creates no more samples, only adds up what the rest of the file holds, and ends with
    // kErrTooLarge (GetMemoryShortage).
    // bytesEach: what one sample takes in memory (2 for samples kept as 16-bit codes).
    bool NoteSamplesRead(std::uint64_t n, std::uint32_t bytesEach = sizeof(double));
    bool AllowSamplesWithoutBytes(std::uint64_t n);
    // Adds n samples to those of the pass; false once they passed the headroom.
    bool FitsInMemory(std::uint64_t n, std::uint32_t bytesEach = sizeof(double));
    // The same for n default records of bytesEach bytes that an index in the file makes.
    bool AllowTableEntries(std::uint64_t n, std::uint64_t bytesEach);
    // Whether a table of `size` entries may grow to hold entry `index`: a channel number, a settings
    // table index or a page element index makes the entries up to it, the empty ones below it included,
    // and those it appends (bytesEach bytes each) are made only while the budget allows them (false:
    // refused, nothing charged); true at once when the entry exists.
    bool AllowTableGrowth(std::uint64_t size, std::uint64_t index, std::uint64_t bytesEach);
    // Counts a settings-table index past the next entry of its table (the settings pass asks, when the
    // file is damaged, whether its leading blocks did so) and keeps the farthest such index.
    void NoteTableLeap(std::uint64_t index)
    {
        ++m_tableLeaps;
        if (index > m_farthestLeap) m_farthestLeap = index;
    }

    // ==== process-page pass and page blocks (defined in tvd_page.cpp) ====
    // Reads the first page section of the file into `page` (not cleared first: its tables grow and are
    // filled in place). 0 also without a page section, and when the data end between two blocks of the
    // section; -1204; -1205 a page block cut short (that block changes nothing); -1210 an element's
    // nested settings without a settings block; -1228 a value-sheet row or criterion missing; -1234 the
    // section closed with another tag; -1235 an unexpected id in the section; -1236 an element not
    // followed by the data block of its kind.
    std::int32_t ReadProcessPage(CTVRProcessPage& page, bool* unknownBlocks = nullptr);
    // Page block readers: each reads one payload (after the framing, under LimitToPayload). 0; -1204 not
    // open; -1205 when the payload does not hold the block's fields (nothing is changed then).
    // The header: version 1 for id 72, version 2 for any other id.
    std::int32_t ReadPageHeaderBlock(CTVRProcessPage& page, std::uint8_t id);
    std::int32_t ReadPageFontBlock(CTVRProcessPage& page);
    std::int32_t ReadPageBitmapBlock(CTVRProcessPage& page);
    // Block 73: grows the element table up to the stored index, sets kind and rectangle (sign-extended)
    // and drops the element's old data; `element` receives it.
    std::int32_t ReadPageElementBlock(CTVRProcessPage& page, CTVRProcessElement*& element);
    // Kind data into a new record of the element: text 74/79, numeric 75/89/98, button 88, picture 95,
    // camera 97; the value sheet 80 gives its row and criterion counts.
    std::int32_t ReadTextElementBlock(CTVRProcessElement& element, std::uint8_t id);
    std::int32_t ReadNumericElementBlock(CTVRProcessElement& element, std::uint8_t id);
    std::int32_t ReadButtonElementBlock(CTVRProcessElement& element);
    std::int32_t ReadPictureElementBlock(CTVRProcessElement& element);
    std::int32_t ReadCameraElementBlock(CTVRProcessElement& element);
    std::int32_t ReadValueSheetBlock(CTVRProcessElement& element, std::uint32_t& rows,
                                     std::uint32_t& criteria);
    // The page section (tag 0): header 96, fonts, bitmaps, elements in order, section end. A missing
    // kind-data record is written with its defaults, elements with display settings but none with default
    // settings. 0, -1204, -1200.
    std::int32_t WriteProcessPage(const CTVRProcessPage& page);
    // Element `index` of the page: block 73 with the rectangle normalised, then its kind data (nested
    // sections with tag 1 for display settings and the value sheet). 0, -1204, -1200.
    std::int32_t WritePageElement(const CTVRProcessPage& page, std::uint32_t index);

    // ==== writer (defined in tvd_writer.cpp) ====
    // -- the writer's entry points and building blocks go here --
    // Every writer writes at the stream's current position (disk or memory). Results: 0; -1204 the
    // stream is not open; -1200 the stream reported a failed write or flush (disk full, I/O error);
    // the codes named at each entry point. Texts with a one-byte length are cut to 255 bytes, texts with
    // an escaped length to 65535 bytes, so a long text never breaks the framing of later blocks.
    //
    // A whole recording: display settings with markers (when the record has them), its variables, its
    // channels (XY channels with the same X axis share one X set when shareX is set). The first error
    // ends it. Channels may get storage type 5 and the stream's name as source file.
    std::int32_t WriteRecord(CTVRRecord& record, bool shareX = true);
    // Display settings with and without the marker blocks (selection and settings files use the latter).
    std::int32_t WriteSettings(const CTVRDisplaySettings& settings);
    std::int32_t WriteSettingsNoMarkers(const CTVRDisplaySettings& settings);
    // Window, X axis, fonts, bitmaps, sub-windows, Y axes, plots (each with its limits and, unless
    // noMarkers, its markers), event templates.
    std::int32_t WriteSettingsBlocks(const CTVRDisplaySettings& settings, bool noMarkers);
    // Every variable, visible and hidden, in list order. -1226 for a variable of an unknown type.
    std::int32_t WriteVariables(const CTVRVariables& variables);
    std::int32_t WriteVariable(const CTVRVariable& variable);
    // One variable block at the end of the stream; a hidden variable is written scrambled (the variable
    // itself stays plain). -1226 for an unknown type (nothing written).
    std::int32_t WriteVariableBlock(const CTVRVariable& variable);
    // All headers, then the X and Y data of each channel. -1213 on a stream open for reading; -1016 for a
    // channel of an unknown x-type.
    std::int32_t WriteChannels(CTVRChannelList& list, bool shareX);
    // Header (X reference = number), X data of an XY channel, Y data.
    std::int32_t WriteChannel(CTVRChannel& channel, std::uint16_t number);
    // X and Y data without header; a channel of one sample as value blocks.
    std::int32_t WriteChannelData(CTVRChannel& channel, std::uint16_t number);
    // WriteChannelData for every channel with its list index. -1213 on a stream open for reading.
    std::int32_t WriteAllChannelData(CTVRChannelList& list);
    // In-memory images: the stream becomes a memory write (holding `buffer` first when append is set),
    // the channel or variables are written, the buffer receives the whole image on success and the
    // stream is closed.
    std::int32_t WriteChannelToBuffer(CTVRChannel& channel, std::uint16_t number, CTVRByteBuffer& buffer,
                                      bool append);
    std::int32_t WriteVariablesToBuffer(const CTVRVariables& variables, CTVRByteBuffer& buffer, bool append);
    std::int32_t WriteVariableToBuffer(const CTVRVariable& variable, CTVRByteBuffer& buffer, bool append);
    // Every X (Y) value of the channel as its own FLOAT value block (27, 28).
    std::int32_t WriteXValues(const CTVRChannel& channel, std::uint16_t number);
    std::int32_t WriteYValues(const CTVRChannel& channel, std::uint16_t number);

    // ---- building blocks ----
    // Channel header version 4 (id 106), then value texts 1 .. last as blocks 107. Sets the channel's
    // source file to the stream's name. -1016 (nothing written) for an x-type other than 0, 1, 2.
    std::int32_t WriteChannelHeader(CTVRChannel& channel, std::uint16_t number, std::uint16_t xReference);
    // X data of an XY channel as X set `xSet`: level-packed (37), differential (35) or DOUBLE (33).
    std::int32_t WriteXData(CTVRChannel& channel, std::uint16_t xSet);
    // Y data of samples [first, end): plain (FLOAT 30 / DOUBLE 34), level-packed (38), differential (36)
    // or up to 16 level-packed segments, whichever is estimated smallest.
    std::int32_t WriteYData(CTVRChannel& channel, std::uint16_t number, std::uint32_t first,
                            std::uint32_t end);
    // Runs of invalid samples as blocks 39, each valid run through WriteYData.
    std::int32_t WriteYDataWithGaps(CTVRChannel& channel, std::uint16_t number);
    // The same with a plan made beforehand over the same samples (tvr::formats::PlanXCoding,
    // PlanYCoding, PlanChannelData); a channel's plan may be null (it is then made here).
    std::int32_t WriteXData(CTVRChannel& channel, std::uint16_t xSet,
                            const tvr::formats::TVRYCodingPlan& plan);
    std::int32_t WriteYData(CTVRChannel& channel, std::uint16_t number, std::uint32_t first,
                            std::uint32_t end, const tvr::formats::TVRYCodingPlan& plan);
    // X data (withX), then the runs of valid and invalid samples.
    std::int32_t WriteChannelSamples(CTVRChannel& channel, std::uint16_t number, bool withX,
                                     const tvr::formats::TVRChannelDataPlan* plan);
    // One data block. type: 4 FLOAT, 5 DOUBLE, used when levels is 0. packed: levels > 0 are coded
    // bit-packed (37/38, or 35/36 with differential and the start value), else levels > 0 pick BYTE,
    // USHORT or ULONG codes. factor and offset map a code c to the value c x factor + offset.
    std::int32_t WriteDataBlock(std::uint16_t number, std::int32_t type, const double* values,
                                std::uint32_t count, bool x, double factor, double offset,
                                std::int32_t levels, bool packed, bool differential, double startValue);
    // FLOAT (27/28) for type 4, DOUBLE (31/32) for type 5, nothing for other types.
    std::int32_t WriteValueBlock(std::uint16_t number, std::int32_t type, double value, bool x);
    std::int32_t WriteXValue(std::uint16_t number, std::int32_t type, double value);
    std::int32_t WriteYValue(std::uint16_t number, std::int32_t type, double value);
    // Block 39: n invalid samples of channel `number`.
    std::int32_t WriteInvalidRun(std::uint16_t number, std::uint32_t n);
    // uint16 below 0xFFFF, else 0xFFFF and a uint32.
    void WriteBlockLength(std::uint32_t length);
    // One byte up to 254, else 0xFF and a uint16.
    void WriteChannelNumber(std::uint16_t number);
    // The three low bytes of a colour or pixel value in memory order.
    void WriteRgb(std::uint32_t value);
    // The bit packer of packed blocks (see tvr::formats::PackValues).
    static void PackValues(std::uint8_t* bytes, std::uint32_t m, std::uint32_t count, std::uint32_t w,
                           double offset, double factor, const double* values);
    // Settings blocks, newest version each; index names the table entry of `settings`.
    void WriteWindowBlock(const CTVRDisplaySettings& settings);
    void WriteXAxisBlock(const CTVRDisplaySettings& settings);
    void WriteFontBlock(const CTVRDisplaySettings& settings, std::uint32_t index);
    void WriteBitmapBlock(const CTVRDisplaySettings& settings, std::uint32_t index);
    void WriteSubWindowBlock(const CTVRDisplaySettings& settings, std::uint32_t index);
    void WriteYAxisBlock(const CTVRDisplaySettings& settings, std::uint32_t index);
    void WritePlotBlock(const CTVRDisplaySettings& settings, std::uint32_t index);
    void WriteLimitBlock(const CTVRDisplaySettings& settings, std::uint32_t plot, std::uint32_t limit);
    void WriteMarkerBlock(const CTVRDisplaySettings& settings, std::uint32_t plot, std::uint32_t marker);
    void WriteEventTemplateBlock(const CTVRDisplaySettings& settings, std::uint32_t index);
    // The font record (face name, then the numeric fields in the order of their keys); also page fonts.
    void WriteFontRecord(const CTVRFont& font);
    // Width, height and the pixels row by row as three bytes each; also page bitmaps.
    void WritePixmapRecord(const CTVRPixmap& pixmap);
    // A text with a one-byte length (cut to 255 bytes), and one with the escaped length of a channel
    // number (cut to 65535 bytes).
    void WriteText8(const CTVRString& text);
    void WriteTextEscaped(const CTVRString& text);
    // Bytes WriteText8 / WriteTextEscaped take for `text`, length fields included.
    static std::uint32_t GetText8Size(const CTVRString& text);
    static std::uint32_t GetTextEscapedSize(const CTVRString& text);
    // 0, or -1200 when the stream reported a failed write or a disk stream cannot be flushed.
    std::int32_t CheckWritten();

private:
    class LoadScope;
    // The channels pass. With `numbered`, the library's read of one channel: that caller's channel stands in
    // the list as entry `numberedAs` (not owned) and is the only one whose samples are read; value texts
    // are stepped over, the names are left as the file has them.
    std::int32_t WalkChannels(CTVRChannelList& list, const CTVRChannelList* selection, bool append,
                              bool* unknownBlocks, CTVRChannel* numbered, std::uint16_t numberedAs);
    // The font and bitmap blocks of the settings and the page sections alike: a 16-bit table index, then
    // the record (ReadFontRecord, ReadPixmapRecord). The table grows up to the index and takes the entry
    // only when the whole block was there; a font entry that exists keeps its point size.
    std::int32_t ReadIndexedFontBlock(std::vector<CTVRFont>& fonts);
    std::int32_t ReadIndexedBitmapBlock(std::vector<CTVRPixmap>& bitmaps);
    std::int32_t ReadPageSection(CTVRProcessPage& page, std::uint8_t tag, bool* unknownBlocks);
    std::int32_t ReadElementKindData(CTVRProcessElement& element, bool* unknownBlocks);
    std::int32_t ReadValueSheetSection(CTVRProcessElement& element);
    template <typename Index>
    std::int32_t ReadValueTextWith(CTVRChannel* channel);
    std::int32_t WriteMagic();
    // WriteDataBlock, taking the packed codes from `codes` when they were packed ahead (null: packs).
    std::int32_t WriteDataBlockWithCodes(std::uint16_t number, std::int32_t type, const double* values,
                                         std::uint32_t count, bool x, double factor, double offset,
                                         std::int32_t levels, bool packed, bool differential,
                                         double startValue, const std::vector<std::uint8_t>* codes);
    // Reads exactly n bytes under the payload limit; false (nothing consumed past the limit) when they
    // are not all there.
    bool ReadLimited(void* dest, std::uint32_t n);
    bool ReadOneByte(std::uint8_t& byte);
    void NoteDataSize();
    // A group of field reads: BeginFields clears the short-read state and returns the earlier one;
    // EndFields(earlier) tells whether a read of the group came up short and restores the state.
    bool BeginFields();
    bool EndFields(bool earlier);
    // One walk of the settings pass from the current position. Damaged: the data ended inside a block's
    // framing or before a block's stated end, or a settings block behind a block of another kind named a
    // table entry past the next one. leadingRunOnly: stops at the first block that is not a
    // settings block. Leaps: the table indexes past the next entry that the walk met.
    struct SettingsWalk {
        std::int32_t Result = 0;
        bool Damaged = false;
        bool Broken = false;  // damaged otherwise than by the end of the data cutting a block short
        std::uint32_t Leaps = 0;
    };
    SettingsWalk WalkSettings(CTVRDisplaySettings& settings, bool noMarkers, bool* unknownBlocks,
                              bool insideSection, bool leadingRunOnly);

    // Reports the channels pass's progress: false once the progress function asked to stop (and ever
    // after, until the next channels pass). Any thread.
    bool KeepReading();

    bool m_limited = false;                  // a payload limit is in force
    std::uint64_t m_payloadLeft = 0;         // bytes the limit still allows
    bool m_shortRead = false;                // a read came up short since the last clear
    std::int64_t m_dataSize = -1;            // size of the data, noted when a walk begins
    CTVRLoadBudget* m_loadBudget = nullptr;  // the account of the load in progress
    std::uint32_t m_tableLeaps = 0;          // NoteTableLeap since the settings walk began
    std::uint64_t m_farthestLeap = 0;        // the farthest index NoteTableLeap met since the last clear
    bool m_settingsDamaged = false;          // the last settings pass from the start found the file damaged
    bool m_sectionUnended = false;           // the last section walk met no end mark
    bool m_settingsBroken = false;           // and not only by the end of the data
    DataEnd m_dataEnd = kEndWhole;           // how the data of the last record or channels pass ended
    std::uint64_t m_memoryHeadroom = UINT64_MAX;     // what the process could take when the pass began
    std::uint64_t m_headroomAtStart = UINT64_MAX;    // the same, kept for GetMemoryShortage
    std::uint64_t m_sampleBytes = 0;                 // what the samples of the pass take
    std::uint64_t m_pageAbove = UINT64_MAX;          // samples of more bytes than this go to paged storage
    std::uint64_t m_memoryLeftAtStart = UINT64_MAX;  // memory (not address space) left when the pass began
    bool m_samplesPaged = false;                     // the last pass paged its samples
    std::unique_ptr<tvr::platform::PagedSamplesScope> m_pagedScope;  // while the pass pages them
    void BeginPagingSamples();
    bool m_tooLarge = false;                    // the samples of the pass passed the headroom
    std::atomic<std::uint64_t> m_walkBytes{0};  // bytes the channels walk is past, less those left to fill
    std::atomic<std::uint64_t> m_fillBytes{0};  // bytes filled since
    ProgressFunction m_progress;
    std::atomic<bool> m_stopped{false};  // the progress function asked the read to stop
    bool m_channelsLostStep = false;     // the last channels pass found its walk out of step
};
