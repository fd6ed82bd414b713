/*
 * General static helpers of CTVRTools. They look up language strings in a string table, convert
 * between colour models, and generate plot colours. They also compute text placement, rotated text
 * boxes and grid-snapped rectangles, compare font records, and query processes and memory through
 * the platform layer. No function keeps state; the only shared data are the constant tables in the
 * anonymous namespace. Integer results that could leave the int range are computed in 64 bits and
 * clamped by Saturate.
 */
#include "foundation/tools.h"

#include "foundation/font.h"
#include "foundation/rect.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Texts longer than this are cut: the look-up has always filled a buffer of 1000 characters.
constexpr std::size_t kMaxStringLength = 999;

// Colour components 0..255, held as int and narrowed to bytes only when the COLORREF is built.
struct Rgb {
    int r, g, b;
};

// Plot colours 0..15, indexed directly by the plot number in GetDefaultPlotColor.
constexpr Rgb kPlotColors[16] = {
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0x00}, {0x00, 0xC0, 0x00}, {0xFF, 0xE0, 0x00},
    {0x80, 0x00, 0x80}, {0xFF, 0x80, 0x00}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF},
    {0xC0, 0x00, 0x00}, {0xC0, 0xC0, 0x00}, {0x00, 0x80, 0xFF}, {0x00, 0xFF, 0x00},
    {0xC0, 0x00, 0xC0}, {0xFF, 0x00, 0x80}, {0xFF, 0xFF, 0x80}, {0x80, 0xFF, 0x80},
};

// Helper of HlsToRgb. It wraps h by one turn, then ramps from m1 to m2 over the first sixth, holds
// m2 until one half, and falls back to m1 by two thirds. For example, h = 1/12 gives the midpoint
// of m1 and m2.
double HueToValue(double m1, double m2, double h)
{
    if (h < 0.0) {
        h += 1.0;
    }
    if (h > 1.0) {
        h -= 1.0;
    }
    if (h < 1.0 / 6.0) {
        return m1 + (m2 - m1) * 6.0 * h;
    }
    if (h < 0.5) {
        return m2;
    }
    if (h < 2.0 / 3.0) {
        return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6.0;
    }
    return m1;
}

// Scales a 0..1 value to 0..255, clamps it and truncates: 0.5 gives 127.5 and then 127.
std::uint8_t ToByte(double unit)
{
    double v = std::clamp(unit * 255.0, 0.0, 255.0);
    return static_cast<std::uint8_t>(v);
}

// Nearest multiple of step, an exact half rounding up.
std::int64_t SnapToStep(std::int64_t value, std::int64_t step)
{
    // floor(value/step + 0.5) * step. For example, 15 with step 10 gives 20, and -15 gives
    // floor(-1.0) * 10 = -10, so halves move towards plus infinity.
    return static_cast<std::int64_t>(std::floor(static_cast<double>(value) / step + 0.5)) * step;
}

// Clamps a 64-bit result into the int32 range instead of letting the cast wrap it.
std::int32_t Saturate(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- language strings ----

CTVRString CTVRTools::LoadLangString(int id, int language) { return LoadLangString(id, language, nullptr); }

CTVRString CTVRTools::LoadLangString(int id, int language, HINSTANCE module)
{
    // The offset is 0 for language 0, 2000 for language 2 and 1000 for any other value: id 5 in
    // language 1 reads string 1005.
    std::int64_t offset = language == 0 ? 0 : (language == 2 ? 2000 : 1000);
    // The sum is formed in 64 bits, so an id near INT32_MAX cannot overflow; an id pushed beyond
    // the int range gives the empty string.
    std::int64_t realId = std::int64_t{id} + offset;
    if (realId > INT32_MAX) {
        return CTVRString();
    }
    return LoadString(static_cast<int>(realId), module);
}

CTVRString CTVRTools::LoadString(int id) { return LoadString(id, nullptr); }

CTVRString CTVRTools::LoadString(int id, HINSTANCE module)
{
    // A non-null module is dereferenced to the table it refers to; null falls back to the
    // program's own strings.
    const tvr::res::StringTable& table = module != nullptr ? *module : tvr::res::ProgramStrings();
    const std::string* text = table.Find(id);
    if (text == nullptr) {
        return CTVRString();
    }
    // The cut also keeps the length within the int32 that the CTVRString constructor takes.
    std::size_t n = std::min(text->size(), kMaxStringLength);
    return CTVRString(text->data(), static_cast<std::int32_t>(n));
}

bool CTVRTools::IsUserLanguageNotGerman()
{
    return !tvr::platform::IsGermanLanguage(tvr::platform::GetUserLanguage());
}

// ---- colours ----

COLORREF CTVRTools::GetDefaultPlotColor(short n)
{
    // Every negative plot number shares one fixed colour.
    if (n < 0) {
        return 0x102030;
    }
    if (n < 16) {
        const Rgb& c = kPlotColors[n];
        return RGB(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                   static_cast<std::uint8_t>(c.b));
    }
    // Each step adds 96 to blue, 64 to green and 32 to red, and a component at or above its
    // threshold drops to 0. Blue then cycles 0, 96, 192, green 0..192 in fours, and red 0..224 in
    // eights. Red is the last to enter its cycle, at the 7th step.
    int blue = 16, green = 32, red = 48;
    // From the 7th step on every component runs in its cycle (3, 4 and 8 steps long), so the colours
    // repeat every 24 steps: plot 30 000 costs no more steps than plot 30.
    int steps = n + 1;
    // A large number is mapped to the equivalent step inside the 24-step period. For example, plot
    // 40 gives 41 steps, which become 7 + 34 % 24 = 17.
    if (steps > 31) steps = 7 + (steps - 7) % 24;
    for (int i = 0; i < steps; ++i) {
        blue = blue >= 159 ? 0 : blue + 96;
        green = green >= 191 ? 0 : green + 64;
        red = red >= 223 ? 0 : red + 32;
    }
    return RGB(static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
               static_cast<std::uint8_t>(blue));
}

// Names match only in exact case, through CTVRString's ==. The values are in 0x00BBGGRR order, so
// "RED" is 0x0000FF.
COLORREF CTVRTools::GetColorByName(const CTVRString& name)
{
    struct Named {
        const char* name;
        COLORREF color;
    };
    static constexpr Named kNames[] = {
        {"WHITE", 0xFFFFFF}, {"GREY", 0x808080}, {"BLACK", 0x000000},  {"GREEN", 0x00FF00},
        {"RED", 0x0000FF},   {"BLUE", 0xFF0000}, {"YELLOW", 0x00FFFF}, {"MAGENTA", 0x800080},
    };
    for (const Named& entry : kNames) {
        if (name == entry.name) {
            return entry.color;
        }
    }
    // An unknown name gives 0, the same value as BLACK.
    return 0;
}

// The bitwise NOT flips every byte and the mask clears the high byte: 0x00102030 becomes
// 0x00EFDFCF.
COLORREF CTVRTools::InvertColor(COLORREF color) { return (~color) & 0x00FFFFFF; }

void CTVRTools::HsvToRgb(double hue, double saturation, double value, double& red, double& green,
                         double& blue)
{
    // Without saturation the colour is a grey of the given value, and the hue is ignored.
    if (saturation == 0.0) {
        red = green = blue = value;
        return;
    }
    // sector is the sixth of the colour wheel and f the position inside it. For example, hue 90
    // gives sector 1 and f 0.5, so red = q, green = value and blue = p.
    double sector = std::floor(hue / 60.0);
    double f = hue / 60.0 - sector;
    double p = (1.0 - saturation) * value;
    double q = (1.0 - f * saturation) * value;
    double t = (1.0 - (1.0 - f) * saturation) * value;
    // The sector is clamped to -1..6, and a non-finite sector becomes 5. Sectors 5, 6 and -1 all
    // take the default branch, so hues of 360 or more and negative hues land there too.
    int i = std::isfinite(sector) ? static_cast<int>(std::clamp(sector, -1.0, 6.0)) : 5;
    switch (i) {
        case 0:
            red = value, green = t, blue = p;
            break;
        case 1:
            red = q, green = value, blue = p;
            break;
        case 2:
            red = p, green = value, blue = t;
            break;
        case 3:
            red = p, green = q, blue = value;
            break;
        case 4:
            red = t, green = p, blue = value;
            break;
        default:
            red = value, green = p, blue = q;
            break;
    }
}

void CTVRTools::RgbToHsv(double red, double green, double blue, double& hue, double& saturation,
                         double& value)
{
    double largest = std::max({red, green, blue});
    double smallest = std::min({red, green, blue});
    value = largest;
    // Black has no saturation or hue; -1 marks the missing hue.
    if (largest == 0.0) {
        saturation = 0.0;
        hue = -1.0;
        return;
    }
    double d = largest - smallest;
    saturation = d / largest;
    if (d == 0.0) {
        hue = 0.0;  // a grey has no hue
        return;
    }
    // The channel that is largest picks the offset 0, 2 or 4, naming the wheel third in sixtieths;
    // red wins a tie. For example, (1, 0.5, 0) gives d = 1, hue 0.5, and then 30 degrees.
    if (red == largest) {
        hue = (green - blue) / d;
    } else if (green == largest) {
        hue = 2.0 + (blue - red) / d;
    } else {
        hue = 4.0 + (red - green) / d;
    }
    hue *= 60.0;
    // When red is largest and blue exceeds green the hue comes out negative, so it is turned into
    // 0..360.
    if (hue < 0.0) {
        hue += 360.0;
    }
}

COLORREF CTVRTools::HlsToRgb(double hue, double saturation, double lightness)
{
    // Brings the 0..240 dialog scales to 0..1.
    double s = saturation / 240.0;
    double l = lightness / 240.0;
    if (s == 0.0) {
        std::uint8_t grey = ToByte(l);
        return RGB(grey, grey, grey);
    }
    // m2 and m1 are the upper and lower channel levels. For lightness 120 and saturation 240, m2 =
    // 1 and m1 = 0; hue 0 then gives red 255, green 0 and blue 0.
    double m2 = l < 0.5 ? l * (1.0 + s) : l + s - l * s;
    double m1 = 2.0 * l - m2;
    double h = hue / 360.0;
    return RGB(ToByte(HueToValue(m1, m2, h + 1.0 / 3.0)), ToByte(HueToValue(m1, m2, h)),
               ToByte(HueToValue(m1, m2, h - 1.0 / 3.0)));
}

void CTVRTools::RgbToHls(COLORREF color, double& hue, double& saturation, double& lightness)
{
    // The three bytes of the COLORREF are scaled to 0..1.
    double r = GetRValue(color) / 255.0;
    double g = GetGValue(color) / 255.0;
    double b = GetBValue(color) / 255.0;
    double largest = std::max({r, g, b});
    double smallest = std::min({r, g, b});
    double l = (largest + smallest) / 2.0;
    double h = 0.0;
    double s = 0.0;
    if (largest != smallest) {
        double d = largest - smallest;
        // The saturation divisor depends on which half of the lightness range the colour lies in.
        s = d / (l <= 0.5 ? 2.0 * l : 2.0 - 2.0 * l);
        // For pure red (255, 0, 0), l = 0.5, s = 1 and dB = dG, so h = 0. The results are hue 0,
        // saturation 240 and lightness 120.
        double dR = ((largest - r) / 6.0 + largest / 2.0) / largest;
        double dG = ((largest - g) / 6.0 + largest / 2.0) / largest;
        double dB = ((largest - b) / 6.0 + largest / 2.0) / largest;
        if (r == largest) {
            h = dB - dG;
        } else if (g == largest) {
            h = 1.0 / 3.0 + dR - dB;
        } else {
            h = 2.0 / 3.0 + dG - dR;
        }
    }
    // A grey keeps h and s at 0, so it reports hue 0 and saturation 0.
    hue = h * 360.0;
    saturation = s * 240.0;
    lightness = l * 240.0;
}

// ---- geometry for text placement ----

void CTVRTools::GetTextAlignment(int code, std::uint32_t& flags, int& xOffset, int& yOffset, int margin)
{
    struct Entry {
        std::uint32_t flags;
        int dx, dy;
    };
    static constexpr Entry kTable[14] = {
        {0, 1, 0},                              // 0
        {kAlignRight, -1, 0},                   // 1
        {0, 0, 1},                              // 2
        {kAlignBottom, 0, -1},                  // 3
        {kAlignHCenter, 0, 0},                  // 4
        {0, 1, 1},                              // 5
        {kAlignVCenter, 1, 0},                  // 6
        {kAlignBottom, 1, -1},                  // 7
        {kAlignRight, -1, 1},                   // 8
        {kAlignRight | kAlignVCenter, -1, 0},   // 9
        {kAlignRight | kAlignBottom, -1, -1},   // 10
        {kAlignHCenter, 0, 1},                  // 11
        {kAlignHCenter | kAlignVCenter, 0, 0},  // 12
        {kAlignHCenter | kAlignBottom, 0, -1},  // 13
    };
    // A code outside 0..13 uses row 9: right-aligned, vertically centred, one margin to the left.
    const Entry& e = (code >= 0 && code < 14) ? kTable[code] : kTable[9];
    flags = e.flags;
    // Offsets are table units times the margin: code 7 with margin 3 gives bottom alignment and
    // offsets (3, -3).
    xOffset = e.dx * margin;
    yOffset = e.dy * margin;
}

void CTVRTools::GetRotatedTextBox(int& width, int& height, int& xOffset, int& yOffset, int angle)
{
    if (angle < 0) {
        // A negative angle is brought into 0..359 in 64 bits, so -90 becomes 270. Angles of 360
        // and above are not reduced and take the general path.
        angle = static_cast<int>((std::int64_t{angle} % 360 + 360) % 360);
    }
    const int w = width;
    const int h = height;
    // Right angles use exact integer formulas; 90 and 270 swap width and height.
    switch (angle) {
        case 0:
            xOffset = -w / 2;
            yOffset = h / 2;
            return;
        case 180:
            xOffset = w / 2;
            yOffset = -h / 2;
            return;
        case 90:
            width = h;
            height = w;
            xOffset = -width / 2;
            yOffset = -height / 2;
            return;
        case 270:
            width = h;
            height = w;
            xOffset = width / 2;
            yOffset = height / 2;
            return;
        default:
            break;
    }
    // The general case rotates the four corners about the centre and takes their extent,
    // truncated. The half sizes come from integer division, so an odd size loses half a pixel. For
    // example, 100 x 20 at 45 degrees gives an 84 x 84 box with offset (-42, -28).
    const double radians = angle * 3.14159265358979323846 / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double hw = w / 2;
    const double hh = h / 2;
    const double xs[4] = {-hw, -hw, hw, hw};
    const double ys[4] = {hh, -hh, hh, -hh};
    double rx[4], ry[4];
    for (int i = 0; i < 4; ++i) {
        rx[i] = xs[i] * c - ys[i] * s;
        ry[i] = xs[i] * s + ys[i] * c;
    }
    width =
        Saturate(static_cast<std::int64_t>(*std::max_element(rx, rx + 4) - *std::min_element(rx, rx + 4)));
    height =
        Saturate(static_cast<std::int64_t>(*std::max_element(ry, ry + 4) - *std::min_element(ry, ry + 4)));
    xOffset = static_cast<int>(rx[0]);
    yOffset = static_cast<int>(ry[0]);
}

void CTVRTools::SnapRectToGrid(CTVRRect& rect, int xStep, int yStep)
{
    // Normalising first keeps the width and height below non-negative.
    rect.Normalize();
    if (xStep > 0) {
        std::int64_t width = std::int64_t{rect.right} - rect.left;
        // For example, left 14 and right 27 with step 10 give left 10 and a width of 13 snapped to
        // 10, so right becomes 20. A width of 3 snaps to 0 and is raised to 10.
        std::int64_t left = SnapToStep(rect.left, xStep);
        width = std::max<std::int64_t>(SnapToStep(width, xStep), xStep);
        rect.left = Saturate(left);
        // left + width is summed in 64 bits and saturated, so a rectangle near the int limit is
        // clamped, not wrapped.
        rect.right = Saturate(left + width);
    }
    if (yStep > 0) {
        std::int64_t height = std::int64_t{rect.bottom} - rect.top;
        std::int64_t top = SnapToStep(rect.top, yStep);
        height = std::max<std::int64_t>(SnapToStep(height, yStep), yStep);
        rect.top = Saturate(top);
        rect.bottom = Saturate(top + height);
    }
}

bool CTVRTools::IsSameLogFont(const LOGFONT& a, const LOGFONT& b)
{
    // Each field is compared one by one, so padding bytes never affect the result. The face names
    // are compared with strncmp, which stops at the terminator and at most at the array size.
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
           a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
           a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
           strncmp(a.lfFaceName, b.lfFaceName, sizeof(a.lfFaceName)) == 0;
}

// ---- processes and memory ----

bool CTVRTools::IsProcessRunning(const CTVRString& executableName)
{
    // The process list is compared as UTF-8 std::string, so the CP1252 name is converted first;
    // the match is exact and case-sensitive.
    const std::string name = tvr::platform::Cp1252ToUtf8(executableName.View());
    for (const tvr::platform::ProcessInfo& process : tvr::platform::ListProcesses()) {
        if (process.executableName == name) {
            return true;
        }
    }
    return false;
}

bool CTVRTools::TerminateProcessByName(const CTVRString& executableName)
{
    const std::string name = tvr::platform::Cp1252ToUtf8(executableName.View());
    const uid_t me = getuid();
    const pid_t self = getpid();
    for (const tvr::platform::ProcessInfo& process : tvr::platform::ListProcesses()) {
        // A candidate must belong to this user's uid and must not be this process itself.
        if (process.uid == me && process.pid != self && process.executableName == name) {
            // Only the first match is signalled, and its result is returned; later processes with
            // the same name are left running.
            return tvr::platform::TerminateOwnProcess(process.pid);
        }
    }
    return false;
}

// Both memory queries forward to the platform layer unchanged.
std::uint64_t CTVRTools::GetFreeMemory() { return tvr::platform::GetAvailablePhysicalMemory(); }

std::uint64_t CTVRTools::GetTotalMemory() { return tvr::platform::GetTotalPhysicalMemory(); }
