/*
 * Parses the UTF-8 string table that is built into the program into a map from id to Windows-1252
 * text, and records a problem for each bad line instead of stopping. Parse splits the text into
 * lines and checks each id and field count. The add step then checks the range, resolves escapes,
 * converts the text and inserts it, and ProgramStrings parses the built-in bytes once.
 */
#include "res/string_table.h"

#include "platform/text_codec.h"

#include <charconv>

namespace tvr::res {

extern const unsigned char kStringsTsv[];
extern const std::size_t kStringsTsvSize;

namespace {

// Resolves the backslash escapes of one field; false for an unknown escape or a lone trailing backslash.
bool Unescape(std::string_view field, std::string& out)
{
    out.clear();
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character, as in "ab\", has nothing to escape and fails.
        if (++i == field.size()) {
            return false;
        }
        switch (field[i]) {
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

StringTable StringTable::Parse(std::string_view text)
{
    StringTable table;
    std::size_t lineNumber = 0;
    // The message is prefixed with the current 1-based line number, which also counts skipped and
    // blank lines.
    auto problem = [&](const std::string& what) {
        table.m_Problems.push_back("line " + std::to_string(lineNumber) + ": " + what);
    };
    auto add = [&](std::int64_t id, std::string_view field) {
        // The English id is id + 1000, computed in 64 bits, so an id near INT32_MAX is reported
        // here rather than wrapping.
        if (id < INT32_MIN || id > INT32_MAX) {
            problem("id out of range");
            return;
        }
        std::string unescaped;
        if (!Unescape(field, unescaped)) {
            problem("bad escape");
            return;
        }
        bool lossless = true;
        std::string cp1252 = tvr::platform::Utf8ToCp1252(unescaped, &lossless);
        // A text that Windows-1252 cannot hold is reported but still stored in its converted form.
        if (!lossless) {
            problem("text not representable in Windows-1252");
        }
        auto [it, inserted] = table.m_Texts.emplace(static_cast<std::int32_t>(id), std::move(cp1252));
        // emplace keeps the first text at an id; a later one is only reported.
        if (!inserted) {
            problem("duplicate id " + std::to_string(id));
        }
    };

    while (!text.empty()) {
        ++lineNumber;
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline ends the loop once it is taken.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A CRLF line ending loses its carriage return here, so it never ends up in a text.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            problem("no tab after the id");
            continue;
        }
        std::string_view idText = line.substr(0, tab);
        std::int32_t id = 0;
        auto [ptr, ec] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
        // An empty id, a non-number, trailing characters or a value beyond int32 all count as a
        // bad id.
        if (ec != std::errc() || ptr != idText.data() + idText.size() || idText.empty()) {
            problem("bad id");
            continue;
        }
        std::string_view rest = line.substr(tab + 1);
        std::size_t tab2 = rest.find('\t');
        if (tab2 == std::string_view::npos) {
            // A line with two fields stores only the text at id, with nothing at id + 1000.
            add(id, rest);
            continue;
        }
        std::string_view english = rest.substr(tab2 + 1);
        if (english.find('\t') != std::string_view::npos) {
            problem("more than three fields");
            continue;
        }
        add(id, rest.substr(0, tab2));
        add(static_cast<std::int64_t>(id) + 1000, english);
    }
    return table;
}

const std::string* StringTable::Find(std::int32_t id) const
{
    auto it = m_Texts.find(id);
    return it == m_Texts.end() ? nullptr : &it->second;
}

const StringTable& ProgramStrings()
{
    // The function-local static is built on first use, once, even when several threads call at the
    // same time.
    static const StringTable table =
        StringTable::Parse(std::string_view(reinterpret_cast<const char*>(kStringsTsv), kStringsTsvSize));
    return table;
}

}  // namespace tvr::res
