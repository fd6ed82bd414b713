// CTVRIniFile: settings in a line-oriented INI-like text: "[A|B]" section lines, "key = value" lines,
// "//" and "#" comments, "\" line continuation and "INCLUDE = file" lines. Two views of one format: a
// settings tree whose sections nest through "|", and a flat variable list whose names carry the section
// path before the group separator (character 29).
//
// A value (a node's own "|Value|" line, an attribute or a flat variable) that a comment marker would cut,
// that has outer blanks, or that is itself enclosed in double quotes is written in double quotes, and the
// readers take exactly those quotes off again (before any comment is stripped), so every value reads back
// as written; a key line in any other form reads as it stands (so "k = "plain"" keeps its quotes).
//
// Result codes: -1204 not open; -1224 a bad line (also a logical line over kMaxLineLength bytes, a
// section path deeper than kMaxDepth, or, when writing, a text that would not read back: a name holding
// "#", "//", "=", "|", a line break or outer blanks, a key "INCLUDE" in any case, a name given twice
// (sibling nodes, or attributes or flat variables), a line break in a value, a line longer than the reader
// takes; the file is then left untouched); -1238 the include stack holds no file; -1218 an empty buffer;
// -1200 a failed write (the old file is kept); open codes of CTVRFile.
#pragma once

#include "foundation/file.h"
#include "foundation/settings_node.h"
#include "foundation/string.h"
#include "foundation/variable.h"

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CTVRIniFile : public CTVRFile {
public:
    // Include files nested deeper are skipped like missing ones.
    static constexpr std::int32_t kMaxIncludeDepth = 16;
    // A longer logical line is a bad line: nothing in a settings file needs one, and a runaway include
    // must not fill the memory.
    static constexpr std::int32_t kMaxLineLength = 1 << 20;
    // Section paths and trees deeper than this are refused (-1224).
    static constexpr std::int32_t kMaxDepth = 256;

    CTVRIniFile() = default;
    // Closes and deletes the files left on the include stack.
    ~CTVRIniFile();

    // Opens the file for reading: the stream's result.
    std::int32_t OpenRead(const CTVRString& name);
    // Opens the file for an atomic replacement: nothing reaches the target before a writer has built
    // the whole text.
    std::int32_t OpenWrite(const CTVRString& name);

    // The whole stream into a tree under root (emptied and named "root"). A disk stream is loaded into
    // memory first and left re-opened for reading at its start.
    std::int32_t ReadTree(CTVRSettingsNode& root, bool stripComments, bool allowIncludes);
    // The whole stream into a flat list (emptied first): section, character 29, key.
    std::int32_t ReadVariables(CTVRVariables& variables, bool stripComments, bool allowIncludes);
    // Reads the bytes of buffer as a file, includes allowed; the stream is closed afterwards.
    std::int32_t ReadVariablesFromBuffer(CTVRVariables& variables, const CTVRByteBuffer& buffer,
                                         bool stripComments);

    // Writers: "\r\n" line ends, or "\n". A disk stream is replaced atomically and closed afterwards.
    std::int32_t WriteTree(const CTVRSettingsNode& node, bool lineFeedOnly = false);
    std::int32_t WriteVariables(const CTVRVariables& variables, bool lineFeedOnly = false);
    std::int32_t WriteVariablesToBuffer(const CTVRVariables& variables, CTVRByteBuffer& buffer,
                                        bool lineFeedOnly = false);

    // The next logical line of the innermost include file, or of this stream when none is open: 0, -1205
    // with the last line, -1224 for a line over kMaxLineLength, -1238 when the stack's back holds no file.
    std::int32_t ReadNextLine(CTVRString& line, bool trim);
    // Cuts the line at the first "//" or "#" unless that marker lies between a pair of double quotes.
    static void StripComment(CTVRString& line);
    // Double quotes around text that holds "//" or "#" (the writers quote a wider set of values, see above).
    static CTVRString QuoteIfComment(const CTVRString& text);
    // The node reached by walking the parts of path (separated by character 29) from start; missing
    // children are created. start itself for an empty path.
    static CTVRSettingsNode* FindOrCreateSection(CTVRSettingsNode& start, const CTVRString& path);
    static CTVRString GroupOf(const CTVRString& name);
    static CTVRString ValueNameOf(const CTVRString& name);

    std::int32_t GetIncludeDepth() const { return static_cast<std::int32_t>(m_includes.size()); }

private:
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
    };
    template <typename Sink>
    std::int32_t ReadLines(bool stripComments, bool allowIncludes, Sink&& sink);
    void PushInclude(const CTVRString& name);
    void CloseIncludes();

    CTVRString m_reserved;
    CTVRVariables m_reservedList;
    std::deque<std::unique_ptr<CTVRFile>> m_includes;
    std::vector<FileId> m_includeIds;  // beside m_includes; the first entry is the file being read
    bool m_hasOwnId = false;
    FileId m_ownId;
};
