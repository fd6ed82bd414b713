/*
 * Turns a CTVRFont record into a shared Qt font. BuildQFont maps the fields onto a QFont: style
 * hint from the family nibble, weight, decorations, antialiasing, point or pixel size, and stretch
 * from the width. Realise wraps that QFont with the escapement in a FontObject and caches it under
 * a byte key of every field, so records of equal value share one handle. GetFont keeps the last
 * handle and a copy of the record it came from, and realises again only when the record no longer
 * equals that copy. The cache is guarded by a mutex and is emptied whole once it holds 256
 * entries.
 */
#include "foundation/font.h"

#include "platform/qt/gdi_types.h"
#include "platform/qt/qstring_codec.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Pixel size for a height of 0 ("any reasonable size").
constexpr int kDefaultPixelSize = 12;
// Realised fonts kept for reuse; the cache is emptied when it grows beyond this.
constexpr std::size_t kMaxCachedFonts = 256;

// The key is the raw bytes of the six integers (24 bytes), then the eight byte fields, then the
// face name. Because the prefix has a fixed length, two records give the same key only when every
// field matches.
std::string CacheKey(const CTVRFont& f)
{
    std::string key;
    const std::int32_t ints[] = {f.m_Height,      f.m_Width,  f.m_Escapement,
                                 f.m_Orientation, f.m_Weight, f.m_PointSize};
    key.append(reinterpret_cast<const char*>(ints), sizeof(ints));
    const std::uint8_t bytes[] = {f.m_Italic,       f.m_Underline,     f.m_StrikeOut, f.m_CharSet,
                                  f.m_OutPrecision, f.m_ClipPrecision, f.m_Quality,   f.m_PitchAndFamily};
    key.append(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    key.append(f.m_FaceName.View());
    return key;
}

QFont::StyleHint StyleHintOf(std::uint8_t pitchAndFamily)
{
    // Only the high nibble picks the family; for example, the default 0x22 gives 0x20, which is
    // SansSerif.
    switch (pitchAndFamily & 0xF0) {
        case 0x10:
            return QFont::Serif;  // roman
        case 0x20:
            return QFont::SansSerif;  // swiss
        case 0x30:
            return QFont::TypeWriter;  // modern
        case 0x40:
            return QFont::Cursive;  // script
        case 0x50:
            return QFont::Decorative;  // decorative
        default:
            return QFont::AnyStyle;
    }
}

QFont BuildQFont(const CTVRFont& f)
{
    QFont font(tvr::platform::ToQString(f.m_FaceName.View()));
    font.setStyleHint(StyleHintOf(f.m_PitchAndFamily));
    // The low two bits hold the pitch, and only 1 marks fixed pitch, so the default 0x22 (pitch 2)
    // leaves it unset.
    if ((f.m_PitchAndFamily & 0x03) == 1) {
        font.setFixedPitch(true);
    }
    // Weights are stored on the 0..1000 scale Qt also uses; 0 means "don't care".
    int weight = f.m_Weight <= 0 ? 400 : std::clamp(f.m_Weight, 1, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(f.m_Italic != 0);
    font.setUnderline(f.m_Underline != 0);
    font.setStrikeOut(f.m_StrikeOut != 0);
    // Quality 3 turns antialiasing off and 4 or more prefers it; values 0 to 2 keep Qt's default
    // strategy.
    if (f.m_Quality == 3) {
        font.setStyleStrategy(QFont::NoAntialias);
    } else if (f.m_Quality >= 4) {
        font.setStyleStrategy(QFont::PreferAntialias);
    }

    // For example, m_PointSize 95 gives 9.5 pt, and any value below 1 becomes 0.1 pt.
    if (f.m_PointSize != -1) {
        // A point size stays a point size: the painter resolves it against its device's logical DPI.
        font.setPointSizeF(std::max(f.m_PointSize, 1) / 10.0);
        return font;
    }

    // Negative height: the characters' height in pixels. Positive: the cell height (ascent + descent), so
    // the pixel size is scaled by the font's own ratio of character height to cell height.
    std::int64_t height = f.m_Height;
    // A height of 0 keeps this 12 px default.
    int pixelSize = kDefaultPixelSize;
    if (height < 0) {
        // Holding the height in 64 bits lets the most negative 32-bit height be negated without
        // overflow; the size is then capped at 32767.
        pixelSize = static_cast<int>(std::min<std::int64_t>(-height, 32767));
    } else if (height > 0) {
        // For example, height 20 first sets 20 px; if that face then measures ascent + descent =
        // 25, the final size is lround(20*20/25) = 16 px, which brings the cell back to about 20
        // px.
        int cell = static_cast<int>(std::min<std::int64_t>(height, 32767));
        font.setPixelSize(cell);
        QFontMetricsF metrics(font);
        double cellHeight = metrics.ascent() + metrics.descent();
        pixelSize =
            cellHeight > 0 ? std::max(1, static_cast<int>(std::lround(cell * cell / cellHeight))) : cell;
    }
    font.setPixelSize(std::max(pixelSize, 1));

    // The width is measured after the pixel size is final. For example, width 6 against a natural
    // width of 8 gives stretch 75, clamped to 1..4000.
    if (f.m_Width > 0) {
        // A requested average character width becomes a horizontal stretch of the natural width.
        QFontMetricsF metrics(font);
        double natural = metrics.averageCharWidth();
        if (natural > 0) {
            font.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * f.m_Width / natural)), 1, 4000));
        }
    }
    return font;
}

CTVRFont::FontHandle Realise(const CTVRFont& f)
{
    // Font metrics need a QGuiApplication, so without one no font is built and the caller gets a
    // null handle.
    if (QGuiApplication::instance() == nullptr) {
        return {};
    }
    static std::mutex mutex;
    static std::map<std::string, CTVRFont::FontHandle> cache;
    // The key is built before the lock is taken, so the lock covers only the lookup and the
    // insert.
    std::string key = CacheKey(f);
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) {
        return it->second;
    }
    // The whole cache is cleared instead of evicting one entry; handles already handed out stay
    // alive because they are shared pointers.
    if (cache.size() >= kMaxCachedFonts) {
        cache.clear();
    }
    auto object = std::make_shared<tvr::platform::FontObject>();
    object->font = BuildQFont(f);
    // The escapement travels beside the QFont in the FontObject, because BuildQFont does not apply
    // it.
    object->escapement = f.m_Escapement;
    CTVRFont::FontHandle handle = std::move(object);
    cache.emplace(std::move(key), handle);
    return handle;
}

}  // namespace

CTVRFont::CTVRFont() { SetDefaults(); }

CTVRFont::CTVRFont(const LOGFONT& logFont)
{
    SetDefaults();
    SetLogFont(logFont);
    m_PointSize = -1;
}

// Only the description is copied; m_Font and m_FontSource start empty, so the copy realises its
// own font on its first GetFont, through the shared cache.
CTVRFont::CTVRFont(const CTVRFont& other)
    : m_Height(other.m_Height),
      m_Width(other.m_Width),
      m_Escapement(other.m_Escapement),
      m_Orientation(other.m_Orientation),
      m_Weight(other.m_Weight),
      m_Italic(other.m_Italic),
      m_Underline(other.m_Underline),
      m_StrikeOut(other.m_StrikeOut),
      m_CharSet(other.m_CharSet),
      m_OutPrecision(other.m_OutPrecision),
      m_ClipPrecision(other.m_ClipPrecision),
      m_Quality(other.m_Quality),
      m_PitchAndFamily(other.m_PitchAndFamily),
      m_FaceName(other.m_FaceName),
      m_PointSize(other.m_PointSize)
{
}

CTVRFont& CTVRFont::operator=(const CTVRFont& other)
{
    if (this != &other) {
        m_Height = other.m_Height;
        m_Width = other.m_Width;
        m_Escapement = other.m_Escapement;
        m_Orientation = other.m_Orientation;
        m_Weight = other.m_Weight;
        m_Italic = other.m_Italic;
        m_Underline = other.m_Underline;
        m_StrikeOut = other.m_StrikeOut;
        m_CharSet = other.m_CharSet;
        m_OutPrecision = other.m_OutPrecision;
        m_ClipPrecision = other.m_ClipPrecision;
        m_Quality = other.m_Quality;
        m_PitchAndFamily = other.m_PitchAndFamily;
        m_FaceName = other.m_FaceName;
        m_PointSize = other.m_PointSize;
        // Dropping the realised font and its source copy makes the next GetFont realise the font
        // from the newly assigned values.
        m_Font.reset();
        m_FontSource.reset();
    }
    return *this;
}

CTVRFont::~CTVRFont() = default;

// The realised font is not compared, so a realised record and an unrealised record with the same
// values are equal.
bool CTVRFont::operator==(const CTVRFont& o) const
{
    return m_Height == o.m_Height && m_Width == o.m_Width && m_Escapement == o.m_Escapement &&
           m_Orientation == o.m_Orientation && m_Weight == o.m_Weight && m_Italic == o.m_Italic &&
           m_Underline == o.m_Underline && m_StrikeOut == o.m_StrikeOut && m_CharSet == o.m_CharSet &&
           m_OutPrecision == o.m_OutPrecision && m_ClipPrecision == o.m_ClipPrecision &&
           m_Quality == o.m_Quality && m_PitchAndFamily == o.m_PitchAndFamily && m_FaceName == o.m_FaceName &&
           m_PointSize == o.m_PointSize;
}

void CTVRFont::SetLogFont(const LOGFONT& lf)
{
    m_Height = lf.lfHeight;
    m_Width = lf.lfWidth;
    m_Escapement = lf.lfEscapement;
    m_Orientation = lf.lfOrientation;
    m_Weight = lf.lfWeight;
    m_Italic = lf.lfItalic;
    m_Underline = lf.lfUnderline;
    m_StrikeOut = lf.lfStrikeOut;
    m_CharSet = lf.lfCharSet;
    m_OutPrecision = lf.lfOutPrecision;
    m_ClipPrecision = lf.lfClipPrecision;
    m_Quality = lf.lfQuality;
    m_PitchAndFamily = lf.lfPitchAndFamily;
    // The face name may fill all 32 bytes without a terminator.
    m_FaceName =
        CTVRString(lf.lfFaceName, static_cast<std::int32_t>(strnlen(lf.lfFaceName, sizeof(lf.lfFaceName))));
}

void CTVRFont::SetPointFont(std::int32_t pointSizeTenths, const CTVRString& faceName)
{
    m_PointSize = pointSizeTenths;
    m_FaceName = faceName;
}

void CTVRFont::SetDefaults()
{
    m_Height = -11;
    m_Width = 0;
    m_Escapement = 0;
    m_Orientation = 0;
    m_Weight = FW_NORMAL;
    m_Italic = 0;
    m_Underline = 0;
    m_StrikeOut = 0;
    m_CharSet = 0;
    m_OutPrecision = 3;
    m_ClipPrecision = 2;
    m_Quality = 1;
    m_PitchAndFamily = 0x22;
    m_FaceName = "Arial";
    m_PointSize = -1;
}

void CTVRFont::GetLogFont(LOGFONT& lf) const
{
    lf.lfHeight = m_Height;
    lf.lfWidth = m_Width;
    lf.lfEscapement = m_Escapement;
    lf.lfOrientation = m_Orientation;
    lf.lfWeight = m_Weight;
    lf.lfItalic = m_Italic;
    lf.lfUnderline = m_Underline;
    lf.lfStrikeOut = m_StrikeOut;
    lf.lfCharSet = m_CharSet;
    lf.lfOutPrecision = m_OutPrecision;
    lf.lfClipPrecision = m_ClipPrecision;
    lf.lfQuality = m_Quality;
    lf.lfPitchAndFamily = m_PitchAndFamily;
    // Zeroing the buffer first and copying at most 31 bytes always leaves a terminator; longer
    // names are cut.
    std::memset(lf.lfFaceName, 0, sizeof(lf.lfFaceName));
    std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(m_FaceName.GetLength()), sizeof(lf.lfFaceName) - 1);
    std::memcpy(lf.lfFaceName, m_FaceName.GetString(), n);
}

void CTVRFont::CreateFont(FontHandle& font) const
{
    font.reset();
    font = Realise(*this);
}

const CTVRFont::FontHandle& CTVRFont::GetFont() const
{
    // The stored copy is how changes made directly to the public fields are noticed: any
    // difference from it, or a missing handle or copy, leads to a new realisation.
    if (!m_Font || !m_FontSource || !(*m_FontSource == *this)) {
        m_Font = Realise(*this);
        if (m_Font) {
            if (!m_FontSource) {
                m_FontSource = std::make_unique<CTVRFont>(*this);
            } else {
                *m_FontSource = *this;
            }
        } else {
            // A null result keeps no source copy, so every later call tries Realise again.
            m_FontSource.reset();
        }
    }
    return m_Font;
}
