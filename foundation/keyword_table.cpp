/*
 * Keeps keyword texts and their values in two parallel vectors, paired by index because Add
 * appends to both together. Lookups in either direction scan linearly and return the first match,
 * so with duplicate texts or values the earliest entry wins. A miss gives 0 or an empty string, so
 * GetValue cannot tell a missing keyword from one whose value is 0.
 */
#include "foundation/keyword_table.h"

#include <cstdarg>

CTVRKeywordTable::CTVRKeywordTable(const char* text, int value, ...)
{
    // Returning before va_start means a null first text leaves the table empty and none of the
    // later arguments are read.
    if (text == nullptr) return;
    Add(text, value);
    va_list args;
    va_start(args, value);
    for (;;) {
        // Each further pair is read as a text and then an int until a null text ends the list; the
        // int matches how a variadic int argument is passed.
        const char* next = va_arg(args, const char*);
        if (next == nullptr) break;
        const int nextValue = va_arg(args, int);
        Add(next, nextValue);
    }
    va_end(args);
}

CTVRKeywordTable::CTVRKeywordTable(std::initializer_list<std::pair<const char*, std::int32_t>> entries)
{
    for (const auto& [text, value] : entries) Add(text, value);
}

void CTVRKeywordTable::Add(const char* text, std::int32_t value)
{
    m_texts.emplace_back(text);
    m_values.push_back(value);
}

std::int32_t CTVRKeywordTable::GetValue(const CTVRString& keyword) const
{
    // The comparison is exact, so "csv_time" does not find "CSV_TIME".
    for (std::size_t i = 0; i < m_texts.size(); ++i) {
        if (m_texts[i] == keyword) return m_values[i];
    }
    return 0;
}

CTVRString CTVRKeywordTable::GetText(std::int32_t value) const
{
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i] == value) return m_texts[i];
    }
    return CTVRString();
}

void CTVRKeywordTable::RemoveAll()
{
    m_texts.clear();
    // shrink_to_fit also returns the vectors' memory, not just their entries.
    m_texts.shrink_to_fit();
    m_values.clear();
    m_values.shrink_to_fit();
}
