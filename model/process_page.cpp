/*
 * Implements deep copying, comparison and table lookup for process pages and their elements. A
 * page copies each element through the element's copy constructor, and an element copies each data
 * record it holds through CopyData, so copies never share records. Equality narrows at each level:
 * a page compares only its elements in order, and an element compares its kind, its rectangle and
 * the one record of that kind. AddFont and AddBitmap deduplicate entries and hand out 16-bit
 * indexes.
 */
#include "model/process_page.h"

#include <utility>

namespace {

// Both missing, or both present and equal.
template <typename T>
bool SameData(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b)
{
    if (!a || !b) return !a && !b;
    return *a == *b;
}

template <typename T>
std::unique_ptr<T> CopyData(const std::unique_ptr<T>& source)
{
    if (!source) return nullptr;
    // Default-constructed, then assigned, so T's operator= decides which fields carry over.
    auto copy = std::make_unique<T>();
    *copy = *source;
    return copy;
}

// The largest std::int16_t value, so every table index fits the int16_t that AddFont and AddBitmap
// return, with -1 left free for a full table.
constexpr std::size_t kMaxIndexedEntries = 32767;

}  // namespace

// ---- kind data ----

bool CTVRTextElementData::operator==(const CTVRTextElementData& o) const
{
    return Text == o.Text && Value1 == o.Value1 && Value2 == o.Value2 && Value3 == o.Value3 &&
           Font == o.Font && FontIndex == o.FontIndex && Flag1 == o.Flag1 && Flag2 == o.Flag2;
}

// Members take their defaults first, so the copy's TransientValue is 0 whatever the source holds.
CTVRNumericElementData::CTVRNumericElementData(const CTVRNumericElementData& other) { *this = other; }

CTVRNumericElementData& CTVRNumericElementData::operator=(const CTVRNumericElementData& o)
{
    if (this == &o) return *this;
    // Saved and restored, so assignment leaves the target's own TransientValue in place.
    const std::uint32_t transient = TransientValue;
    Value1 = o.Value1;
    Value2 = o.Value2;
    Flag1 = o.Flag1;
    Font1 = o.Font1;
    FontIndex1 = o.FontIndex1;
    Value3 = o.Value3;
    Value4 = o.Value4;
    Flag2 = o.Flag2;
    Font2 = o.Font2;
    FontIndex2 = o.FontIndex2;
    Values = o.Values;
    Doubles = o.Doubles;
    TransientValue = transient;
    Value5 = o.Value5;
    Color = o.Color;
    Flag3 = o.Flag3;
    Value6 = o.Value6;
    Flag4 = o.Flag4;
    Flag5 = o.Flag5;
    Value7 = o.Value7;
    Texts = o.Texts;
    return *this;
}

// TransientValue is left out, matching assignment, so a copy compares equal to its source.
bool CTVRNumericElementData::operator==(const CTVRNumericElementData& o) const
{
    return Value1 == o.Value1 && Value2 == o.Value2 && Flag1 == o.Flag1 && Font1 == o.Font1 &&
           FontIndex1 == o.FontIndex1 && Value3 == o.Value3 && Value4 == o.Value4 && Flag2 == o.Flag2 &&
           Font2 == o.Font2 && FontIndex2 == o.FontIndex2 && Values == o.Values && Doubles == o.Doubles &&
           Value5 == o.Value5 && Color == o.Color && Flag3 == o.Flag3 && Value6 == o.Value6 &&
           Flag4 == o.Flag4 && Flag5 == o.Flag5 && Value7 == o.Value7 && Texts == o.Texts;
}

bool CTVRValueSheetElementData::operator==(const CTVRValueSheetElementData& o) const
{
    return Flag1 == o.Flag1 && Flag2 == o.Flag2 && FontIndex == o.FontIndex && Value1 == o.Value1 &&
           Value2 == o.Value2 && Font == o.Font && Values == o.Values;
}

// Text3 keeps its default because assignment skips it.
CTVRButtonElementData::CTVRButtonElementData(const CTVRButtonElementData& other) { *this = other; }

CTVRButtonElementData& CTVRButtonElementData::operator=(const CTVRButtonElementData& o)
{
    if (this == &o) return *this;
    Values = o.Values;
    Flag = o.Flag;
    Text1 = o.Text1;
    Font = o.Font;
    FontIndex = o.FontIndex;
    Value7 = o.Value7;
    Text2 = o.Text2;
    return *this;
}

bool CTVRButtonElementData::operator==(const CTVRButtonElementData& o) const
{
    return Values == o.Values && Flag == o.Flag && Text1 == o.Text1 && Font == o.Font &&
           FontIndex == o.FontIndex && Value7 == o.Value7 && Text2 == o.Text2;
}

bool CTVRCameraElementData::operator==(const CTVRCameraElementData& o) const
{
    return Value1 == o.Value1 && Text1 == o.Text1 && Value2 == o.Value2 && Text2 == o.Text2 &&
           Text3 == o.Text3 && Text4 == o.Text4 && Text6 == o.Text6 && Values == o.Values &&
           Shorts == o.Shorts && Flags == o.Flags && Values2 == o.Values2;
}

// ---- element ----

CTVRProcessElement::CTVRProcessElement(const CTVRProcessElement& other) { *this = other; }

// Every record is copied, not only the one for Kind, so records of other kinds survive a copy too.
CTVRProcessElement& CTVRProcessElement::operator=(const CTVRProcessElement& o)
{
    // Deleting our own data first would destroy the source when it is this element.
    if (this == &o) return *this;
    Kind = o.Kind;
    Left = o.Left;
    Top = o.Top;
    Right = o.Right;
    Bottom = o.Bottom;
    // An absent source record yields null, and assigning it releases the target's record.
    TextData = CopyData(o.TextData);
    NumericData = CopyData(o.NumericData);
    ButtonData = CopyData(o.ButtonData);
    ValueSheetData = CopyData(o.ValueSheetData);
    Settings = CopyData(o.Settings);
    PictureData = CopyData(o.PictureData);
    CameraData = CopyData(o.CameraData);
    return *this;
}

bool CTVRProcessElement::operator==(const CTVRProcessElement& o) const
{
    if (Kind != o.Kind || Left != o.Left || Top != o.Top || Right != o.Right || Bottom != o.Bottom)
        return false;
    // Only the record for Kind is compared; other records the element may hold are ignored.
    switch (Kind) {
        case TVR_ELEMENT_TEXT:
            return SameData(TextData, o.TextData);
        case TVR_ELEMENT_NUMERIC:
            return SameData(NumericData, o.NumericData);
        case TVR_ELEMENT_CURVE_WINDOW:
        case TVR_ELEMENT_BAR_DISPLAY:
        case TVR_ELEMENT_METER:
            return SameData(Settings, o.Settings);
        case TVR_ELEMENT_VALUE_SHEET:
            return SameData(ValueSheetData, o.ValueSheetData);
        case TVR_ELEMENT_BUTTON:
            return SameData(ButtonData, o.ButtonData);
        case TVR_ELEMENT_IMAGE:
            return SameData(PictureData, o.PictureData);
        case TVR_ELEMENT_CAMERA:
            return SameData(CameraData, o.CameraData);
        default:
            return true;
    }
}

void CTVRProcessElement::DeleteData()
{
    TextData.reset();
    NumericData.reset();
    ButtonData.reset();
    ValueSheetData.reset();
    Settings.reset();
    PictureData.reset();
    CameraData.reset();
}

// ---- page ----

CTVRProcessPage::CTVRProcessPage(const CTVRProcessPage& other) { *this = other; }

CTVRProcessPage& CTVRProcessPage::operator=(const CTVRProcessPage& o)
{
    if (this == &o) return *this;
    HeaderValue1 = o.HeaderValue1;
    HeaderValue2 = o.HeaderValue2;
    HeaderValue3 = o.HeaderValue3;
    HeaderValue4 = o.HeaderValue4;
    HeaderValue5 = o.HeaderValue5;
    HeaderValue6 = o.HeaderValue6;
    HeaderValue7 = o.HeaderValue7;
    // Cleared after the header is copied and before the tables are refilled; without the
    // self-check above, this would wipe the source too.
    RemoveAll();
    Fonts = o.Fonts;
    Elements.reserve(o.Elements.size());
    // Dereferences each source element, relying on Elements never holding null; each copy goes
    // through the element's copy constructor.
    for (const auto& element : o.Elements) Elements.push_back(std::make_unique<CTVRProcessElement>(*element));
    Bitmaps = o.Bitmaps;
    return *this;
}

bool CTVRProcessPage::operator==(const CTVRProcessPage& o) const
{
    // Order matters: the same elements in another order compare unequal.
    if (Elements.size() != o.Elements.size()) return false;
    for (std::size_t i = 0; i < Elements.size(); ++i) {
        if (!(*Elements[i] == *o.Elements[i])) return false;
    }
    return true;
}

void CTVRProcessPage::RemoveAll()
{
    // clear keeps the vectors' capacity; Clear releases it.
    Fonts.clear();
    Elements.clear();
    Bitmaps.clear();
}

void CTVRProcessPage::Clear()
{
    RemoveAll();
    Fonts.shrink_to_fit();
    Elements.shrink_to_fit();
    Bitmaps.shrink_to_fit();
}

std::int16_t CTVRProcessPage::AddFont(const CTVRFont& font)
{
    // The search is bounded by kMaxIndexedEntries, so the cast never sees an index above 32767.
    for (std::size_t i = 0; i < Fonts.size() && i < kMaxIndexedEntries; ++i) {
        if (Fonts[i] == font) return static_cast<std::int16_t>(i);
    }
    // E.g. with 3 fonts a new one gets index 3, and a font equal to none of 32767 gets -1 and is
    // not added.
    if (Fonts.size() >= kMaxIndexedEntries) return -1;
    Fonts.push_back(font);
    return static_cast<std::int16_t>(Fonts.size() - 1);
}

std::int16_t CTVRProcessPage::AddBitmap(const CTVRPixmap& bitmap)
{
    // Same scheme as AddFont, with bitmaps matched by CTVRPixmap's operator==.
    for (std::size_t i = 0; i < Bitmaps.size() && i < kMaxIndexedEntries; ++i) {
        if (Bitmaps[i] == bitmap) return static_cast<std::int16_t>(i);
    }
    if (Bitmaps.size() >= kMaxIndexedEntries) return -1;
    Bitmaps.push_back(bitmap);
    return static_cast<std::int16_t>(Bitmaps.size() - 1);
}
