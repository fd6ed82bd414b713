// CTVRTvdFile: the process-page section, its pass and its writer.
//
// A page section is a start mark 100 with a tag byte, the page header, fonts, bitmaps and elements (each
// element followed by the data block of its kind, or a nested section with tag 1 for display settings and
// the value sheet) and the end mark 101 with the same tag. Every payload is read under the walk's payload
// limit into a fresh record that replaces the old one only when the whole block was there.
#include "formats/tvd_file.h"

#include "formats/tvd_load_scope.h"

#include "model/display_settings.h"
#include "model/process_page.h"
#include "foundation/font.h"
#include "foundation/pixmap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Internal result of the section readers: the data ended where a block or mark was due. The page keeps
// what was read and the pass ends with 0.
constexpr std::int32_t kSectionCut = 1;

// Tag carried by the nested sections inside element kind data (display settings and the value
// sheet). Both the start mark and the end mark must carry it, or the reader returns kErrPageBlock
// or kErrSection.
constexpr std::uint8_t kElementTag = 1;
// Tag the writer puts on the page section's start and end marks. The reader accepts any start tag
// and only requires the end mark to repeat it.
constexpr std::uint8_t kPageTag = 0;

// Field reads of the kind-data layouts; short reads are noted by the file's short-read state.
class FieldReader {
public:
    // Each numeric read goes through ReadValue, so a short read shows only when the caller's
    // EndFields checks the file's short-read state.
    explicit FieldReader(CTVRTvdFile& file) : m_file(file) {}
    void U8(std::uint8_t& v) { m_file.ReadValue(v); }
    void I16(std::int16_t& v) { m_file.ReadValue(v); }
    void U32(std::uint32_t& v) { m_file.ReadValue(v); }
    // Widens one stored byte into a 32-bit field. Paired with the writer's U32AsU8, which keeps
    // only the low byte: 200 round-trips, but 0x1FF would come back as 0xFF.
    void U32AsU8(std::uint32_t& v)
    {
        std::uint8_t byte = 0;
        m_file.ReadValue(byte);
        v = byte;
    }
    void F64(double& v) { m_file.ReadValue(v); }
    void Text(CTVRString& text)
    {
        // ReadText16 reports failure by its result rather than through the short-read state. The
        // flag is kept here so that the block readers can reject the record through Cut().
        if (m_file.ReadText16(text) != 0) m_cut = true;
    }
    bool Cut() const { return m_cut; }

private:
    CTVRTvdFile& m_file;
    bool m_cut = false;
};

// The same layouts into a payload, so a block's length is what its fields take.
class FieldWriter {
public:
    // Appends to a byte vector, so the payload length is known before anything is written to the
    // file.
    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    // The cast keeps the two's-complement bits: -2 is written as FE FF.
    void I16(std::int16_t v) { Put(static_cast<std::uint16_t>(v), 2); }
    void U32(std::uint32_t v) { Put(v, 4); }
    void U32AsU8(std::uint32_t v) { U8(static_cast<std::uint8_t>(v)); }
    void F64(double v)
    {
        // The double's bit pattern is copied as an integer and written as 8 bytes, low byte first.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        Put(bits, 8);
    }
    void Text(const CTVRString& text)
    {
        // The 16-bit length field caps a text at 65535 bytes. A longer text is written as only its
        // first 65535 bytes, so a text field takes 2 + n bytes.
        const auto n = static_cast<std::uint16_t>(std::min<std::int32_t>(text.GetLength(), 65535));
        Put(n, 2);
        m_bytes.insert(m_bytes.end(), text.GetString(), text.GetString() + n);
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    // Writes the lowest `width` bytes, least significant first: Put(0x01020304, 4) gives 04 03 02
    // 01.
    void Put(std::uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i) m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::vector<std::uint8_t> m_bytes;
};

// The layouts, shared by reader and writer (R is the record, const for the writer).
template <typename IO, typename R>
void TextFields(IO& io, R& d, bool version2)
{
    // Field order for text data. Version 1 has no Flag2 byte, so "hi" takes 19 bytes as version 1
    // and 20 bytes as version 2 (2+2 for the text, 12 for the values, 2 flags, 2 for the font
    // index).
    io.Text(d.Text);
    io.U32(d.Value1);
    io.U32(d.Value2);
    io.U32(d.Value3);
    io.U8(d.Flag1);
    if (version2) io.U8(d.Flag2);
    io.I16(d.FontIndex);
}

// version 1 (75), 2 (89: two more values), 3 (98: a third text, then as 89).
template <typename IO, typename R>
void NumericFields(IO& io, R& d, int version)
{
    io.Text(d.Texts[0]);
    io.Text(d.Texts[1]);
    if (version == 3) io.Text(d.Texts[2]);
    io.U32(d.Value1);
    io.U32(d.Value2);
    io.U8(d.Flag1);
    io.U32(d.Value3);
    io.U32(d.Value4);
    io.U8(d.Flag2);
    // How many values and doubles are read or written comes from the record's containers, so the
    // reader and the writer use the same count.
    for (auto& value : d.Values) io.U32(value);
    for (auto& value : d.Doubles) io.F64(value);
    io.U32(d.TransientValue);
    io.U32(d.Value5);
    io.U8(d.Flag3);
    io.U32(d.Value6);
    io.I16(d.FontIndex1);
    io.I16(d.FontIndex2);
    io.U8(d.Flag4);
    io.U8(d.Flag5);
    // Version 1 stops at Flag5. The writer always uses version 3, so its blocks carry all three
    // texts and these two values.
    if (version >= 2) {
        io.U32(d.Value7);
        io.U32(d.Color);
    }
}

template <typename IO, typename R>
void ButtonFields(IO& io, R& d)
{
    // Field order for button data; the reader and the writer both go through this layout.
    io.Text(d.Text2);
    io.Text(d.Text3);
    for (auto& value : d.Values) io.U32(value);
    io.U8(d.Flag);
    io.U32(d.Value7);
    io.I16(d.FontIndex);
}

template <typename IO, typename R>
void CameraFields(IO& io, R& d)
{
    // Field order for camera data. Only the low byte of Values2[1] is kept.
    io.U32(d.Value1);
    io.Text(d.Text1);
    io.Text(d.Text2);
    io.Text(d.Text3);
    io.Text(d.Text4);
    io.Text(d.Text5);
    io.Text(d.Text6);
    io.U32(d.Value2);
    for (auto& value : d.Values) io.U32(value);
    for (auto& value : d.Shorts) io.I16(value);
    for (auto& flag : d.Flags) io.U8(flag);
    io.U32(d.Values2[0]);
    io.U32AsU8(d.Values2[1]);  // the layout keeps one byte of it
}

template <typename IO, typename R, typename Count>
void ValueSheetFields(IO& io, R& d, Count& rows, Count& criteria)
{
    // The row and criterion counts are not stored in the record. The reader fills its own locals
    // with them, and the writer passes the container sizes.
    io.U8(d.Flag1);
    io.U8(d.Flag2);
    io.I16(d.FontIndex);
    io.I16(d.Value1);
    io.U32(d.Value2);
    for (auto& value : d.Values) io.U32(value);
    io.U32(rows);
    io.U32(criteria);
}

// Clamps a container size to a count limit. Capped(70000, 65536) gives 65536, so only indexes 0 to
// 65535 are written.
std::uint32_t Capped(std::size_t n, std::size_t cap) { return static_cast<std::uint32_t>(std::min(n, cap)); }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// the pass

std::int32_t CTVRTvdFile::ReadProcessPage(CTVRProcessPage& page, bool* unknownBlocks)
{
    bool unknown = false;
    const std::int32_t begun = BeginWalk(&unknown);
    // Cleared before the early return, so a caller never sees a stale true when the walk could not
    // begin.
    if (unknownBlocks != nullptr) *unknownBlocks = false;
    if (begun != 0) return begun;
    // Every element may make tables of its own: the whole page is one load.
    LoadScope load(*this);
    std::int32_t result = 0;
    // Blocks that are not a section start belong to other passes. They are stepped over and noted
    // as unknown until the first section start is found.
    for (;;) {
        std::uint8_t id = 0;
        if (ReadBlockType(id) != 0) break;
        CTVRTvdBlock block;
        if (ReadFraming(id, block) != 0) {
            // A missing tag after a start mark is an error. A framing failure on any other block
            // just ends the pass with 0.
            if (id == kIdSectionStart) result = kErrEndOfData;  // the section's tag is missing
            break;
        }
        if (id != kIdSectionStart) {
            SkipPayload(block, &unknown);
            continue;
        }
        // Only the first page section is read. A cut inside it keeps what was read and turns into
        // success; with no section at all, the page is left untouched.
        result = ReadPageSection(page, block.Tag, &unknown);
        if (result == kSectionCut) result = 0;
        break;
    }
    // Reported on every path, including errors, so a caller can tell that foreign blocks were
    // skipped.
    if (unknownBlocks != nullptr) *unknownBlocks = unknown;
    return result;
}

std::int32_t CTVRTvdFile::ReadPageSection(CTVRProcessPage& page, std::uint8_t tag, bool* unknownBlocks)
{
    std::uint8_t id = 0;
    CTVRTvdBlock block;
    // The first block of a section is always read as the page header, whatever its id. Only
    // kIdPageHeaderV1 selects the short layout.
    if (ReadBlockType(id) != 0 || ReadFraming(id, block) != 0) return kSectionCut;
    LimitToPayload(block);
    std::int32_t result = ReadPageHeaderBlock(page, id);
    // FinishPayload runs before the result is checked, so every LimitToPayload is paired with it
    // before any return.
    FinishPayload(block);
    if (result != 0) return result;

    for (;;) {
        // Data ending between blocks counts as a cut, and the pass keeps the page as read so far.
        if (ReadBlockType(id) != 0) return kSectionCut;
        if (id == kIdSectionEnd) {
            std::uint8_t endTag = 0;
            if (ReadTag(endTag) != 0) return kSectionCut;
            // A mismatched end tag returns kErrPageTag, while the elements read before it stay in
            // the page.
            return endTag == tag ? 0 : kErrPageTag;
        }
        // Checked before framing, so an unexpected block's payload is never read.
        if (id != kIdFont && id != kIdBitmap && id != kIdPageElement) return kErrPageBlock;
        if (ReadFraming(id, block) != 0) return kSectionCut;
        // Set only by an element block, and only on success. A font or bitmap block therefore
        // never triggers a kind-data read.
        CTVRProcessElement* element = nullptr;
        LimitToPayload(block);
        if (id == kIdFont) {
            result = ReadPageFontBlock(page);
        } else if (id == kIdBitmap) {
            result = ReadPageBitmapBlock(page);
        } else {
            result = ReadPageElementBlock(page, element);
        }
        FinishPayload(block);
        if (result != 0) return result;
        // Kind data is a separate block that follows the element block, so it is read after the
        // element's payload limit has ended.
        if (element != nullptr) {
            result = ReadElementKindData(*element, unknownBlocks);
            if (result != 0) return result;
        }
    }
}

std::int32_t CTVRTvdFile::ReadElementKindData(CTVRProcessElement& element, bool* unknownBlocks)
{
    // Kinds outside the list below read no id at all, so whatever follows is taken as the next
    // page block.
    const std::int32_t kind = element.Kind;
    // Only kinds that carry data read an id here: a lamp or an unknown kind is followed directly by the
    // next page block.
    switch (kind) {
        case TVR_ELEMENT_TEXT:
        case TVR_ELEMENT_NUMERIC:
        case TVR_ELEMENT_CURVE_WINDOW:
        case TVR_ELEMENT_BAR_DISPLAY:
        case TVR_ELEMENT_VALUE_SHEET:
        case TVR_ELEMENT_BUTTON:
        case TVR_ELEMENT_METER:
        case TVR_ELEMENT_IMAGE:
        case TVR_ELEMENT_CAMERA:
            break;
        default:
            return 0;
    }
    std::uint8_t id = 0;
    if (ReadBlockType(id) != 0) return kSectionCut;
    CTVRTvdBlock block;

    // Curve windows, bar displays and meters carry a nested settings section tagged 1 instead of a
    // single payload block. Errors here are kErrPageBlock.
    if (kind == TVR_ELEMENT_CURVE_WINDOW || kind == TVR_ELEMENT_BAR_DISPLAY || kind == TVR_ELEMENT_METER) {
        if (id != kIdSectionStart) return kErrPageBlock;
        if (ReadFraming(id, block) != 0) return kSectionCut;
        if (block.Tag != kElementTag) return kErrPageBlock;
        // The settings object is created before it is read, so a failed read leaves the element
        // holding what was read of it.
        element.Settings = std::make_unique<CTVRDisplaySettings>();
        bool nestedUnknown = false;
        const std::int32_t result = ReadSettingsBlocks(*element.Settings, true, &nestedUnknown, true);
        // The nested pass's flag can only set the outer flag, never clear it.
        if (nestedUnknown && unknownBlocks != nullptr) *unknownBlocks = true;
        if (result != 0) return result;
        // Only the tag follows here: the settings reader returns with the end mark's id already
        // consumed.
        std::uint8_t endTag = 0;
        if (ReadTag(endTag) != 0) return kSectionCut;
        return endTag == kElementTag ? 0 : kErrPageBlock;
    }
    if (kind == TVR_ELEMENT_VALUE_SHEET) {
        // Value sheet framing errors are kErrSection, unlike the kErrPageBlock used for settings
        // sections.
        if (id != kIdSectionStart) return kErrSection;
        if (ReadFraming(id, block) != 0) return kSectionCut;
        if (block.Tag != kElementTag) return kErrSection;
        return ReadValueSheetSection(element);
    }

    // The id must fit the element's kind before the block is framed. A text element followed by a
    // camera block, for example, returns kErrSection without reading the block.
    bool expected = false;
    switch (kind) {
        case TVR_ELEMENT_TEXT:
            expected = id == kIdPageTextV1 || id == kIdPageTextV2;
            break;
        case TVR_ELEMENT_NUMERIC:
            expected = id == kIdPageNumericV1 || id == kIdPageNumericV2 || id == kIdPageNumericV3;
            break;
        case TVR_ELEMENT_BUTTON:
            expected = id == kIdPageButton;
            break;
        case TVR_ELEMENT_IMAGE:
            expected = id == kIdPagePicture;
            break;
        // Only camera elements reach this branch, because every other listed kind has already
        // returned or has its own case.
        default:
            expected = id == kIdPageCamera;
            break;
    }
    if (!expected) return kErrSection;
    if (ReadFraming(id, block) != 0) return kSectionCut;
    LimitToPayload(block);
    std::int32_t result = 0;
    switch (kind) {
        case TVR_ELEMENT_TEXT:
            result = ReadTextElementBlock(element, id);
            break;
        case TVR_ELEMENT_NUMERIC:
            result = ReadNumericElementBlock(element, id);
            break;
        case TVR_ELEMENT_BUTTON:
            result = ReadButtonElementBlock(element);
            break;
        case TVR_ELEMENT_IMAGE:
            result = ReadPictureElementBlock(element);
            break;
        default:
            result = ReadCameraElementBlock(element);
            break;
    }
    FinishPayload(block);
    return result;
}

// A value sheet section holds its header block, then the counted row entries and criterion
// entries, then the end mark tagged 1.
std::int32_t CTVRTvdFile::ReadValueSheetSection(CTVRProcessElement& element)
{
    std::uint8_t id = 0;
    CTVRTvdBlock block;
    if (ReadBlockType(id) != 0) return kSectionCut;
    if (id != kIdPageValueSheet) return kErrSection;
    if (ReadFraming(id, block) != 0) return kSectionCut;
    std::uint32_t rows = 0;
    std::uint32_t criteria = 0;
    LimitToPayload(block);
    // On success this sets element.ValueSheetData, which the entry loops below depend on.
    const std::int32_t result = ReadValueSheetBlock(element, rows, criteria);
    FinishPayload(block);
    if (result != 0) return result;

    // The counts come from the file: nothing is reserved for them, each entry is read only while the
    // data holds it.
    CTVRValueSheetElementData& sheet = *element.ValueSheetData;
    for (std::uint32_t i = 0; i < rows; ++i) {
        std::uint32_t number = 0;
        // A row entry is an id and a 32-bit number with no length field. A wrong id or missing
        // bytes returns kErrPageRow and keeps the rows already added.
        if (ReadBlockType(id) != 0 || id != kIdPageRow || !ReadValue(number)) return kErrPageRow;
        sheet.Rows.push_back(CTVRValueSheetRow{CTVRString(), number});
    }
    for (std::uint32_t i = 0; i < criteria; ++i) {
        CTVRString a;
        CTVRString b;
        // Criterion entries have no length field either; each is two 16-bit-counted texts straight
        // after its id.
        if (ReadBlockType(id) != 0 || id != kIdPageCriterion || ReadText16(a) != 0 || ReadText16(b) != 0)
            return kErrPageRow;
        // The first stored text goes into the second field and the second into the first,
        // mirroring the writer's order.
        sheet.Criteria.push_back(CTVRValueSheetCriterion{b, a, CTVRString(), 0});
    }
    // After the counted entries, the next block must be the section end mark carrying tag 1.
    if (ReadBlockType(id) != 0) return kSectionCut;
    if (id != kIdSectionEnd) return kErrPageBlock;
    std::uint8_t endTag = 0;
    if (ReadTag(endTag) != 0) return kSectionCut;
    return endTag == kElementTag ? 0 : kErrPageBlock;
}

// ---------------------------------------------------------------------------------------------------
// page block readers

std::int32_t CTVRTvdFile::ReadPageHeaderBlock(CTVRProcessPage& page, std::uint8_t id)
{
    if (!IsOpen()) return kErrNotOpen;
    // The short-read state is saved here and restored by EndFields, which reports whether any read
    // in between came up short.
    const bool earlier = BeginFields();
    std::uint32_t value1 = 0;
    std::uint8_t value2 = 0, value5 = 0;
    // Fields 6 and 7 start from the page's current values, so a version 1 header, which lacks
    // them, leaves them unchanged.
    std::int16_t value3 = 0, value4 = 0, value6 = page.HeaderValue6, value7 = page.HeaderValue7;
    ReadValue(value1);
    ReadValue(value2);
    ReadValue(value3);
    ReadValue(value4);
    ReadValue(value5);
    if (id != kIdPageHeaderV1) {
        ReadValue(value6);
        ReadValue(value7);
    }
    if (EndFields(earlier)) return kErrEndOfData;
    // The page is changed only after every field has been read, so a short header leaves all seven
    // values as they were.
    page.HeaderValue1 = value1;
    page.HeaderValue2 = value2;
    page.HeaderValue3 = value3;
    page.HeaderValue4 = value4;
    page.HeaderValue5 = value5;
    page.HeaderValue6 = value6;
    page.HeaderValue7 = value7;
    return 0;
}

// The page's font and bitmap tables are read like the settings' ones (tvd_settings.cpp).
std::int32_t CTVRTvdFile::ReadPageFontBlock(CTVRProcessPage& page)
{
    // Delegates to the shared indexed font reader; the font block's own index field chooses the
    // table entry it fills.
    return ReadIndexedFontBlock(page.Fonts);
}

std::int32_t CTVRTvdFile::ReadPageBitmapBlock(CTVRProcessPage& page)
{
    return ReadIndexedBitmapBlock(page.Bitmaps);
}

std::int32_t CTVRTvdFile::ReadPageElementBlock(CTVRProcessPage& page, CTVRProcessElement*& element)
{
    // Cleared first, so on any failure the caller reads no kind data for this block.
    element = nullptr;
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    std::uint16_t index = 0;
    std::uint8_t kind = 0;
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    ReadValue(index);
    ReadValue(kind);
    ReadValue(left);
    ReadValue(top);
    ReadValue(right);
    ReadValue(bottom);
    if (EndFields(earlier)) return kErrEndOfData;
    // A few bytes can name the last index: the elements up to it are made only while the load's budget
    // allows them.
    if (!AllowTableGrowth(page.Elements.size(), index,
                          sizeof(CTVRProcessElement) + sizeof(std::unique_ptr<CTVRProcessElement>)))
        return kErrEndOfData;
    while (page.Elements.size() <= index) page.Elements.push_back(std::make_unique<CTVRProcessElement>());
    // Indexes may arrive in any order. Index 2 on an empty page creates elements 0 to 2, with 0
    // and 1 left as defaults; a repeated index reuses its element after DeleteData drops the old
    // kind data.
    element = page.Elements[index].get();
    element->DeleteData();
    // The kind byte and the coordinates are stored as read; only the writer puts the corners in
    // order.
    element->Kind = kind;
    element->Left = left;
    element->Top = top;
    element->Right = right;
    element->Bottom = bottom;
    return 0;
}

std::int32_t CTVRTvdFile::ReadTextElementBlock(CTVRProcessElement& element, std::uint8_t id)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    // Read into a fresh record, so a short or cut block leaves the element's previous TextData in
    // place.
    auto data = std::make_unique<CTVRTextElementData>();
    FieldReader reader(*this);
    TextFields(reader, *data, id == kIdPageTextV2);
    if (EndFields(earlier) || reader.Cut()) return kErrEndOfData;
    element.TextData = std::move(data);
    return 0;
}

std::int32_t CTVRTvdFile::ReadNumericElementBlock(CTVRProcessElement& element, std::uint8_t id)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    auto data = std::make_unique<CTVRNumericElementData>();
    FieldReader reader(*this);
    // Maps the block id to a layout version; any id other than V1 and V2 reaches here only as V3.
    NumericFields(reader, *data, id == kIdPageNumericV1 ? 1 : id == kIdPageNumericV2 ? 2 : 3);
    if (EndFields(earlier) || reader.Cut()) return kErrEndOfData;
    element.NumericData = std::move(data);
    return 0;
}

std::int32_t CTVRTvdFile::ReadButtonElementBlock(CTVRProcessElement& element)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    auto data = std::make_unique<CTVRButtonElementData>();
    FieldReader reader(*this);
    ButtonFields(reader, *data);
    if (EndFields(earlier) || reader.Cut()) return kErrEndOfData;
    element.ButtonData = std::move(data);
    return 0;
}

// Picture data is just a 16-bit bitmap index.
std::int32_t CTVRTvdFile::ReadPictureElementBlock(CTVRProcessElement& element)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    std::int16_t index = 0;
    ReadValue(index);
    if (EndFields(earlier)) return kErrEndOfData;
    element.PictureData = std::make_unique<CTVRPictureElementData>();
    element.PictureData->BitmapIndex = index;
    return 0;
}

// Camera data follows the same pattern: a fresh record that replaces the old one only on a
// complete read.
std::int32_t CTVRTvdFile::ReadCameraElementBlock(CTVRProcessElement& element)
{
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    auto data = std::make_unique<CTVRCameraElementData>();
    FieldReader reader(*this);
    CameraFields(reader, *data);
    if (EndFields(earlier) || reader.Cut()) return kErrEndOfData;
    element.CameraData = std::move(data);
    return 0;
}

std::int32_t CTVRTvdFile::ReadValueSheetBlock(CTVRProcessElement& element, std::uint32_t& rows,
                                              std::uint32_t& criteria)
{
    // The counts are zeroed first, so a failed header leaves the caller with no entries to read.
    rows = 0;
    criteria = 0;
    if (!IsOpen()) return kErrNotOpen;
    const bool earlier = BeginFields();
    auto data = std::make_unique<CTVRValueSheetElementData>();
    FieldReader reader(*this);
    std::uint32_t rowCount = 0;
    std::uint32_t criterionCount = 0;
    ValueSheetFields(reader, *data, rowCount, criterionCount);
    // This layout has no texts, so only the short-read state needs checking.
    if (EndFields(earlier)) return kErrEndOfData;
    element.ValueSheetData = std::move(data);
    rows = rowCount;
    criteria = criterionCount;
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// writer

namespace {

// The length is taken from the finished payload, so it always matches the bytes that follow.
void WritePayloadBlock(CTVRTvdFile& file, std::uint8_t id, const FieldWriter& fields)
{
    const std::vector<std::uint8_t>& bytes = fields.Bytes();
    file.WriteUInt8(id);
    file.WriteBlockLength(static_cast<std::uint32_t>(bytes.size()));
    file.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// Returns the fallback when no data is present. A temporary fallback lives only until the end of
// the full expression it appears in.
template <typename T>
const T& OrDefault(const std::unique_ptr<T>& data, const T& fallback)
{
    return data ? *data : fallback;
}

}  // namespace

std::int32_t CTVRTvdFile::WriteProcessPage(const CTVRProcessPage& page)
{
    if (!IsOpen()) return kErrNotOpen;
    // Start mark with tag 0, followed by a version 2 header whose 14 bytes are 4+1+2+2+1+2+2.
    WriteUInt8(kIdSectionStart);
    WriteUInt8(kPageTag);
    WriteUInt8(kIdPageHeaderV2);
    WriteBlockLength(14);
    WriteUInt32(page.HeaderValue1);
    WriteUInt8(page.HeaderValue2);
    WriteInt16(page.HeaderValue3);
    WriteInt16(page.HeaderValue4);
    WriteUInt8(page.HeaderValue5);
    WriteInt16(page.HeaderValue6);
    WriteInt16(page.HeaderValue7);
    // Table indexes are 16-bit fields.
    for (std::uint32_t i = 0; i < Capped(page.Fonts.size(), 65536); ++i) {
        const CTVRFont& font = page.Fonts[i];
        WriteUInt8(kIdFont);
        // The length is computed before the record is written, so it has to follow
        // WriteFontRecord's layout for the face name.
        WriteBlockLength(30 + GetText8Size(font.m_FaceName));
        WriteUInt16(static_cast<std::uint16_t>(i));
        WriteFontRecord(font);
    }
    for (std::uint32_t i = 0; i < Capped(page.Bitmaps.size(), 65536); ++i) {
        const CTVRPixmap& pixmap = page.Bitmaps[i];
        // A bitmap without pixels counts as 0 pixels. The length is 10 plus 3 per pixel, so a 2×1
        // bitmap gives 16.
        const std::uint64_t pixels =
            pixmap.GetPixels() != nullptr ? std::uint64_t{pixmap.GetWidth()} * pixmap.GetHeight() : 0;
        WriteUInt8(kIdBitmap);
        WriteBlockLength(static_cast<std::uint32_t>(10 + 3 * pixels));
        WriteUInt16(static_cast<std::uint16_t>(i));
        WritePixmapRecord(pixmap);
    }
    for (std::uint32_t i = 0; i < Capped(page.Elements.size(), 65536); ++i) {
        const std::int32_t result = WritePageElement(page, i);
        // An element failure stops the page before its end mark is written.
        if (result != 0) return result;
    }
    WriteUInt8(kIdSectionEnd);
    WriteUInt8(kPageTag);
    return CheckWritten();
}

std::int32_t CTVRTvdFile::WritePageElement(const CTVRProcessPage& page, std::uint32_t index)
{
    if (!IsOpen()) return kErrNotOpen;
    // A missing or null element writes nothing and still succeeds. The reader then fills that slot
    // with a default element when a higher index arrives.
    if (index >= page.Elements.size() || !page.Elements[index]) return 0;
    const CTVRProcessElement& e = *page.Elements[index];
    // The stored kind byte decides what a reader expects next, so it decides what is written too.
    const std::uint8_t kind = static_cast<std::uint8_t>(e.Kind);
    WriteUInt8(kIdPageElement);
    // 11 bytes: a 2-byte index, 1 kind byte and four 2-byte coordinates.
    WriteBlockLength(11);
    WriteUInt16(static_cast<std::uint16_t>(index));
    WriteUInt8(kind);
    // Corners are put in order: Left 50 and Right -50 are written as -50 and 50.
    WriteInt16(static_cast<std::int16_t>(std::min(e.Left, e.Right)));
    WriteInt16(static_cast<std::int16_t>(std::min(e.Top, e.Bottom)));
    WriteInt16(static_cast<std::int16_t>(std::max(e.Left, e.Right)));
    WriteInt16(static_cast<std::int16_t>(std::max(e.Top, e.Bottom)));

    FieldWriter fields;
    switch (kind) {
        case TVR_ELEMENT_TEXT:
            // A kind always gets the block it requires, filled with defaults when the model has no
            // data, because the reader fails on a missing block.
            TextFields(fields, OrDefault(e.TextData, CTVRTextElementData()), true);
            WritePayloadBlock(*this, kIdPageTextV2, fields);
            break;
        case TVR_ELEMENT_NUMERIC:
            NumericFields(fields, OrDefault(e.NumericData, CTVRNumericElementData()), 3);
            WritePayloadBlock(*this, kIdPageNumericV3, fields);
            break;
        case TVR_ELEMENT_CURVE_WINDOW:
        case TVR_ELEMENT_BAR_DISPLAY:
        case TVR_ELEMENT_METER: {
            // Settings always hold a window and an X-axis block, so the nested section never reads as
            // "no settings".
            WriteUInt8(kIdSectionStart);
            WriteUInt8(kElementTag);
            const std::int32_t result =
                WriteSettingsBlocks(OrDefault(e.Settings, CTVRDisplaySettings()), true);
            if (result != 0) return result;
            WriteUInt8(kIdSectionEnd);
            WriteUInt8(kElementTag);
            break;
        }
        case TVR_ELEMENT_VALUE_SHEET: {
            // A named default is used because the reference is read by several statements below,
            // after any temporary would be gone.
            const CTVRValueSheetElementData defaults;
            const CTVRValueSheetElementData& sheet = OrDefault(e.ValueSheetData, defaults);
            // Counts go into 32-bit fields, and the entry loops below write exactly that many
            // entries.
            const std::uint32_t rows = Capped(sheet.Rows.size(), 0xFFFFFFFFu);
            const std::uint32_t criteria = Capped(sheet.Criteria.size(), 0xFFFFFFFFu);
            WriteUInt8(kIdSectionStart);
            WriteUInt8(kElementTag);
            ValueSheetFields(fields, sheet, rows, criteria);
            WritePayloadBlock(*this, kIdPageValueSheet, fields);
            // Rows are written as an id and a number, with no length field, which matches the raw
            // reads in ReadValueSheetSection.
            for (std::uint32_t i = 0; i < rows; ++i) {
                WriteUInt8(kIdPageRow);
                WriteUInt32(sheet.Rows[i].Number);
            }
            for (std::uint32_t i = 0; i < criteria; ++i) {
                // Stored as text A (the second text) and text B (the first).
                FieldWriter texts;
                texts.Text(sheet.Criteria[i].Text2);
                texts.Text(sheet.Criteria[i].Text1);
                WriteUInt8(kIdPageCriterion);
                Write(texts.Bytes().data(), static_cast<std::uint32_t>(texts.Bytes().size()));
            }
            WriteUInt8(kIdSectionEnd);
            WriteUInt8(kElementTag);
            break;
        }
        case TVR_ELEMENT_BUTTON:
            ButtonFields(fields, OrDefault(e.ButtonData, CTVRButtonElementData()));
            WritePayloadBlock(*this, kIdPageButton, fields);
            break;
        case TVR_ELEMENT_IMAGE:
            // Without picture data, the element is written with bitmap index 0.
            fields.I16(e.PictureData ? e.PictureData->BitmapIndex : std::int16_t{0});
            WritePayloadBlock(*this, kIdPagePicture, fields);
            break;
        case TVR_ELEMENT_CAMERA:
            CameraFields(fields, OrDefault(e.CameraData, CTVRCameraElementData()));
            WritePayloadBlock(*this, kIdPageCamera, fields);
            break;
        // Lamps and unknown kinds have no kind data, which matches the reader's early return for
        // them.
        default:
            break;
    }
    // Any write failure since the last check is reported here.
    return CheckWritten();
}
