// The program's string table: every user-visible text under its id, German at the id and English at
// id + 1000. The texts are kept as UTF-8 in res/strings.tsv, built into the program, and converted once to
// the program's Windows-1252 text when first used.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tvr::res {

class StringTable {
public:
    // Parses the table text (UTF-8). Lines:
    //   id<TAB>text                 the text at id
    //   id<TAB>german<TAB>english   the German text at id and the English one at id + 1000
    // Blank lines and lines starting with '#' are skipped. In a text, \t, \n, \r and \\ stand for a tab, a
    // line feed, a carriage return and a backslash. Malformed lines, duplicate ids and texts that
    // Windows-1252 cannot hold are reported in Problems(); the first definition of an id wins.
    static StringTable Parse(std::string_view utf8Text);

    // The Windows-1252 text of an id, or null when the table has none.
    const std::string* Find(std::int32_t id) const;
    std::size_t Size() const { return m_Texts.size(); }
    const std::map<std::int32_t, std::string>& Texts() const { return m_Texts; }
    // One line per problem found by Parse ("line 12: ..."); empty for a clean table.
    const std::vector<std::string>& Problems() const { return m_Problems; }

private:
    std::map<std::int32_t, std::string> m_Texts;
    std::vector<std::string> m_Problems;
};

// The program's own table, parsed on first use (thread-safe).
const StringTable& ProgramStrings();

}  // namespace tvr::res

// A resource module for the string look-ups: a string table, null for the program's own.
using HINSTANCE = const tvr::res::StringTable*;
