// CTVRKeywordTable: a small fixed table of (keyword, value) pairs looked up in both directions, used for
// the keyword texts of stored option values. Lookups are exact and case-sensitive.
#pragma once

#include "foundation/string.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

class CTVRKeywordTable {
public:
    CTVRKeywordTable() = default;
    // (keyword text, int value) pairs in order, ended by nullptr:
    //   CTVRKeywordTable table("NONE", 0, "AUTO", 1, nullptr);
    // A null first text gives an empty table.
    CTVRKeywordTable(const char* text, int value, ...) __attribute__((sentinel));
    CTVRKeywordTable(std::initializer_list<std::pair<const char*, std::int32_t>> entries);

    void Add(const char* text, std::int32_t value);
    // The value of the first entry whose text equals the keyword exactly; 0 when there is none.
    std::int32_t GetValue(const CTVRString& keyword) const;
    // The text of the first entry with the value; the empty string when there is none.
    CTVRString GetText(std::int32_t value) const;
    std::int32_t GetCount() const { return static_cast<std::int32_t>(m_values.size()); }
    void RemoveAll();

private:
    std::vector<CTVRString> m_texts;
    std::vector<std::int32_t> m_values;
};
