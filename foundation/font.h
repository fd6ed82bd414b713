// CTVRFont: the description of a font (every legend, axis, title and grid font of the display settings is
// one). The record is a plain value: copies, comparisons and defaults need no display. Only CreateFont
// and GetFont realise a platform font, and they need a running Qt GUI application.
#pragma once

#include "foundation/string.h"

#include <cstdint>
#include <memory>

namespace tvr::platform {
struct FontObject;
}

// The classic logical-font field set, with 32-bit integers where the original had LONG. The face name is
// Windows-1252 text, NUL-terminated, at most 31 characters.
struct LOGFONT {
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};

// Font weights and quality values the program's stored fonts use.
constexpr std::int32_t FW_NORMAL = 400;
constexpr std::int32_t FW_BOLD = 700;

class CTVRFont {
public:
    // The same type as HFONT of platform/qt/gdi_types.h, spelled without pulling Qt into this header.
    using FontHandle = std::shared_ptr<const tvr::platform::FontObject>;

    // Defaults: height -11, weight 400, face "Arial", point size -1 (see SetDefaults).
    CTVRFont();
    explicit CTVRFont(const LOGFONT& logFont);
    CTVRFont(const CTVRFont& other);
    CTVRFont& operator=(const CTVRFont& other);
    ~CTVRFont();

    // All 13 fields, the face name (case-sensitive) and the point size.
    bool operator==(const CTVRFont& other) const;
    bool operator!=(const CTVRFont& other) const { return !(*this == other); }

    // Sets the 13 fields and the face name; the point size is left as it is.
    void SetLogFont(const LOGFONT& logFont);
    // Sets the point size (tenths of a point; -1 = not set) and the face name.
    void SetPointFont(std::int32_t pointSizeTenths, const CTVRString& faceName);
    // Height -11, width 0, escapement 0, orientation 0, weight 400, italic/underline/strike-out 0, character
    // set 0, output precision 3, clip precision 2, quality 1, pitch and family 0x22, "Arial", point size -1.
    void SetDefaults();
    // Fills the 13 fields and the face name, cut to 31 characters and terminated.
    void GetLogFont(LOGFONT& logFont) const;
    CTVRString GetFaceName() const { return m_FaceName; }

    // Realises the platform font into `font` (replacing what it held): a point font of the point size and
    // face when the point size is not -1 (resolved by the painter against the target's logical DPI),
    // otherwise a font from the fields: negative height = pixel size of the characters, positive height =
    // cell height, 0 = the default size. Leaves `font` null when there is no Qt GUI application.
    void CreateFont(FontHandle& font) const;
    // The record's own realised font, made when first asked and again whenever the record has changed
    // since; realised fonts are shared between records of equal value. Null without a Qt GUI application.
    // Main thread only.
    const FontHandle& GetFont() const;

    // The fields; public like the LOGFONT they mirror. The realised font follows them on the next GetFont.
    std::int32_t m_Height = -11;
    std::int32_t m_Width = 0;
    std::int32_t m_Escapement = 0;   // tenths of a degree, counter-clockwise
    std::int32_t m_Orientation = 0;  // tenths of a degree
    std::int32_t m_Weight = FW_NORMAL;
    std::uint8_t m_Italic = 0;
    std::uint8_t m_Underline = 0;
    std::uint8_t m_StrikeOut = 0;
    std::uint8_t m_CharSet = 0;
    std::uint8_t m_OutPrecision = 3;
    std::uint8_t m_ClipPrecision = 2;
    std::uint8_t m_Quality = 1;
    std::uint8_t m_PitchAndFamily = 0x22;
    CTVRString m_FaceName;
    std::int32_t m_PointSize = -1;  // tenths of a point; -1 = the fields describe the font

private:
    // The last realised font and a copy of the record it was made from.
    mutable FontHandle m_Font;
    mutable std::unique_ptr<CTVRFont> m_FontSource;
};
