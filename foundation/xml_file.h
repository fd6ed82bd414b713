// CTVRXmlFile: reads a settings tree from a small XML document and writes one. The reader takes the
// documents this writer and the older writers of the product family produce (a raw "&", unquoted attribute
// values, end tags whose name is not compared, bytes 0x80-0x9F), so it is our own tokenizer over the
// memory buffer, not a conforming XML parser. The writer escapes what would not read back.
//
// Result codes: -1204 not open; -1218 empty file or buffer; -1239 unrecognised encoding or start;
// -1240 a tree that cannot be written so that it reads back (a character width other than 1, a name
// that would not read back, more than kMaxDepth levels); -1241 an end tag not closed by ">", or elements
// nested deeper than kMaxDepth; -1200 a failed write (the old file is then kept); open codes of CTVRFile.
#pragma once

#include "foundation/file.h"
#include "foundation/settings_node.h"
#include "foundation/string.h"
#include "foundation/variable.h"

#include <cstdint>

class CTVRXmlFile : public CTVRFile {
public:
    // Elements nested deeper than this fail the whole parse (-1241) instead of exhausting the stack.
    static constexpr std::int32_t kMaxDepth = 256;

    CTVRXmlFile() = default;

    // Opens the file, loads it whole, detects the encoding (UTF-8 with or without byte order mark,
    // UTF-16 in either byte order) and leaves an 8-bit memory stream at the start of the document.
    std::int32_t OpenRead(const CTVRString& name);
    // Detects the encoding of the memory buffer as OpenRead does after loading: 0, -1218 or -1239.
    std::int32_t DetectEncoding();
    // Reads one element into node (its children and attributes are emptied first); root true for the
    // document's root. A broken child is dropped and its parent goes on.
    std::int32_t Parse(CTVRSettingsNode& node, bool root);
    // Copies the buffer into the memory stream and parses it as the root element (no encoding
    // detection); the stream is closed afterwards.
    std::int32_t ParseBuffer(CTVRSettingsNode& node, const CTVRByteBuffer& buffer);
    // The file's first line must be an XML declaration (in any of the detected encodings): then the file
    // is re-opened with OpenRead, whose result is returned; else -1239. The list is emptied.
    std::int32_t CheckHeader(CTVRVariables& header);
    // Stores width and byte order and opens the file for an atomic replacement: nothing reaches the
    // target before a writer has finished the whole text.
    std::int32_t OpenWrite(const CTVRString& name, std::int32_t charWidth = 1, bool bigEndian = false);
    // The tree as a document ("\r\n" line ends, or "\n"). On a disk stream the text is built in memory,
    // converted to UTF-8 and replaces the file atomically; the stream is closed afterwards. Element text
    // follows its start tag directly, as XML readers keep every character between the tags. Control
    // characters other than tab, line feed and carriage return cannot stand in an XML document, not even
    // as references: they are left out, and GetCharactersLeftOut says how many were.
    std::int32_t WriteTree(const CTVRSettingsNode& node, bool lineFeedOnly = false);
    std::int32_t GetCharactersLeftOut() const { return m_leftOut; }
    // A flat list as "[group]" sections of "name=value" lines; ungrouped variables come first.
    std::int32_t WriteVariables(const CTVRVariables& variables, bool lineFeedOnly = false);
    std::int32_t WriteVariablesToBuffer(const CTVRVariables& variables, CTVRByteBuffer& buffer,
                                        bool lineFeedOnly = false);

    // The tokenizer over the memory stream with one byte of push-back.
    void NextToken(CTVRString& token, bool textMode, bool& end);
    // Double quotes around text unless its first and last characters are both double quotes.
    static CTVRString Quote(const CTVRString& text);
    // The part of a flat name before its last character 29 (every 29 shown as "|"), and the part after.
    static CTVRString GroupOf(const CTVRString& name);
    static CTVRString ValueNameOf(const CTVRString& name);

    std::int32_t GetCharWidth() const { return m_charWidth; }
    bool IsBigEndian() const { return m_bigEndian; }
    char GetQuoteChar() const { return m_quote; }

private:
    std::int32_t ParseElement(CTVRSettingsNode& node, bool root, std::int32_t depth);
    static void WriteNode(CTVRByteBuffer& out, const CTVRSettingsNode& node, std::int32_t depth,
                          const char* lineEnd, std::int32_t& leftOut);
    static void BuildVariables(CTVRByteBuffer& out, const CTVRVariables& variables, const char* lineEnd);
    // WriteSettingsText, the text converted to UTF-8 first when toUtf8 and it goes to a file.
    std::int32_t WriteOut(CTVRByteBuffer& text, bool toUtf8);
    bool ReadChar(char& c);
    void PushBack();

    std::int32_t m_charWidth = 1;
    std::int32_t m_leftOut = 0;  // by the last WriteTree
    bool m_bigEndian = false;
    char m_quote = 0;
    bool m_tooDeep = false;
    CTVRString m_path;  // the file of the last OpenRead or OpenWrite, for CheckHeader
    CTVRString m_reserved;
    CTVRVariables m_header;
};

namespace tvr::foundation {
// The entity forms the settings files use: &lt; &gt; &amp; &quot; &apos; and &#N; / &#xH; up to 255.
// Returns the length of the entity at text[pos] and its byte, or 0 when none starts there.
std::int32_t MatchXmlEntity(const CTVRString& text, std::int32_t pos, char& decoded);
// Every entity replaced by its byte; any other "&" stays.
CTVRString DecodeXmlEntities(const CTVRString& text);
// Hands a finished settings text to a stream opened for writing: a memory stream takes it as it is, a
// stream opened for an atomic replacement writes it and commits, and any other stream is closed and its
// file replaced as a whole, never truncated first. 0, or -1200 when any of it failed.
std::int32_t WriteSettingsText(CTVRFile& file, const CTVRByteBuffer& text);
}  // namespace tvr::foundation
