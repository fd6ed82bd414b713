// CTVRString: the program's own 8-bit text value (Windows-1252 bytes), passed and returned by value.
//
// Layout: data pointer, length, capacity, block size. An empty string normally holds no buffer (so empty
// strings cost no heap and the destructor is cheap); reading its text gives a static "" and never null.
// Copies are deep. Every length change goes through one allocation rule (AllocBuffer): the buffer is
// (max(n, block size) rounded down to a multiple of 8) + 8 bytes, shrinking as well as growing, and freed
// when the length becomes 0.
//
// Errors: index, length, count and block-size errors throw the plain int -1103 by value; ReadLine throws
// the plain int -1017; Unescape returns -1300. Running out of memory throws std::bad_alloc.
//
// Number texts and number parsing never depend on the process locale: the decimal marker is always '.'.
//
// Never pass a CTVRString itself to a variadic function (Format, printf): pass GetString().
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

class CTVRString {
public:
    static constexpr int kIndexError = -1103;  // thrown: index, length, count or block size out of range
    static constexpr int kNoLineEnd = -1017;   // thrown by ReadLine
    static constexpr int kBadEscape = -1300;   // returned by Unescape

    // ---- construction, destruction, assignment ----
    CTVRString() noexcept = default;
    CTVRString(const char* text);  // NOLINT: implicit on purpose; null or "" gives an empty string
    CTVRString(const char* bytes, std::int32_t count);  // byte block, NULs kept; count < 0 throws -1103
    explicit CTVRString(std::string_view text);
    explicit CTVRString(char c);
    explicit CTVRString(char c, std::int32_t count);  // count copies; block size count + 1
    // Empty with a block size; a block size > 0 allocates at once. Negative throws -1103.
    explicit CTVRString(std::int32_t blockSize);
    CTVRString(const CTVRString& other);  // the copy starts with block size 0
    CTVRString(CTVRString&& other) noexcept;
    ~CTVRString() { delete[] m_pData; }

    CTVRString& operator=(const CTVRString& other);  // keeps this string's block size
    CTVRString& operator=(CTVRString&& other) noexcept;
    CTVRString& operator=(const char* text);

    CTVRString CopyTo() const { return CTVRString(*this); }
    CTVRString& Empty();
    void SetLength(std::int32_t length);        // new characters are not initialised; < 0 throws -1103
    void SetBlockSize(std::int32_t blockSize);  // < 0 throws -1103
    void SetBytes(const void* bytes, std::int32_t count);  // < 0 throws -1103

    // ---- cheap access ----
    std::int32_t GetLength() const { return m_nLength; }
    bool IsEmpty() const { return m_nLength == 0; }
    const char* GetString() const { return m_pData != nullptr ? m_pData : s_empty; }
    operator const char*() const { return GetString(); }  // NOLINT: the text is read everywhere
    std::string_view View() const
    {
        return std::string_view(GetString(), static_cast<std::size_t>(m_nLength));
    }
    // Writable buffer after SetLength (null when no buffer is held).
    char* GetBuffer() { return m_pData; }
    std::int32_t GetCapacity() const { return m_nCapacity; }
    std::int32_t GetBlockSize() const { return m_nBlockSize; }

    // Valid indexes are 0..length (length is the NUL); any other, and any on an empty string, throws -1103.
    template <typename I>
    requires std::is_integral_v<I>
    char& operator[](I index) { return At(ToIndex(index)); }
    template <typename I>
    requires std::is_integral_v<I>
    char operator[](I index) const { return const_cast<CTVRString*>(this)->At(ToIndex(index)); }
    char GetFirstChar() const { return m_nLength > 0 ? m_pData[0] : '\0'; }
    char GetLastChar() const { return m_nLength > 0 ? m_pData[m_nLength - 1] : '\0'; }

    // ---- appending (each returns this string) ----
    CTVRString& Append(const CTVRString& other);
    CTVRString& Append(const char* text);
    CTVRString& Append(char c);
    CTVRString& operator+=(const CTVRString& other) { return Append(other); }
    CTVRString& operator+=(const char* text) { return Append(text); }
    CTVRString& operator+=(char c) { return Append(c); }
    CTVRString& operator+=(unsigned char c) { return Append(static_cast<char>(c)); }
    CTVRString& operator+=(std::int32_t value);                      // decimal
    CTVRString& operator+=(std::int64_t value);                      // decimal
    CTVRString& operator+=(float value);                             // "%.6G"
    CTVRString& operator+=(double value);                            // "%.16G", always with '.'
    CTVRString& AppendBytes(const void* bytes, std::int32_t count);  // count < 0 throws -1103
    // Appends what the stream holds from its read position up to its end (or a NUL).
    CTVRString& AppendStream(std::stringstream& stream);

    // ---- comparison (bytes compare as signed chars; a proper prefix is less) ----
    bool operator==(const CTVRString& other) const;
    bool operator==(const char* text) const;  // null equals the empty string
    bool operator<(const CTVRString& other) const;
    bool operator<(const char* text) const;
    bool operator>(const CTVRString& other) const;
    bool operator>(const char* text) const;
    static bool LessNoCase(CTVRString a, CTVRString b);   // MakeUpper on both, then operator<
    static bool LessForSort(CTVRString a, CTVRString b);  // the same order as LessNoCase

    // ---- search (-1: not found) ----
    std::int32_t Find(const CTVRString& pattern, std::int32_t start = 0) const;
    std::int32_t Find(char c, std::int32_t start = 0) const;
    std::int32_t ReverseFind(char c) const;
    std::int32_t CountChar(char c) const;

    // ---- substrings (new strings; the result's block size is the count taken) ----
    CTVRString Left(std::int32_t count) const;
    CTVRString Right(std::int32_t count) const;
    CTVRString Mid(std::int32_t first, std::int32_t count) const;
    CTVRString Mid(std::int32_t first) const;
    CTVRString MidStrict(std::int32_t first) const;

    // ---- editing in place ----
    std::int32_t Insert(std::int32_t index, const CTVRString& text);  // returns the new length
    std::int32_t Insert(std::int32_t index, char c);
    std::int32_t Delete(std::int32_t index, std::int32_t count = 1);  // returns the new length
    std::int32_t Truncate(std::int32_t count);
    void RemoveLast();
    std::int32_t Remove(char c);                                         // returns how many were removed
    std::int32_t Replace(char from, char to);                            // returns the count
    std::int32_t Replace(const CTVRString& from, const CTVRString& to);  // returns the count
    CTVRString PadOrCut(std::int32_t length, char fill = ' ');

    // ---- trimming and case (whitespace: blank, tab, CR, LF) ----
    CTVRString& Trim();
    CTVRString& TrimLeft();
    CTVRString& TrimRight();
    CTVRString& TrimLeft(char c);
    CTVRString& TrimRight(char c);
    CTVRString& Unquote();
    CTVRString& MakeLower();  // A-Z and the umlauts Ä Ö Ü
    CTVRString& MakeUpper();  // a-z and the umlauts ä ö ü (ß unchanged)

    // ---- number texts ('.' unless a separator is given) ----
    static CTVRString FormatFixed(double value, std::int32_t decimals, char separator = '.');
    static void FormatFixed(CTVRString& out, double value, std::int32_t decimals, char separator);
    static CTVRString FormatFixedGrouped(double value, std::int32_t decimals, char separator, char group);
    // Pad ' ' pads with blanks on the left, '0' with zeros, '-' aligns left, '+' forces a sign; any
    // other character pads on the left with itself. The width is limited to 15.
    static CTVRString FormatInt(std::int32_t value, std::int32_t width = 0, char pad = ' ');
    static CTVRString FormatHex(std::uint32_t value, std::int32_t width = 0, char pad = ' ');
    static CTVRString FormatHex8(std::uint32_t value);

    // printf-style; never pass a CTVRString as an argument, pass GetString().
    CTVRString& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    CTVRString& FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // ---- number parsing: never fails, 0 for junk, saturates out-of-range integers ----
    double ToDouble(bool commaAsPoint = false) const;
    float ToFloat(bool commaAsPoint = false) const;
    std::int64_t ToInt64() const;
    std::int32_t ToLong() const;
    std::int16_t ToShort() const;
    std::uint32_t ToULongHex() const;

    // ---- tests of the whole text ----
    bool IsNumber(bool allowComma = false) const;
    bool IsDigits() const;
    bool IsInteger() const;
    bool IsBlank() const;
    bool IsNotZero() const;

    // ======== text utilities (string_utils.cpp) ========

    // Paths: '/' is the separator; '\' is accepted as one when splitting. Only a dot in the file name
    // (behind the last separator) marks an extension.
    CTVRString GetDirectory() const;
    CTVRString GetFileName() const;
    CTVRString GetNameAfterSlash() const;
    CTVRString GetExtension() const;
    CTVRString GetWithoutExtension() const;
    CTVRString ChangeExtension(const CTVRString& extension) const;
    CTVRString ToBackslashes() const;  // every '/' becomes '\'
    CTVRString AsFolderPath() const;   // '\' becomes '/'; "" becomes "."; ends with '/'
    CTVRString InsertFolder(const CTVRString& folder) const;
    CTVRString GetRelativePath(const CTVRString& basePath) const;

    // This string is a file name; '*' (only the first counts) is the one wildcard; case-sensitive.
    bool MatchesWildcard(const CTVRString& mask) const;

    // Tokens and lines.
    CTVRString CutToken(const CTVRString& delimiters, bool single);
    CTVRString CutToken(const CTVRString& delimiters);
    CTVRString CutEnclosed(char quote);
    CTVRString ReadLine(std::int32_t start) const;  // throws -1017 (no line end, or an empty line)
    CTVRString ReadWord(std::int32_t start) const;

    // Encodings.
    CTVRString EncodeBase64() const;
    CTVRString DecodeBase64() const;
    std::int32_t Escape();    // in place; returns the new length
    std::int32_t Unescape();  // in place; returns the new length or -1300
    CTVRString Utf8ToLatin1() const;
    CTVRString Latin1ToUtf8() const;
    CTVRString ToOem() const;    // Windows-1252 to code page 850
    CTVRString FromOem() const;  // code page 850 to Windows-1252

    // Dotted quads.
    void FormatDottedQuad(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
    void FormatDottedQuad(std::uint32_t value);
    bool ParseDottedQuad(std::int16_t* a, std::int16_t* b, std::int16_t* c, std::int16_t* d) const;
    bool ParseDottedQuad(char* a, char* b, char* c, char* d) const;
    bool ParseDottedQuad(std::uint32_t* value) const;

    // "24.12.2026", "12/24/2026", "2026-12-24": numbers set to -1 and the separator to 0 first.
    bool SplitDate(std::int16_t* first, std::int16_t* second, std::int16_t* third, char* separator) const;

    // Character statistics.
    std::int32_t CountDigits() const;
    std::int32_t CountLetters() const;  // A-Z, a-z, Ä Ö Ü ß ä ö ü
    double GetCharDistance(const CTVRString& other) const;

    static void SortList(std::vector<CTVRString>& list, bool noCase);

    friend void swap(CTVRString& a, CTVRString& b) noexcept
    {
        std::swap(a.m_pData, b.m_pData);
        std::swap(a.m_nLength, b.m_nLength);
        std::swap(a.m_nCapacity, b.m_nCapacity);
        std::swap(a.m_nBlockSize, b.m_nBlockSize);
    }

private:
    static const char s_empty[1];

    void AllocBuffer(std::int32_t count);
    static std::int32_t WantedSize(std::int32_t count, std::int32_t blockSize);
    char& At(std::int64_t index);
    template <typename I>
    static std::int64_t ToIndex(I index)
    {
        if constexpr (std::is_signed_v<I>) {
            return static_cast<std::int64_t>(index);
        } else {
            return index > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(index);
        }
    }
    void AssignBytes(const char* bytes, std::int32_t count);
    void AppendRaw(const char* bytes, std::int32_t count);
    void InsertRaw(std::int32_t index, const char* bytes, std::int32_t count);
    bool IsInside(const char* p) const
    {
        return m_pData != nullptr && p >= m_pData && p < m_pData + m_nCapacity;
    }

    char* m_pData = nullptr;
    std::int32_t m_nLength = 0;
    std::int32_t m_nCapacity = 0;
    std::int32_t m_nBlockSize = 0;
};

CTVRString operator+(const CTVRString& a, const CTVRString& b);
CTVRString operator+(const CTVRString& a, char b);
CTVRString operator+(const CTVRString& a, const char* b);
CTVRString operator+(char a, const CTVRString& b);
CTVRString operator+(const char* a, const CTVRString& b);

// A C text on the left would otherwise compare pointers through the conversion to const char*.
inline bool operator<(const char* a, const CTVRString& b) { return b > a; }
inline bool operator>(const char* a, const CTVRString& b) { return b < a; }
