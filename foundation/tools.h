// CTVRTools: the static helpers shared by every layer. The class is split over several source files
// (tools.cpp, tools_labels.cpp, ...); each group of declarations below belongs to one of them.
#pragma once

#include "foundation/string.h"
#include "platform/types.h"
#include "res/string_table.h"

#include <cstdint>
#include <cstddef>
#include <vector>

class CTVRFile;
class CTVRFont;
class CTVRPixmap;
class CTVRRect;
class CTVRTime;
struct LOGFONT;
namespace tvr::platform {
struct PopupMenuItem;  // a menu is a vector of these (platform/qt/popup_menu.h)
class DeviceContext;   // HDC of platform/qt/gdi_types.h is a pointer to it
}  // namespace tvr::platform

class CTVRTools {
public:
    CTVRTools() = delete;

    // ---- language strings, colours, geometry helpers, drawing, MD5, processes (tools.cpp) ----

    // Language strings. The program's string table holds German at the id, English at id + 1000 and a
    // third language at id + 2000; language 0 is German, 2 the third language, any other value English.
    // A missing string gives the empty string; texts are cut to 999 characters. A null module means the
    // program's own table.
    static CTVRString LoadLangString(int id, int language);
    static CTVRString LoadLangString(int id, int language, HINSTANCE module);
    static CTVRString LoadString(int id);
    static CTVRString LoadString(int id, HINSTANCE module);
    // True unless the user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, first one set) is German.
    static bool IsUserLanguageNotGerman();

    // Menu texts (tools_menu.cpp). A menu is a tree of items; an item is found by command id anywhere in
    // the tree, or by position on the given level only. An item the menu lacks is left alone (false).
    static bool SetMenuItemText(std::vector<tvr::platform::PopupMenuItem>& menu, std::uint32_t item,
                                const CTVRString& text, bool byPosition);
    static bool SetMenuItemLangText(std::vector<tvr::platform::PopupMenuItem>& menu, std::uint32_t item,
                                    int stringId, int language, bool byPosition);

    // Colours (COLORREF 0x00BBGGRR).
    // 0..15: the default plot colour table; negative: 0x102030; 16 and more: generated colours.
    static COLORREF GetDefaultPlotColor(short n);
    // "WHITE", "GREY", "BLACK", "GREEN", "RED", "BLUE", "YELLOW", "MAGENTA" (exact case); else 0.
    static COLORREF GetColorByName(const CTVRString& name);
    // Each colour byte replaced by 255 minus itself; the high byte becomes 0.
    static COLORREF InvertColor(COLORREF color);
    // Hue in degrees (below 360), saturation and value 0..1; red, green, blue out as 0..1.
    static void HsvToRgb(double hue, double saturation, double value, double& red, double& green,
                         double& blue);
    // Red, green, blue 0..1; hue in degrees (-1 for black), saturation and value 0..1. A grey above
    // black gets hue 0.
    static void RgbToHsv(double red, double green, double blue, double& hue, double& saturation,
                         double& value);
    // Hue in degrees, saturation and lightness on the 0..240 scales of the classic colour dialog.
    static COLORREF HlsToRgb(double hue, double saturation, double lightness);
    static void RgbToHls(COLORREF color, double& hue, double& saturation, double& lightness);

    // Geometry for text placement. DrawText flags of GetTextAlignment: 1 horizontal centre, 2 right,
    // 4 vertical centre, 8 bottom (0 = left, top).
    static constexpr std::uint32_t kAlignHCenter = 1;
    static constexpr std::uint32_t kAlignRight = 2;
    static constexpr std::uint32_t kAlignVCenter = 4;
    static constexpr std::uint32_t kAlignBottom = 8;
    // Maps a position code (0..13; others behave as 9) to flags and an offset in units of the margin.
    static void GetTextAlignment(int code, std::uint32_t& flags, int& xOffset, int& yOffset, int margin);
    // The box of a width x height text rotated by the angle (degrees), and the offset of the text origin
    // (the rotated corner (-width/2, +height/2)) from the box centre.
    static void GetRotatedTextBox(int& width, int& height, int& xOffset, int& yOffset, int angle);
    // Normalises the rectangle, snaps left and top to the nearest multiple of the steps (a half rounds
    // up) and width and height to the nearest multiple, at least one step each. Steps <= 0 leave that
    // axis normalised only.
    static void SnapRectToGrid(CTVRRect& rect, int xStep, int yStep);
    // Every field equal, the face names compared exactly.
    static bool IsSameLogFont(const LOGFONT& a, const LOGFONT& b);

    // Device scaling by the logical resolution of target over reference, truncated. A null device or a
    // zero resolution leaves the value unchanged.
    static void ScaleToDevice(tvr::platform::DeviceContext* target, tvr::platform::DeviceContext* reference,
                              int& value);
    // Scales the font record's height the same way (vertical resolution).
    static void ScaleToDevice(tvr::platform::DeviceContext* target, tvr::platform::DeviceContext* reference,
                              CTVRFont& font);
    static int ScaleXToDevice(tvr::platform::DeviceContext* target, tvr::platform::DeviceContext* reference,
                              int value);
    static int ScaleYToDevice(tvr::platform::DeviceContext* target, tvr::platform::DeviceContext* reference,
                              int value);
    // Copies the part (sourceX, sourceY, width, height) of the picture to (x, y) on the device.
    static void DrawPixmap(const CTVRPixmap& pixmap, tvr::platform::DeviceContext* dc, int x, int y,
                           int width, int height, int sourceX, int sourceY);
    static void DrawPixmap32(const CTVRPixmap& pixmap, tvr::platform::DeviceContext* dc, int x, int y,
                             int width, int height, int sourceX, int sourceY);
    // A two-pixel sunken frame inside the normalised rectangle: outer line grey on the left and top, white
    // on the right and bottom; inner line black on the left and top, the menu colour on the right and
    // bottom.
    static void DrawSunkenFrame(tvr::platform::DeviceContext* dc, const CTVRRect& rect);
    static void DrawSunkenFrameOnDC(tvr::platform::DeviceContext* dc, const CTVRRect& rect);
    // Exchanges the two areas, each turned upside down; nothing when width or height is 0.
    static void SwapFlippedRegions(tvr::platform::DeviceContext* dc, int x1, int y1, int width, int height,
                                   int x2, int y2);

    // Processes and memory of this machine, from /proc and sysinfo.
    // True when a process of this user runs an executable of exactly that name.
    static bool IsProcessRunning(const CTVRString& executableName);
    // Ends (SIGTERM) the first process of this user running that executable, never this process itself;
    // true when the signal was delivered.
    static bool TerminateProcessByName(const CTVRString& executableName);
    // Available and total physical memory in bytes.
    static std::uint64_t GetFreeMemory();
    static std::uint64_t GetTotalMemory();

    // MD5 (RFC 1321) digests as 32 lower-case hexadecimal digits.
    class CTVRMD5Checksum {
    public:
        CTVRMD5Checksum();
        virtual ~CTVRMD5Checksum() = default;
        void Update(const std::uint8_t* bytes, std::uint32_t count);
        // Pads, appends the bit count and returns the digest text; the object is spent afterwards.
        CTVRString Final();

    protected:
        void Transform(const std::uint8_t block[64]);
        static void BytesToWords(std::uint32_t* words, const std::uint8_t* bytes, std::uint32_t count);
        static void WordsToBytes(std::uint8_t* bytes, const std::uint32_t* words, std::uint32_t count);

    private:
        std::uint8_t m_Buffer[64];
        std::uint32_t m_Count[2];  // message length in bits: low, high
        std::uint32_t m_State[4];  // A, B, C, D
    };
    static CTVRString GetMD5OfBytes(const std::uint8_t* bytes, std::uint32_t count);
    static CTVRString GetMD5OfText(const CTVRString& text);
    // The rest of a stream open for reading, read in pieces of 1024 bytes until a read returns 0.
    static CTVRString GetMD5OfStream(CTVRFile& file);
    // Empty when the file cannot be opened.
    static CTVRString GetMD5OfFile(const CTVRString& path);

    // ---- axis label formatting (tools_labels.cpp) ----
    // Label of an absolute time: the time of day in the user's time locale with `decimals` decimals,
    // preceded by " d. m., " (5) or " d. m.yyyy, " (10) when the axis spans more than half a day; cut to
    // maxLength, and ended by 'h' when the cut leaves exactly the hours. Returns the length of the date part.
    static int FormatTimeLabel(const CTVRTime& time, int decimals, int maxLength, double rangeSeconds,
                               bool us, CTVRString& out);
    // Label of a duration: [-| ][days "T "/"d "]hh:mm:ss[.fraction], cut to maxLength in the same way.
    // Returns the length of out.
    static int FormatDurationLabel(double seconds, int decimals, int maxLength, double axisMinSeconds,
                                   double axisMaxSeconds, bool english, CTVRString& out);
    // Unit with a power-of-ten factor; mode 0 unit alone, 1 "10^e unit", 2 SI prefixes p n micro m, 3 also
    // k M G; any other mode gives an empty text.
    static void FormatUnit(const CTVRString& unit, std::int16_t exponent, unsigned mode, CTVRString& out);
    // Number scaled by 10^-exponent (modes 1-3) with '.' and its unit text; a unit that already carries a
    // prefix (mm, kg, MB, %) is shown unscaled.
    static void FormatValue(double value, int decimals, bool extraDecimals, const CTVRString& unit,
                            std::int16_t exponent, int mode, CTVRString& number, CTVRString& unitOut);
    // The two halves of FormatValue, for labels that share one unit: the mode the unit is written in (0
    // for a unit that carries a prefix of its own), and the number alone in that mode.
    static int GetValueUnitMode(const CTVRString& unit, int mode);
    static void FormatNumber(double value, int decimals, bool extraDecimals, std::int16_t exponent,
                             int unitMode, CTVRString& number);
    // The decimals a number written with the exponent's prefix in unitMode needs to show what
    // `ownDecimals` decimals show in its own unit: a V value read in kV needs three more. Never more than
    // 15 (or ownDecimals): a value read under a huge prefix (one outlier of 1e150 Pa) has no digits there.
    static int KeepDecimals(int ownDecimals, std::int16_t exponent, int unitMode);
    // Whether writing under the exponent's prefix would cut what `ownDecimals` decimals show in the value's
    // own unit (KeepDecimals would need more than its 15): such values are written in their own unit.
    static bool PrefixHidesDecimals(int ownDecimals, std::int16_t exponent, int unitMode);
    // A number whose fixed form needs more than 15 digits before the point (more than a double tells
    // apart), written as "d.ddde+NNN" with at most 15 significant digits, the zeros ending the mantissa
    // dropped. False, and the number untouched, for any other value.
    static bool FormatHugeNumber(double value, CTVRString& number);
    // A number FormatNumber wrote, cut to `decimals` when every digit that goes is a 0: the very text
    // FormatNumber gives with those decimals, since the value lies within half a unit of the last digit
    // kept. False (and the number as it was) when a dropped digit is not 0 or there are too few decimals.
    static bool CutDecimals(CTVRString& number, int decimals);
    static int CountDecimals(const CTVRString& number, bool countTrailingZeros);
    // Length up to the last significant digit of a label (10:00:00 -> 2, 10:30:00 -> 5).
    static int GetSignificantLength(const CTVRString& label);
    // Removes the padding blanks at indexes 0, 2 and 3 of a label.
    static void RemoveLabelBlanks(CTVRString& label);
};
