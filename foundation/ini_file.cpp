#include "foundation/ini_file.h"

#include "foundation/logical_line.h"
#include "foundation/xml_file.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace {

constexpr char kIniFileGroupSeparator = 29;

// An include file stream that can tell which file it has open, so that a file already being read is
// never included again.
class IncludeStream : public CTVRFile {
public:
    bool Identify(dev_t& device, ino_t& inode) const
    {
        struct stat info {};
        if (m_file == nullptr || fstat(fileno(m_file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
        device = info.st_dev;
        inode = info.st_ino;
        return true;
    }
};

bool HasLineBreak(const CTVRString& text) { return text.Find('\n') >= 0 || text.Find('\r') >= 0; }

bool HasOuterBlanks(const CTVRString& text)
{
    const char first = text.GetFirstChar();
    const char last = text.GetLastChar();
    return first == ' ' || first == '\t' || last == ' ' || last == '\t';
}

bool HasCommentMarker(const CTVRString& text) { return text.Find('#') >= 0 || text.Find("//") >= 0; }

// A key that any case of "INCLUDE" would make an include line when includes are allowed.
bool IsIncludeKey(const CTVRString& key)
{
    CTVRString upper = key;
    upper.MakeUpper();
    return upper == "INCLUDE";
}

// A section name part or key that a reader gives back as written.
bool IsWritableName(const CTVRString& name, bool key)
{
    if (name.IsEmpty() || HasOuterBlanks(name) || HasLineBreak(name)) return false;
    if (name.Find('=') >= 0 || name.Find('|') >= 0 || name.Find(kIniFileGroupSeparator) >= 0) return false;
    // A reader that strips comments would cut the line at the marker; names are never quoted.
    if (HasCommentMarker(name)) return false;
    if (!key) return true;
    // "[k=v]" would read as a section line, and an include key names a file to read in its place.
    return name.GetFirstChar() != '[' && !IsIncludeKey(name);
}

// A value ending in a backslash would join the next line: a blank after it stops that, and readers trim it.
CTVRString ValueText(const CTVRString& text)
{
    CTVRString out = text;
    if (out.GetLastChar() == '\\') out += ' ';
    return out;
}

bool IsQuoted(const CTVRString& text)
{
    return text.GetLength() >= 2 && text.GetFirstChar() == '"' && text.GetLastChar() == '"';
}

// A value that would not read back as written: a comment marker would cut it, outer blanks would be
// trimmed, or it would itself read as such a value in quotes. Only these are written in double quotes,
// which the reader takes off again; every other value is written as it stands, so the files written
// before keep their meaning.
bool ValueNeedsQuotes(const CTVRString& value)
{
    return HasCommentMarker(value) || HasOuterBlanks(value) || IsQuoted(value);
}

// The text written after a key's "=".
CTVRString WrittenValue(const CTVRString& value)
{
    return ValueNeedsQuotes(value) ? "\"" + value + "\"" : ValueText(value);
}

// A key line that holds a value in the quoted form of WrittenValue: key and the value without its
// quotes. Such a line is taken whole, before any comment stripping, as the markers lie inside the quotes;
// a key holding a marker makes the line a comment instead.
bool ReadQuotedValue(const CTVRString& line, CTVRString& key, CTVRString& value)
{
    const std::int32_t equals = line.Find('=');
    if (equals < 1) return false;
    CTVRString name = line.Left(equals);
    name.Trim();
    if (name.IsEmpty() || HasCommentMarker(name)) return false;
    CTVRString text = line.Mid(equals + 1);
    text.Trim();
    if (!IsQuoted(text)) return false;
    CTVRString inner = text.Mid(1, text.GetLength() - 2);
    if (!ValueNeedsQuotes(inner)) return false;
    key = name;
    value = inner;
    return true;
}

// Number of section levels a path (parts separated by character 29) names; empty parts do not count.
std::int32_t CountParts(const CTVRString& path)
{
    std::int32_t parts = 0;
    bool inPart = false;
    for (std::int32_t i = 0; i < path.GetLength(); ++i) {
        const bool separator = path[i] == kIniFileGroupSeparator;
        if (!separator && !inPart) ++parts;
        inPart = !separator;
    }
    return parts;
}

void Put(CTVRByteBuffer& out, const CTVRString& text)
{
    if (!text.IsEmpty()) out.Write(text.GetString(), 1, static_cast<std::uint32_t>(text.GetLength()));
}

// A writer's text, line by line. A line longer than the reader takes spoils the whole text: the reader
// counts every byte before the line feed, a carriage return of the line end too.
class Lines {
public:
    explicit Lines(bool lineFeedOnly)
        : m_end(lineFeedOnly ? "\n" : "\r\n"), m_room(CTVRIniFile::kMaxLineLength - (lineFeedOnly ? 0 : 1))
    {
    }
    void Add(const CTVRString& line)
    {
        if (line.GetLength() > m_room) m_fits = false;
        if (!m_fits) return;
        Put(m_text, line);
        Put(m_text, m_end);
    }
    void Blank() { Add(CTVRString()); }
    bool Fits() const { return m_fits; }
    const CTVRByteBuffer& Text() const { return m_text; }

private:
    CTVRString m_end;
    std::int32_t m_room;
    bool m_fits = true;
    CTVRByteBuffer m_text;
};

// Attributes or flat variables that all read back: a reader keeps one entry per name (the last), so a
// name may stand only once in the list, whatever the entries' hidden flags.
bool HasRepeatedName(const CTVRVariables& variables)
{
    for (std::int32_t i = 0; i < variables.GetCount(); ++i) {
        if (variables.FindAnyIndex(variables.GetAt(i)->Name()) != i) return true;
    }
    return false;
}

bool IsWritableTree(const CTVRSettingsNode& root)
{
    if (root.GetDepth() > CTVRIniFile::kMaxDepth) return false;
    std::vector<std::pair<const CTVRSettingsNode*, bool>> pending{{&root, true}};
    std::unordered_set<std::string_view> childNames;
    while (!pending.empty()) {
        const auto [node, top] = pending.back();
        pending.pop_back();
        if (!(top && node->Name() == "root") && !IsWritableName(node->Name(), false)) return false;
        if (HasLineBreak(node->Value())) return false;
        const CTVRVariables& attributes = node->Attributes();
        if (HasRepeatedName(attributes)) return false;
        for (std::int32_t i = 0; i < attributes.GetCount(); ++i) {
            const CTVRVariable* attribute = attributes.GetAt(i);
            if (!IsWritableName(attribute->Name(), true) || HasLineBreak(attribute->AsString())) return false;
        }
        // Sibling sections of one name read back as one node.
        childNames.clear();
        for (std::int32_t i = 0; i < node->GetChildCount(); ++i) {
            const CTVRSettingsNode* child = node->GetChild(i);
            if (!childNames.insert(child->Name().View()).second) return false;
            pending.emplace_back(child, false);
        }
    }
    return true;
}

void WriteNode(Lines& out, const CTVRSettingsNode& node, const CTVRString& parentPath, bool top)
{
    CTVRString path;
    if (!parentPath.IsEmpty()) {
        path = parentPath;
        path += kIniFileGroupSeparator;
        path += node.Name();
    } else if (!(top && node.Name() == "root")) {
        path = node.Name();
    }
    if (!path.IsEmpty()) {
        CTVRString shown = path;
        shown.Replace(kIniFileGroupSeparator, '|');
        out.Blank();
        out.Add("[" + shown + "]");
    }
    if (!node.Value().IsEmpty()) out.Add("|Value|=" + WrittenValue(node.Value()));
    const CTVRVariables& attributes = node.Attributes();
    for (std::int32_t i = 0; i < attributes.GetCount(); ++i) {
        const CTVRVariable* attribute = attributes.GetAt(i);
        out.Add(attribute->Name() + "=" + WrittenValue(attribute->AsString()));
    }
    for (std::int32_t i = 0; i < node.GetChildCount() && out.Fits(); ++i)
        WriteNode(out, *node.GetChild(i), path, false);
}

// The name a flat variable gets back when its line is read under its section.
bool IsWritableVariable(const CTVRVariable& variable)
{
    const CTVRString& name = variable.Name();
    const CTVRString key = CTVRIniFile::ValueNameOf(name);
    const CTVRString group = CTVRIniFile::GroupOf(name);
    if (!IsWritableName(key, true) || HasLineBreak(variable.AsString())) return false;
    CTVRString readBack = group;
    readBack.Replace('|', kIniFileGroupSeparator);
    if (!group.IsEmpty()) {
        if (CountParts(readBack) > CTVRIniFile::kMaxDepth) return false;
        for (std::int32_t start = 0;;) {
            std::int32_t end = group.Find('|', start);
            if (end < 0) end = group.GetLength();
            // An empty part (a leading, doubled or trailing separator) would vanish on reading.
            if (end == start || !IsWritableName(group.Mid(start, end - start), false)) return false;
            if (end == group.GetLength()) break;
            start = end + 1;
        }
        readBack += kIniFileGroupSeparator;
    }
    readBack += key;
    return readBack == name;
}

}  // namespace

CTVRIniFile::~CTVRIniFile()
{
    m_reservedList.RemoveAll();
    CloseIncludes();
}

std::int32_t CTVRIniFile::OpenRead(const CTVRString& name)
{
    Close();
    return Open(name, kOpenRead);
}

std::int32_t CTVRIniFile::OpenWrite(const CTVRString& name)
{
    Close();
    return OpenAtomic(name);
}

void CTVRIniFile::CloseIncludes()
{
    m_includes.clear();
    m_includeIds.clear();
}

std::int32_t CTVRIniFile::ReadNextLine(CTVRString& line, bool trim)
{
    CTVRFile* file = this;
    if (!m_includes.empty()) {
        file = m_includes.back().get();
        if (file == nullptr) return -1238;
    }
    std::string text;
    bool ended = false;
    bool tooLong = false;
    tvr::foundation::ReadLogicalLine(
        [&](std::uint8_t& byte) {
            if (text.size() > static_cast<std::size_t>(kMaxLineLength)) {
                tooLong = true;
                return false;
            }
            if (file->Read(&byte, 1) != 1) {
                ended = true;
                return false;
            }
            return true;
        },
        text);
    if (tooLong || text.size() > static_cast<std::size_t>(kMaxLineLength)) {
        line.Empty();
        return -1224;
    }
    line = text.empty() ? CTVRString() : CTVRString(text.data(), static_cast<std::int32_t>(text.size()));
    if (trim) {
        std::int32_t length = line.GetLength();
        while (length > 0) {
            const char c = line[length - 1];
            if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
            --length;
        }
        line.Truncate(length);
    } else {
        line += '\n';
    }
    return ended ? -1205 : 0;
}

void CTVRIniFile::StripComment(CTVRString& line)
{
    std::int32_t marker = -1;
    std::int32_t quotesBefore = 0;
    for (std::int32_t i = 0; i < line.GetLength(); ++i) {
        const char c = line[i];
        if (c == '#' || (c == '/' && i + 1 < line.GetLength() && line[i + 1] == '/')) {
            marker = i;
            break;
        }
        if (c == '"') ++quotesBefore;
    }
    if (marker < 0) return;
    // Quotes pair up from the start of the line: an odd count before the marker and a quote after it
    // put the marker inside a quoted text.
    if (quotesBefore % 2 == 1 && line.Find('"', marker + 1) >= 0) return;
    line.Truncate(marker);
    line.Trim();
}

CTVRString CTVRIniFile::QuoteIfComment(const CTVRString& text)
{
    if (text.Find('#') < 0 && text.Find("//") < 0) return text;
    CTVRString out("\"");
    out += text;
    out += '"';
    return out;
}

CTVRSettingsNode* CTVRIniFile::FindOrCreateSection(CTVRSettingsNode& start, const CTVRString& path)
{
    CTVRSettingsNode* node = &start;
    std::int32_t i = 0;
    const std::int32_t length = path.GetLength();
    while (i < length) {
        while (i < length && path[i] == kIniFileGroupSeparator) ++i;
        if (i >= length) break;
        std::int32_t end = path.Find(kIniFileGroupSeparator, i);
        if (end < 0) end = length;
        const CTVRString part = path.Mid(i, end - i);
        CTVRSettingsNode* child = node->FindChild(part);
        node = child != nullptr ? child : node->AddChild(part);
        i = end;
    }
    return node;
}

CTVRString CTVRIniFile::GroupOf(const CTVRString& name) { return CTVRXmlFile::GroupOf(name); }

CTVRString CTVRIniFile::ValueNameOf(const CTVRString& name) { return CTVRXmlFile::ValueNameOf(name); }

void CTVRIniFile::PushInclude(const CTVRString& name)
{
    // A missing file, anything but a regular file (a pipe or a device would hang the read or never end
    // its line), a file already being read (a cycle) and nesting past the limit are all skipped.
    if (static_cast<std::int32_t>(m_includes.size()) >= kMaxIncludeDepth) return;
    const std::string system = tvr::foundation::ToSystemPath(name);
    struct stat info {};
    if (system.empty() || stat(system.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    auto file = std::make_unique<IncludeStream>();
    if (file->Open(name, kOpenRead) != 0) return;
    FileId id;
    if (!file->Identify(id.device, id.inode)) return;
    const auto same = [&id](const FileId& other) {
        return other.device == id.device && other.inode == id.inode;
    };
    if (m_hasOwnId && same(m_ownId)) return;
    for (const FileId& open : m_includeIds) {
        if (same(open)) return;
    }
    m_includes.push_back(std::move(file));
    m_includeIds.push_back(id);
}

template <typename Sink>
std::int32_t CTVRIniFile::ReadLines(bool stripComments, bool allowIncludes, Sink&& sink)
{
    if (!IsOpen()) return -1204;
    CloseIncludes();
    m_hasOwnId = false;
    CTVRString diskName;
    if (m_mode == kModeDisk) {
        diskName = GetFileName();
        struct stat info {};
        if (m_file != nullptr && fstat(fileno(m_file), &info) == 0) {
            m_ownId = FileId{info.st_dev, info.st_ino};
            m_hasOwnId = true;
        }
        std::int32_t result = LoadFile();
        Close();
        if (result == 0) result = OpenMemoryRead();
        if (result != 0) {
            // An empty file is an empty settings file.
            const std::int32_t reopened = OpenRead(diskName);
            return result == -1218 ? reopened : result;
        }
    }
    const auto finish = [&](std::int32_t result) {
        CloseIncludes();
        if (!diskName.IsEmpty()) {
            const std::int32_t reopened = OpenRead(diskName);
            if (result == 0) result = reopened;
        }
        return result;
    };
    CTVRString line;
    for (bool last = false; !last;) {
        const std::int32_t result = ReadNextLine(line, true);
        if (result == -1205) {
            if (!m_includes.empty()) {
                m_includes.pop_back();
                m_includeIds.pop_back();
            } else {
                last = true;
            }
        } else if (result != 0) {
            return finish(result);
        }
        line.Trim();
        // A value in the writer's quoted form is taken whole, its quotes off; any other line is cut at
        // its comment first.
        CTVRString key;
        CTVRString value;
        bool quoted = ReadQuotedValue(line, key, value);
        if (stripComments && !quoted) {
            StripComment(line);
            quoted = ReadQuotedValue(line, key, value);
        }
        if (line.IsEmpty()) continue;
        if (!quoted && line.GetLength() >= 2 && line.GetFirstChar() == '[' && line.GetLastChar() == ']') {
            CTVRString path = line.Mid(1, line.GetLength() - 2);
            path.Replace('|', kIniFileGroupSeparator);
            if (CountParts(path) > kMaxDepth) return finish(-1224);
            sink.Section(path);
            continue;
        }
        if (!quoted) {
            const std::int32_t equals = line.Find('=');
            if (equals < 1) return finish(-1224);
            key = line.Left(equals);
            value = line.Mid(equals + 1);
            key.Trim();
            value.Trim();
        }
        CTVRString upper = key;
        upper.MakeUpper();
        if (upper == "INCLUDE" && allowIncludes) {
            PushInclude(tvr::foundation::FromStoredPath(value));
        } else {
            sink.Key(key, upper, value);
        }
    }
    return finish(0);
}

std::int32_t CTVRIniFile::ReadTree(CTVRSettingsNode& root, bool stripComments, bool allowIncludes)
{
    if (!IsOpen()) return -1204;
    root.RemoveAll();
    root.SetName("root");
    root.SetValue(CTVRString());
    struct TreeSink {
        CTVRSettingsNode& root;
        CTVRSettingsNode* current;
        void Section(const CTVRString& path) { current = FindOrCreateSection(root, path); }
        void Key(const CTVRString& key, const CTVRString& upper, const CTVRString& value)
        {
            if (upper == "|VALUE|")
                current->SetValue(value);
            else
                current->Attributes().SetString(key, value);
        }
    } sink{root, &root};
    return ReadLines(stripComments, allowIncludes, sink);
}

std::int32_t CTVRIniFile::ReadVariables(CTVRVariables& variables, bool stripComments, bool allowIncludes)
{
    if (!IsOpen()) return -1204;
    variables.RemoveAll();
    struct FlatSink {
        // "|Value|" is a key like any other here.
        CTVRVariables& variables;
        CTVRString section;
        void Section(const CTVRString& path) { section = path; }
        void Key(const CTVRString& key, const CTVRString&, const CTVRString& value)
        {
            if (section.IsEmpty()) {
                variables.SetString(key, value);
            } else {
                CTVRString name = section;
                name += kIniFileGroupSeparator;
                name += key;
                variables.SetString(name, value);
            }
        }
    } sink{variables, CTVRString()};
    return ReadLines(stripComments, allowIncludes, sink);
}

std::int32_t CTVRIniFile::ReadVariablesFromBuffer(CTVRVariables& variables, const CTVRByteBuffer& buffer,
                                                  bool stripComments)
{
    Close();
    SetBuffer(buffer);
    std::int32_t result = OpenMemoryRead();
    if (result != 0) return result;
    result = ReadVariables(variables, stripComments, true);
    Close();
    return result;
}

std::int32_t CTVRIniFile::WriteTree(const CTVRSettingsNode& node, bool lineFeedOnly)
{
    if (!IsOpen()) return -1204;
    if (!IsWritableTree(node)) return -1224;
    Lines lines(lineFeedOnly);
    WriteNode(lines, node, CTVRString(), true);
    if (!lines.Fits()) return -1224;
    return tvr::foundation::WriteSettingsText(*this, lines.Text());
}

namespace {

std::int32_t BuildVariables(CTVRByteBuffer& out, const CTVRVariables& variables, bool lineFeedOnly)
{
    const std::int32_t count = variables.GetCount();
    if (HasRepeatedName(variables)) return -1224;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!IsWritableVariable(*variables.GetAt(i))) return -1224;
    }
    struct Group {
        CTVRString name;
        std::int32_t first;
        std::int32_t last;
    };
    std::vector<Group> groups;
    std::vector<std::int32_t> groupOf(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const CTVRString name = CTVRIniFile::GroupOf(variables.GetAt(i)->Name());
        std::size_t g = 0;
        while (g < groups.size() && groups[g].name != name) ++g;
        if (g == groups.size()) groups.push_back(Group{name, i, i});
        groups[g].last = i;
        groupOf[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(g);
    }
    Lines lines(lineFeedOnly);
    const auto writeGroup = [&](std::size_t g) {
        for (std::int32_t i = groups[g].first; i <= groups[g].last; ++i) {
            if (groupOf[static_cast<std::size_t>(i)] != static_cast<std::int32_t>(g)) continue;
            const CTVRVariable* variable = variables.GetAt(i);
            lines.Add(CTVRIniFile::ValueNameOf(variable->Name()) + "=" + WrittenValue(variable->AsString()));
        }
    };
    // Ungrouped variables first: after a section line a reader would take them as its members.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].name.IsEmpty()) writeGroup(g);
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].name.IsEmpty()) continue;
        lines.Blank();
        lines.Add("[" + groups[g].name + "]");
        writeGroup(g);
    }
    if (!lines.Fits()) return -1224;
    out.Assign(lines.Text());
    return 0;
}

}  // namespace

std::int32_t CTVRIniFile::WriteVariables(const CTVRVariables& variables, bool lineFeedOnly)
{
    if (!IsOpen()) return -1204;
    CTVRByteBuffer text;
    const std::int32_t result = BuildVariables(text, variables, lineFeedOnly);
    if (result != 0) return result;
    return tvr::foundation::WriteSettingsText(*this, text);
}

std::int32_t CTVRIniFile::WriteVariablesToBuffer(const CTVRVariables& variables, CTVRByteBuffer& buffer,
                                                 bool lineFeedOnly)
{
    CTVRByteBuffer text;
    const std::int32_t result = BuildVariables(text, variables, lineFeedOnly);
    if (result != 0) return result;
    buffer.Assign(text);
    return 0;
}
