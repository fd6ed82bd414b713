// A CSV text read as a spreadsheet reads it, for tests of the files and clipboard texts the program
// writes: a cell in double quotes may hold the separator, line breaks and doubled quotes; lines end with
// CR LF outside quotes.
#pragma once

#include <string>
#include <vector>

namespace tvr::test {

using CsvCells = std::vector<std::vector<std::string>>;

// The lines of the text and their cells; a last line without CR LF is left out.
inline CsvCells SpreadsheetCells(const std::string& text, char separator)
{
    CsvCells lines;
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"')
                cells.back() += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                cells.back() += text[++i];
            else
                quoted = false;
        } else if (c == '"' && cells.back().empty()) {
            quoted = true;
        } else if (c == separator) {
            cells.emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.push_back(cells);
            cells.assign(1, std::string());
            ++i;
        } else {
            cells.back() += c;
        }
    }
    return lines;
}

// The cells of one line (without its line end).
inline std::vector<std::string> SplitFields(const std::string& line, char separator)
{
    return SpreadsheetCells(line + "\r\n", separator).front();
}

// Rows a script printed one to a line, their cells apart by the unit separator 0x1F (how the tests carry
// the cells another reader, Python's csv module, found).
inline CsvCells UnitSeparatedRows(const std::string& text)
{
    CsvCells rows;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t at; (at = line.find('\x1f', start)) != std::string::npos; start = at + 1)
            cells.push_back(line.substr(start, at - start));
        cells.push_back(line.substr(start));
        rows.push_back(cells);
        lineStart = lineEnd + 1;
    }
    return rows;
}

}  // namespace tvr::test
