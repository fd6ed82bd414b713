// A process page: a free layout of display elements (texts, numeric values, curve windows, bar displays,
// lamps, value sheets, buttons, meter displays, images, cameras) with the fonts and pictures they use.
// The page owns its elements; an element owns the data record of its kind. Values without a name belong
// to a page editor this program does not contain: they are carried through the file, copied and compared
// as numbers.
#pragma once

#include "foundation/font.h"
#include "foundation/pixmap.h"
#include "foundation/string.h"
#include "model/display_settings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Element kinds.
enum : std::int32_t {
    TVR_ELEMENT_TEXT = 1,
    TVR_ELEMENT_NUMERIC = 2,
    TVR_ELEMENT_CURVE_WINDOW = 3,
    TVR_ELEMENT_BAR_DISPLAY = 4,
    TVR_ELEMENT_LAMP = 5,
    TVR_ELEMENT_VALUE_SHEET = 6,
    TVR_ELEMENT_BUTTON = 7,
    TVR_ELEMENT_METER = 8,
    TVR_ELEMENT_IMAGE = 9,
    TVR_ELEMENT_CAMERA = 10,
};

// Kind 1.
class CTVRTextElementData {
public:
    bool operator==(const CTVRTextElementData& other) const;  // every field
    bool operator!=(const CTVRTextElementData& other) const { return !(*this == other); }

    CTVRString Text;
    std::uint32_t Value1 = 0;
    std::uint32_t Value2 = 0;
    std::uint32_t Value3 = 0;
    CTVRFont Font;
    std::int16_t FontIndex = -1;  // page font table
    std::uint8_t Flag1 = 0;
    std::uint8_t Flag2 = 0;
};

// Kind 2. TransientValue (the value after the three doubles) is neither copied nor compared.
class CTVRNumericElementData {
public:
    CTVRNumericElementData() = default;
    CTVRNumericElementData(const CTVRNumericElementData& other);  // defaults, then assignment
    CTVRNumericElementData& operator=(const CTVRNumericElementData& other);
    bool operator==(const CTVRNumericElementData& other) const;
    bool operator!=(const CTVRNumericElementData& other) const { return !(*this == other); }

    std::uint32_t Value1 = 0;
    std::uint32_t Value2 = 0;
    std::uint8_t Flag1 = 0;
    CTVRFont Font1;
    std::int16_t FontIndex1 = -1;
    std::uint32_t Value3 = 0;
    std::uint32_t Value4 = 0;
    std::uint8_t Flag2 = 0;
    CTVRFont Font2;
    std::int16_t FontIndex2 = -1;
    std::array<std::uint32_t, 9> Values{};
    std::array<double, 3> Doubles{};
    std::uint32_t TransientValue = 0;
    std::uint32_t Value5 = 1;
    std::uint32_t Color = 0x808080;  // grey
    std::uint8_t Flag3 = 0;
    std::uint32_t Value6 = 0;
    std::uint8_t Flag4 = 0;
    std::uint8_t Flag5 = 0;
    std::uint32_t Value7 = 0xFFFFFFFFu;
    std::array<CTVRString, 3> Texts;
};

struct CTVRValueSheetCriterion {
    bool operator==(const CTVRValueSheetCriterion& other) const = default;
    CTVRString Text1;
    CTVRString Text2;
    CTVRString Text3;
    std::int32_t Number = 0;
};

struct CTVRValueSheetRow {
    bool operator==(const CTVRValueSheetRow& other) const = default;
    CTVRString Text;
    std::uint32_t Number = 0;
};

// Kind 6. Assignment replaces the criteria and rows with copies of the source's; equality looks at the
// fields only, not at the criteria and rows.
class CTVRValueSheetElementData {
public:
    bool operator==(const CTVRValueSheetElementData& other) const;
    bool operator!=(const CTVRValueSheetElementData& other) const { return !(*this == other); }

    std::uint8_t Flag1 = 0;
    std::uint8_t Flag2 = 0;
    std::int16_t FontIndex = -1;
    std::int16_t Value1 = 0;
    std::uint32_t Value2 = 0;
    CTVRFont Font;
    std::array<std::uint32_t, 4> Values{};
    std::vector<CTVRValueSheetCriterion> Criteria;
    std::vector<CTVRValueSheetRow> Rows;
};

// Kind 7. Text3 is neither copied nor compared; Text1 is not stored in files.
class CTVRButtonElementData {
public:
    CTVRButtonElementData() = default;
    CTVRButtonElementData(const CTVRButtonElementData& other);  // defaults, then assignment
    CTVRButtonElementData& operator=(const CTVRButtonElementData& other);
    bool operator==(const CTVRButtonElementData& other) const;
    bool operator!=(const CTVRButtonElementData& other) const { return !(*this == other); }

    std::array<std::uint32_t, 6> Values{};
    std::uint8_t Flag = 0;
    CTVRString Text1;
    CTVRFont Font;
    std::int16_t FontIndex = 0;
    std::uint32_t Value7 = 0;
    CTVRString Text2;
    CTVRString Text3;
};

// Kind 9. Compared by the bitmap index alone.
class CTVRPictureElementData {
public:
    bool operator==(const CTVRPictureElementData& other) const { return BitmapIndex == other.BitmapIndex; }
    bool operator!=(const CTVRPictureElementData& other) const { return !(*this == other); }

    std::int16_t BitmapIndex = 0;  // page bitmap table
    CTVRPixmap Picture;
};

// Kind 10. Text5 takes no part in the comparison.
class CTVRCameraElementData {
public:
    bool operator==(const CTVRCameraElementData& other) const;
    bool operator!=(const CTVRCameraElementData& other) const { return !(*this == other); }

    std::uint32_t Value1 = 0;
    CTVRString Text1;
    std::uint32_t Value2 = 0;
    CTVRString Text2;
    CTVRString Text3;
    CTVRString Text4;
    CTVRString Text5;
    CTVRString Text6;
    std::array<std::uint32_t, 3> Values{};
    std::array<std::int16_t, 2> Shorts{};
    std::array<std::uint8_t, 6> Flags{};
    std::array<std::uint32_t, 2> Values2{};
};

class CTVRProcessElement {
public:
    CTVRProcessElement() = default;
    CTVRProcessElement(const CTVRProcessElement& other);  // an empty element, then assignment
    // Kind and rectangle, and a copy of every data record the source holds (its own are deleted first).
    CTVRProcessElement& operator=(const CTVRProcessElement& other);
    // Kind, rectangle and the data of the kind (kinds 3, 4, 8: the display settings); kind 5 and unknown
    // kinds by kind and rectangle alone.
    bool operator==(const CTVRProcessElement& other) const;
    bool operator!=(const CTVRProcessElement& other) const { return !(*this == other); }
    // Deletes whichever data records the element holds.
    void DeleteData();

    std::int32_t Kind = 0;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    std::unique_ptr<CTVRTextElementData> TextData;
    std::unique_ptr<CTVRNumericElementData> NumericData;
    std::unique_ptr<CTVRButtonElementData> ButtonData;
    std::unique_ptr<CTVRValueSheetElementData> ValueSheetData;
    std::unique_ptr<CTVRDisplaySettings> Settings;  // kinds 3, 4, 8
    std::unique_ptr<CTVRPictureElementData> PictureData;
    std::unique_ptr<CTVRCameraElementData> CameraData;
};

class CTVRProcessPage {
public:
    CTVRProcessPage() = default;
    CTVRProcessPage(const CTVRProcessPage& other);  // empty tables, then assignment
    // The header and copies of the source's elements, fonts and pictures, in order.
    CTVRProcessPage& operator=(const CTVRProcessPage& other);
    // Equal element counts and every pair of elements equal; header, fonts and pictures take no part.
    bool operator==(const CTVRProcessPage& other) const;
    bool operator!=(const CTVRProcessPage& other) const { return !(*this == other); }

    // Deletes every element (with its data), font and picture.
    void RemoveAll();
    // RemoveAll and releases the tables' storage.
    void Clear();
    // The index of the first equal entry, else of an appended copy; -1 when the table already holds as
    // many entries as a 16-bit index can name.
    std::int16_t AddFont(const CTVRFont& font);
    std::int16_t AddBitmap(const CTVRPixmap& bitmap);

    // The page header, seven values stored with the page.
    std::uint32_t HeaderValue1 = 0;
    std::uint8_t HeaderValue2 = 0;
    std::int16_t HeaderValue3 = 0;
    std::int16_t HeaderValue4 = 0;
    std::uint8_t HeaderValue5 = 0;
    std::int16_t HeaderValue6 = 0;
    std::int16_t HeaderValue7 = 0;

    std::vector<std::unique_ptr<CTVRProcessElement>> Elements;  // never null
    std::vector<CTVRFont> Fonts;
    std::vector<CTVRPixmap> Bitmaps;
};
