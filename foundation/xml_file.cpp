/*
 * Reads settings XML into a CTVRSettingsNode tree and writes such trees, and variable lists, back
 * out as text. Reading loads the whole file into m_buffer, detects a UTF-16 or UTF-8 signature and
 * converts the bytes to single-byte Windows-1252 text. NextToken then splits the buffer into tags,
 * "=", quoted values and text runs, which ParseElement assembles recursively. The quote character
 * is taken from the first quote in the file and kept in m_quote. Writing builds the whole text in
 * a byte buffer first, escaping element text and attribute values so the tokenizer reads them back
 * unchanged. The buffer is converted to UTF-8 unless the file is in memory mode, and is then
 * stored through WriteSettingsText.
 */
#include "foundation/xml_file.h"

#include "platform/text_codec.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The byte that separates group and value name inside a variable name (0x1D).
constexpr char kXmlFileGroupSeparator = 29;

bool IsBadNameChar(unsigned char c)
{
    // Control characters, DEL, blanks, tag syntax and both quote characters would split or end a
    // token in NextToken.
    return c < 0x20 || c == 0x7F || c == ' ' || c == '<' || c == '>' || c == '=' || c == '/' || c == '"' ||
           c == '\'';
}

// A name the tokenizer gives back as it was written: one token, no tag syntax, not the declaration.
bool IsWritableName(const CTVRString& name)
{
    // An empty name would write a bare "<". "?xml" would be read as the start of the declaration.
    if (name.IsEmpty() || name == "?xml") return false;
    for (std::int32_t i = 0; i < name.GetLength(); ++i) {
        if (IsBadNameChar(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

bool IsWritableTree(const CTVRSettingsNode& root)
{
    // The depth is checked before the walk, so a tree the reader would reject as too deep is never
    // written.
    if (root.GetDepth() > CTVRXmlFile::kMaxDepth) return false;
    // An explicit stack instead of recursion; the order of visits does not matter because any bad
    // name rejects the whole tree.
    std::vector<const CTVRSettingsNode*> pending{&root};
    while (!pending.empty()) {
        const CTVRSettingsNode* node = pending.back();
        pending.pop_back();
        if (!IsWritableName(node->Name())) return false;
        const CTVRVariables& attributes = node->Attributes();
        for (std::int32_t i = 0; i < attributes.GetCount(); ++i) {
            if (!IsWritableName(attributes.GetAt(i)->Name())) return false;
        }
        for (std::int32_t i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
    }
    return true;
}

// Element text and attribute values escaped so that the tokenizer reads them back unchanged: tag
// characters, quotes, the layout's tabs and line breaks, "=" in element text (the reader drops it there),
// a leading blank of a blank-only text (the reader ignores blank-only tokens), and every "&" and
// apostrophe, so that other XML readers take the file as well. The other control characters have no
// place in XML 1.0, raw or as references (other readers refuse the whole file): they are left out and
// counted in leftOut.
CTVRString Escape(const CTVRString& text, bool attribute, std::int32_t& leftOut)
{
    CTVRString out;
    // Only element text made of blanks alone needs its first blank encoded: "  " becomes "&#32; ",
    // which is no longer blank to the reader.
    const bool blankOnly = !attribute && !text.IsEmpty() && text.IsBlank();
    for (std::int32_t i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            case '=':
                // The tokenizer keeps "=" inside quoted attribute values, so only element text
                // needs the reference.
                out += attribute ? "=" : "&#61;";
                break;
            case '&':
                out += "&amp;";
                break;
            case ' ':
                out += (blankOnly && i == 0) ? "&#32;" : " ";
                break;
            default:
                // The cast makes bytes 0x80 and above count as high bytes instead of negative
                // chars, so they are kept.
                if (static_cast<unsigned char>(c) < 0x20)
                    ++leftOut;
                else
                    out += c;
                break;
        }
    }
    return out;
}

// The buffer's bytes from its position on, replaced by their conversion; position 0 afterwards.
template <typename Convert>
void ConvertBuffer(CTVRByteBuffer& buffer, Convert convert)
{
    // A position beyond the end is clamped, which converts an empty view instead of reading past
    // the data.
    const std::uint32_t from = std::min(buffer.GetPosition(), buffer.GetSize());
    const std::string converted = convert(
        std::string_view(reinterpret_cast<const char*>(buffer.GetData()) + from, buffer.GetSize() - from));
    // The converted text replaces the whole buffer, including any bytes before the old position.
    buffer.Free();
    buffer.Append(converted.data(), static_cast<std::uint32_t>(converted.size()));
    buffer.SetPosition(0);
}

void Put(CTVRByteBuffer& out, const CTVRString& text)
{
    // Empty texts write nothing.
    if (!text.IsEmpty()) out.Write(text.GetString(), 1, static_cast<std::uint32_t>(text.GetLength()));
}

}  // namespace

namespace tvr::foundation {

// Returns the length of the entity starting at pos and stores its byte in decoded, or returns 0
// and leaves decoded unchanged. Named entities are tried first. For example, "&#61;" returns 5
// with '='.
std::int32_t MatchXmlEntity(const CTVRString& text, std::int32_t pos, char& decoded)
{
    const std::int32_t length = text.GetLength();
    if (pos < 0 || pos >= length || text[pos] != '&') return 0;
    static const struct {
        const char* name;
        char byte;
    } kNamed[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& entity : kNamed) {
        const std::int32_t n = static_cast<std::int32_t>(std::char_traits<char>::length(entity.name));
        // The bounds check comes first so Mid never reaches past the end.
        if (pos + n <= length && text.Mid(pos, n) == entity.name) {
            decoded = entity.byte;
            return n;
        }
    }
    // &#N; or &#xH; naming a byte; at most three decimal or two hex digits, so no value can overflow.
    std::int32_t i = pos + 1;
    if (i >= length || text[i] != '#') return 0;
    ++i;
    const bool hex = i < length && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::int32_t first = i;
    std::int32_t value = 0;
    // The digit limit also stops "&#1234;": after "123" the next character is '4', not ';', so
    // nothing matches.
    while (i < length && i - first < (hex ? 2 : 3)) {
        const char c = text[i];
        std::int32_t digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) break;
        value = value * (hex ? 16 : 10) + digit;
        ++i;
    }
    // No digits ("&#;", "&#x;"), a missing ';' or a value above 255 all leave the '&' to be copied
    // literally.
    if (i == first || i >= length || text[i] != ';' || value > 255) return 0;
    decoded = static_cast<char>(static_cast<unsigned char>(value));
    return i + 1 - pos;
}

CTVRString DecodeXmlEntities(const CTVRString& text)
{
    // Without any '&' the text is returned as it is.
    if (text.Find('&') < 0) return text;
    CTVRString out;
    // A single pass: "&amp;lt;" becomes "&lt;", not '<', because the decoded output is not scanned
    // again.
    for (std::int32_t i = 0; i < text.GetLength();) {
        char decoded = 0;
        const std::int32_t n = MatchXmlEntity(text, i, decoded);
        if (n > 0) {
            out += decoded;
            i += n;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

std::int32_t WriteSettingsText(CTVRFile& file, const CTVRByteBuffer& text)
{
    const std::uint32_t size = text.GetSize();
    // A memory-mode file takes the bytes directly; a short write is the only failure.
    if (file.GetMode() == CTVRFile::kModeMemory) return file.Write(text.GetData(), size) == size ? 0 : -1200;
    if (file.IsAtomic()) {
        const bool written = file.Write(text.GetData(), size) == size;
        // The commit runs even after a short write; either failure gives -1200.
        const std::int32_t committed = file.CommitAtomic();
        return written && committed == 0 ? 0 : -1200;
    }
    // Other files are closed and rewritten by name, so the file object is closed afterwards.
    const CTVRString name = file.GetFileName();
    file.Close();
    return WriteFileAtomically(name, text) == 0 ? 0 : -1200;
}

}  // namespace tvr::foundation

// ---------------------------------------------------------------------------------------------------
// Reading

std::int32_t CTVRXmlFile::OpenRead(const CTVRString& name)
{
    // The file is read into m_buffer and closed, and parsing then works only on the buffer in
    // memory mode. m_path is set only once loading succeeds.
    Close();
    std::int32_t result = Open(name, kOpenRead);
    if (result != 0) return result;
    result = LoadFile();
    Close();
    if (result != 0) return result;
    m_path = name;
    result = OpenMemoryRead();
    if (result != 0) return result;
    return DetectEncoding();
}

std::int32_t CTVRXmlFile::DetectEncoding()
{
    // Cleared so the next file picks its own quote character from its first quote.
    m_quote = 0;
    const std::uint32_t size = m_buffer.GetSize();
    if (size == 0) return -1218;
    const std::uint8_t* data = m_buffer.GetData();
    std::uint32_t start = 0;
    // -1218 for an empty file, -1239 for any start that is neither a byte order mark nor "<?".
    if (size < 2) return -1239;
    std::uint8_t b1 = data[0];
    std::uint8_t b2 = data[1];
    if (b1 == 0xEF) {
        if (b2 != 0xBB) return -1239;
        // With the UTF-8 signature, five bytes are needed to look at the two bytes after it.
        if (size < 5 || data[2] != 0xBF) return -1239;
        start = 3;
        b1 = data[3];
        b2 = data[4];
    }
    if (b1 == 0xFF || b1 == 0xFE) {
        // FF FE is little-endian UTF-16 and FE FF big-endian; the position skips the mark before
        // conversion.
        if (b2 != (b1 == 0xFF ? 0xFE : 0xFF)) return -1239;
        m_charWidth = 2;
        m_bigEndian = b1 == 0xFE;
        m_buffer.SetPosition(start + 2);
        m_buffer.ConvertFromUtf16(m_bigEndian);
    } else {
        if (b1 != '<' || b2 != '?') return -1239;
        m_charWidth = 1;
        m_bigEndian = false;
        m_buffer.SetPosition(start);
        // Older writers put the bytes 0x80-0x9F into the file as they were; they are not UTF-8 and are
        // read as the Windows-1252 characters they stood for.
        ConvertBuffer(m_buffer,
                      [](std::string_view bytes) { return tvr::platform::Utf8OrCp1252ToCp1252(bytes); });
    }
    // Reopening in memory mode makes the reader start from the first converted byte.
    return OpenMemoryRead() == 0 ? 0 : -1218;
}

std::int32_t CTVRXmlFile::CheckHeader(CTVRVariables& header)
{
    // Both header lists are emptied at the start, whatever the result.
    header.RemoveAll();
    m_header.RemoveAll();
    const CTVRString path = m_path;
    // Only works after an earlier OpenRead stored the path; otherwise -1204.
    if (path.IsEmpty()) return -1204;
    // A separate reader checks the first line, so this object's state is replaced only by the
    // final OpenRead.
    CTVRXmlFile probe;
    const std::int32_t result = probe.OpenRead(path);
    if (result != 0) return result;
    CTVRString line;
    probe.ReadLine(line, true);
    if (line.Left(5) != "<?xml") return -1239;
    return OpenRead(path);
}

std::int32_t CTVRXmlFile::ParseBuffer(CTVRSettingsNode& node, const CTVRByteBuffer& buffer)
{
    Close();
    // The tree is parsed from a copy of the caller's buffer, treated as the root element, and the
    // memory file is closed afterwards.
    SetBuffer(buffer);
    std::int32_t result = OpenMemoryRead();
    if (result != 0) return result;
    result = Parse(node, true);
    Close();
    return result;
}

bool CTVRXmlFile::ReadChar(char& c)
{
    const std::uint32_t position = m_buffer.GetPosition();
    // Returns false at the end of the buffer without moving the position.
    if (position >= m_buffer.GetSize()) return false;
    c = static_cast<char>(m_buffer.GetData()[position]);
    m_buffer.SetPosition(position + 1);
    return true;
}

void CTVRXmlFile::PushBack()
{
    const std::uint32_t position = m_buffer.GetPosition();
    // Steps back one byte, and does nothing at the start.
    if (position > 0) m_buffer.SetPosition(position - 1);
}

void CTVRXmlFile::NextToken(CTVRString& token, bool textMode, bool& end)
{
    // Tokens are "<name" or "</name", ">", "?>", "/>", "=", a quoted value with its quotes, or a
    // run of text. end is set once the buffer is used up, and the last token may still be filled
    // then.
    token.Empty();
    end = false;
    bool inQuotes = false;
    // In content, blanks that follow a line break and run up to the next tag are the writer's
    // indentation, not text: remember where they began.
    std::int32_t layoutStart = -1;
    char c = 0;
    if (!ReadChar(c)) {
        end = true;
        return;
    }
    for (;;) {
        // Line breaks and tabs are never put into a token, not even inside quotes, which is why
        // Escape writes them as references.
        if (c == '\r' || c == '\n' || c == '\t') {
            // Only the first line break of a run marks the start of the layout; any later real
            // character clears the mark again.
            if (c != '\t' && textMode && !inQuotes && layoutStart < 0) layoutStart = token.GetLength();
        } else {
            if (m_quote == 0 && (c == '"' || c == '\'')) m_quote = c;
            if (c == '<') {
                if (!token.IsEmpty()) {
                    PushBack();
                    // Example: "abc\n    <" gives the token "abc", with the break and the
                    // indentation cut off.
                    if (layoutStart >= 0) token.Truncate(layoutStart);
                    return;
                }
                textMode = false;
                layoutStart = -1;
                token += '<';
            } else if (m_quote != 0 && c == m_quote) {
                token += c;
                if (token.GetLength() > 1) return;
                char d = 0;
                // The opening quote and the character after it are taken together; a second quote
                // right away gives the empty value "".
                if (!ReadChar(d)) {
                    end = true;
                    return;
                }
                token += d;
                if (d == m_quote) return;
                inQuotes = true;
                layoutStart = -1;
            } else if (c == '>') {
                if (token.IsEmpty()) {
                    token = ">";
                    return;
                }
                // "?" or "/" followed by '>' form "?>" or "/>". Any other token is ended and '>'
                // is left for the next call.
                if (token == "?" || token == "/") {
                    token += '>';
                    return;
                }
                PushBack();
                return;
            } else if (c == ' ') {
                // Blanks outside text mode end a tag or attribute name; in text they are kept.
                if (inQuotes || textMode) {
                    token += ' ';
                } else if (!token.IsEmpty()) {
                    PushBack();
                    return;
                }
            } else if (c == '=') {
                if (inQuotes) {
                    token += '=';
                    layoutStart = -1;
                } else if (!token.IsEmpty()) {
                    PushBack();
                    return;
                } else {
                    token = "=";
                    return;
                }
            } else {
                token += c;
                layoutStart = -1;
            }
        }
        if (!ReadChar(c)) {
            end = true;
            return;
        }
    }
}

std::int32_t CTVRXmlFile::Parse(CTVRSettingsNode& node, bool root)
{
    // m_tooDeep carries a too-deep result up through every level of recursion.
    m_tooDeep = false;
    return ParseElement(node, root, 1);
}

std::int32_t CTVRXmlFile::ParseElement(CTVRSettingsNode& node, bool root, std::int32_t depth)
{
    // Requires the memory mode set up by OpenRead or ParseBuffer; otherwise -1204.
    if (!IsOpen() || m_mode != kModeMemory) return -1204;
    if (depth > kMaxDepth) {
        m_tooDeep = true;
        return -1241;
    }
    // The node is emptied first, so a failed parse leaves no old children or attributes.
    node.RemoveAll();
    node.SetValue(CTVRString());
    bool inHeader = false;
    bool inTag = true;
    bool pendingEquals = false;
    bool textMode = false;
    CTVRString lastName;
    CTVRString token;
    CTVRString value;
    bool end = false;
    // Every return goes through finish, so the collected text is decoded and stored even when
    // parsing fails.
    const auto finish = [&](std::int32_t result) {
        node.SetValue(tvr::foundation::DecodeXmlEntities(value));
        return result;
    };
    for (;;) {
        NextToken(token, textMode, end);
        if (token == "<?xml") {
            inHeader = true;
        } else if (token == "?>") {
            inHeader = false;
        } else if (inHeader || token.IsBlank()) {
            // the declaration's own attributes, and blanks between elements
        } else if (token[0] == '<') {
            if (token.GetLength() >= 2 && token[1] == '/') {
                // The end tag's name is not compared: older writers did not always repeat it.
                NextToken(token, false, end);
                // The token after the end tag's name must be ">", otherwise -1241.
                return finish(token == ">" ? 0 : -1241);
            }
            if (root) {
                node.SetName(token.Mid(1));
                root = false;
            } else {
                auto child = std::make_unique<CTVRSettingsNode>();
                // The child reads up to and including its own end tag. A child that fails for
                // another reason is dropped, and parsing of this element goes on.
                const std::int32_t result = ParseElement(*child, false, depth + 1);
                if (m_tooDeep) return finish(-1241);
                if (result == 0) {
                    child->SetName(token.Mid(1));
                    node.AddChild(std::move(child));
                }
            }
            inTag = true;
            textMode = false;
        } else if (token == "/>") {
            return finish(0);
        } else if (token == ">") {
            inTag = false;
            textMode = true;
        } else if (token == "=") {
            pendingEquals = true;
        } else if (inTag) {
            if (pendingEquals) {
                // The value token still carries its quotes; every quote character is removed
                // before decoding.
                if (m_quote != 0) token.Remove(m_quote);
                node.Attributes().SetString(lastName, tvr::foundation::DecodeXmlEntities(token));
                pendingEquals = false;
            } else {
                lastName = token;
            }
        } else {
            // Text runs are concatenated, including runs on both sides of child elements.
            value += token;
        }
        // Running out of input ends the element with success, even without an end tag.
        if (end) return finish(0);
    }
}

// ---------------------------------------------------------------------------------------------------
// Writing

std::int32_t CTVRXmlFile::OpenWrite(const CTVRString& name, std::int32_t charWidth, bool bigEndian)
{
    Close();
    // Only a width of 1 can be written later: WriteTree rejects any other with -1240.
    m_charWidth = charWidth;
    m_bigEndian = bigEndian;
    m_path = name;
    return OpenAtomic(name);
}

CTVRString CTVRXmlFile::Quote(const CTVRString& text)
{
    // Escaped values never contain '"', so WriteNode's values always get new quotes.
    if (text.GetLength() >= 2 && text.GetFirstChar() == '"' && text.GetLastChar() == '"') return text;
    CTVRString out("\"");
    out += text;
    out += '"';
    return out;
}

CTVRString CTVRXmlFile::GroupOf(const CTVRString& name)
{
    // A separator at position 0 counts as no group, so "\x1Dk" is written ungrouped. Example:
    // "A\x1DB\x1Dx" gives the group "A|B".
    const std::int32_t last = name.ReverseFind(kXmlFileGroupSeparator);
    if (last <= 0) return CTVRString();
    CTVRString group = name.Left(last);
    group.Replace(kXmlFileGroupSeparator, '|');
    return group;
}

CTVRString CTVRXmlFile::ValueNameOf(const CTVRString& name)
{
    const std::int32_t last = name.ReverseFind(kXmlFileGroupSeparator);
    // Without a separator the whole name is returned; "A\x1DB\x1Dx" gives "x".
    return last < 0 ? name : name.Mid(last + 1);
}

void CTVRXmlFile::WriteNode(CTVRByteBuffer& out, const CTVRSettingsNode& node, std::int32_t depth,
                            const char* lineEnd, std::int32_t& leftOut)
{
    // Two blanks per level of depth.
    const CTVRString indent(' ', 2 * depth);
    const CTVRVariables& attributes = node.Attributes();
    const std::int32_t attributeCount = attributes.GetCount();
    CTVRString line = indent + "<" + node.Name();
    if (attributeCount > 0) line += ' ';
    for (std::int32_t i = 0; i < attributeCount; ++i) {
        const CTVRVariable* attribute = attributes.GetAt(i);
        // One attribute stays on the tag line; with several, each goes on its own line two blanks
        // deeper.
        if (attributeCount > 1) line += CTVRString(lineEnd) + indent + "  ";
        line += attribute->Name() + "=" + Quote(Escape(attribute->AsString(), true, leftOut));
    }
    // The text right after the start tag, and without children the end tag right after it: a line
    // break and indentation there would be part of the value for other readers.
    line += ">";
    line += Escape(node.Value(), false, leftOut);
    if (node.GetChildCount() == 0) {
        Put(out, line + "</" + node.Name() + ">" + lineEnd);
        return;
    }
    // With children, each child starts on its own line and the end tag follows at this node's
    // indentation.
    line += lineEnd;
    Put(out, line);
    for (std::int32_t i = 0; i < node.GetChildCount(); ++i)
        WriteNode(out, *node.GetChild(i), depth + 1, lineEnd, leftOut);
    Put(out, indent + "</" + node.Name() + ">" + lineEnd);
}

std::int32_t CTVRXmlFile::WriteOut(CTVRByteBuffer& text, bool toUtf8)
{
    // Memory-mode output stays in Windows-1252 bytes; files get UTF-8 to match the declaration.
    // The position is reset so the whole buffer is converted.
    if (toUtf8 && m_mode != kModeMemory) {
        text.SetPosition(0);
        ConvertBuffer(text, [](std::string_view bytes) { return tvr::platform::Cp1252ToUtf8(bytes); });
    }
    return tvr::foundation::WriteSettingsText(*this, text);
}

std::int32_t CTVRXmlFile::WriteTree(const CTVRSettingsNode& node, bool lineFeedOnly)
{
    if (!IsOpen()) return -1204;
    // A tree with any name the tokenizer would misread is rejected whole with -1240 before
    // anything is written.
    if (m_charWidth != 1 || !IsWritableTree(node)) return -1240;
    const char* lineEnd = lineFeedOnly ? "\n" : "\r\n";
    CTVRByteBuffer text;
    Put(text, CTVRString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + lineEnd);
    // Reset for each tree, so it counts the control characters left out of this write only.
    m_leftOut = 0;
    WriteNode(text, node, 0, lineEnd, m_leftOut);
    return WriteOut(text, true);
}

void CTVRXmlFile::BuildVariables(CTVRByteBuffer& out, const CTVRVariables& variables, const char* lineEnd)
{
    const std::int32_t count = variables.GetCount();
    // Each variable's group is computed once; written marks the lines already put out.
    std::vector<CTVRString> groups(static_cast<std::size_t>(count));
    std::vector<bool> written(static_cast<std::size_t>(count), false);
    const auto writeLine = [&](std::int32_t i) {
        const CTVRVariable* variable = variables.GetAt(i);
        Put(out, ValueNameOf(variable->Name()) + "=" + variable->AsString() + lineEnd);
        written[static_cast<std::size_t>(i)] = true;
    };
    // Ungrouped variables go before the first section line; after one a reader would take them as its
    // members.
    for (std::int32_t i = 0; i < count; ++i) {
        groups[static_cast<std::size_t>(i)] = GroupOf(variables.GetAt(i)->Name());
        if (groups[static_cast<std::size_t>(i)].IsEmpty()) writeLine(i);
    }
    for (;;) {
        bool wrote = false;
        CTVRString current;
        for (std::int32_t i = 0; i < count; ++i) {
            if (written[static_cast<std::size_t>(i)]) continue;
            const CTVRString& group = groups[static_cast<std::size_t>(i)];
            // Each pass takes its group from the first unwritten variable, which is then written,
            // so every pass writes at least one line until none remain.
            if (current.IsEmpty()) {
                current = group;
                // Each section header is preceded by an empty line.
                Put(out, CTVRString(lineEnd) + "[" + current + "]" + lineEnd);
            }
            if (group == current) {
                writeLine(i);
                wrote = true;
            }
        }
        if (!wrote) break;
    }
}

std::int32_t CTVRXmlFile::WriteVariables(const CTVRVariables& variables, bool lineFeedOnly)
{
    if (!IsOpen()) return -1204;
    CTVRByteBuffer text;
    BuildVariables(text, variables, lineFeedOnly ? "\n" : "\r\n");
    // Variable text is written without conversion to UTF-8.
    return WriteOut(text, false);
}

std::int32_t CTVRXmlFile::WriteVariablesToBuffer(const CTVRVariables& variables, CTVRByteBuffer& buffer,
                                                 bool lineFeedOnly)
{
    // Needs no open file and always returns 0; the buffer's old content is replaced.
    CTVRByteBuffer text;
    BuildVariables(text, variables, lineFeedOnly ? "\n" : "\r\n");
    buffer.Assign(text);
    return 0;
}
