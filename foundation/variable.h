// CTVRVariable and CTVRVariables: the program's general property store, an ordered list of named, typed
// values. A variable is identified by its name together with its hidden flag; hidden variables are the
// program's own bookkeeping (a recording's title and comment among them) and are stored scrambled.
// A list finds its entries by name through an index that it builds on the first lookup after a change;
// the list guards it, so that several threads may read one list at once, as they may read any const object.
#pragma once

#include "foundation/string.h"
#include "foundation/time.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Type tags of a variable; stored in files, so the numbers never change.
enum : std::int32_t {
    VAR_NONE = 0,
    VAR_BOOL = 1,
    VAR_INT16 = 2,
    VAR_INT32 = 3,
    VAR_INT64 = 4,
    VAR_DOUBLE = 5,
    VAR_STRING = 6,
    VAR_TIME = 7,
    VAR_TIME_PRECISE = 8,
};

// Result codes of the list: no entry of that name (and flag), or an entry of another type.
constexpr std::int32_t TVR_VAR_NOT_FOUND = -1302;
constexpr std::int32_t TVR_VAR_WRONG_TYPE = -1303;

// Rounds half away from zero to int64 and saturates: x >= 2^63 gives INT64_MAX, x <= -2^63 gives
// INT64_MIN. NaN gives 0.
std::int64_t RoundToInt64(double x);

class CTVRVariable {
public:
    CTVRVariable();
    CTVRVariable(const CTVRString& name, const CTVRString& value, bool hidden = false);
    // Without this overload a text literal would silently become a VAR_BOOL.
    CTVRVariable(const CTVRString& name, const char* value, bool hidden = false);
    CTVRVariable(const CTVRString& name, bool value, bool hidden = false);
    CTVRVariable(const CTVRString& name, std::int16_t value, bool hidden = false);
    CTVRVariable(const CTVRString& name, std::int32_t value, bool hidden = false);
    CTVRVariable(const CTVRString& name, std::uint32_t value, bool hidden = false);  // VAR_INT32
    CTVRVariable(const CTVRString& name, std::int64_t value, bool hidden = false);
    CTVRVariable(const CTVRString& name, double value, bool hidden = false);
    CTVRVariable(const CTVRString& name, const CTVRTime& value, bool hidden = false);  // VAR_TIME
    CTVRVariable(const CTVRVariable& other) = default;
    CTVRVariable& operator=(const CTVRVariable& other) = default;
    CTVRVariable(CTVRVariable&& other) = default;
    CTVRVariable& operator=(CTVRVariable&& other) = default;
    ~CTVRVariable() = default;

    // Each turns the variable into that type with that value and hidden flag; the name stays. The value
    // fields that do not belong to the type are zeroed and the text emptied.
    void SetBool(bool value, bool hidden = false);
    void SetInt16(std::int16_t value, bool hidden = false);
    void SetInt32(std::int32_t value, bool hidden = false);
    void SetUInt32(std::uint32_t value, bool hidden = false);  // VAR_INT32 with the same bits
    void SetInt64(std::int64_t value, bool hidden = false);
    void SetDouble(double value, bool hidden = false);
    void SetString(const CTVRString& value, bool hidden = false);
    void SetTime(const CTVRTime& value, bool hidden = false);         // VAR_TIME
    void SetPreciseTime(const CTVRTime& value, bool hidden = false);  // VAR_TIME_PRECISE

    // The same, also setting the name.
    void SetNamedBool(const CTVRString& name, bool value, bool hidden = false);
    void SetNamedInt16(const CTVRString& name, std::int16_t value, bool hidden = false);
    void SetNamedInt32(const CTVRString& name, std::int32_t value, bool hidden = false);
    void SetNamedDouble(const CTVRString& name, double value, bool hidden = false);
    void SetNamedString(const CTVRString& name, const CTVRString& value, bool hidden = false);

    // Renames the variable and sets its flag without touching type or value (used by the file readers,
    // which read the name before the value).
    void SetName(const CTVRString& name);
    void SetHidden(bool hidden);

    std::int32_t GetType() const { return m_type; }
    bool IsHidden() const { return m_hidden; }
    CTVRString GetName() const { return m_name; }
    const CTVRString& Name() const { return m_name; }
    CTVRString GetStringValue() const { return m_string; }
    CTVRTime GetTimeValue() const { return m_time; }
    // The raw fields: the integer value (VAR_BOOL, VAR_INT16, VAR_INT32), the int64 and the double.
    std::int32_t GetIntValue() const { return m_int; }
    std::int64_t GetInt64Value() const { return m_int64; }
    double GetDoubleValue() const { return m_double; }

    // Conversions of the stored value; they never fail: unreadable text gives 0, doubles saturate.
    bool AsBool() const;
    std::uint8_t AsByte() const;
    std::int16_t AsInt16() const;
    std::int32_t AsInt32() const;
    std::uint32_t AsUInt32() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    CTVRString AsString() const;

    // Type, hidden flag, name and the value of the type are equal (a NaN equals nothing).
    bool operator==(const CTVRVariable& other) const;
    bool operator!=(const CTVRVariable& other) const { return !(*this == other); }

    // Storage scrambling of a hidden variable: nothing happens for a visible one or one without a name.
    // mode 1 selects the fixed congruential generator, any other mode the RANMAR generator (which is
    // re-seeded, so its process-wide sequence is disturbed). keepName: only the text is scrambled.
    // Unscramble with the same mode and flag restores name and text byte for byte.
    void Scramble(std::int16_t mode, bool keepName);
    void Unscramble(std::int16_t mode, bool keepName);

private:
    friend class CTVRVariables;

    // Ties an entry to the change counter of the list that owns it, so that the list learns of renames
    // and flag changes made through the pointers it hands out. A copy belongs to no list. Assigning to an
    // entry counts as a change, and so does moving from one, which empties its name.
    class ListLink {
    public:
        ListLink() = default;
        ListLink(const ListLink&) noexcept {}
        ListLink(ListLink&& other) noexcept { other.NoteChange(); }
        ListLink& operator=(const ListLink&) noexcept
        {
            NoteChange();
            return *this;
        }
        ListLink& operator=(ListLink&& other) noexcept
        {
            NoteChange();
            other.NoteChange();
            return *this;
        }
        ~ListLink() = default;

        void NoteChange() const
        {
            if (m_changes != nullptr) ++*m_changes;
        }
        void Attach(std::uint64_t* changes) { m_changes = changes; }

    private:
        std::uint64_t* m_changes = nullptr;
    };

    void ClearValues(std::int32_t type, bool hidden);

    std::int32_t m_type = VAR_NONE;
    CTVRString m_name;
    bool m_hidden = false;
    CTVRString m_string;
    double m_double = 0.0;
    std::int32_t m_int = 0;
    std::int64_t m_int64 = 0;
    CTVRTime m_time;
    ListLink m_list;  // not part of the value: equality ignores it
};

class CTVRVariables {
public:
    CTVRVariables() = default;
    // Copies the list name and a copy of each entry in order.
    CTVRVariables(const CTVRVariables& other);
    // Copies the list name and every entry (value semantics, like the copy constructor).
    CTVRVariables& operator=(const CTVRVariables& other);
    CTVRVariables(CTVRVariables&& other) noexcept;
    CTVRVariables& operator=(CTVRVariables&& other) noexcept;
    ~CTVRVariables() = default;

    const CTVRString& GetListName() const { return m_listName; }
    void SetListName(const CTVRString& name) { m_listName = name; }

    // ---- lookup and housekeeping; an index is 0 or more, else TVR_VAR_NOT_FOUND ----
    // RemoveAll, then a copy of each entry of other in order; the list name is kept.
    void Copy(const CTVRVariables& other);
    void RemoveAll();  // the list name is kept
    // Number of entries; with all false only the visible ones.
    std::int32_t GetCount(bool all = true) const;
    // The entry at index, or null outside 0..count-1. The list keeps ownership.
    CTVRVariable* GetAt(std::int32_t index) const;
    std::int32_t FindIndex(const CTVRString& name, bool hidden = false) const;
    std::int32_t FindAnyIndex(const CTVRString& name) const;  // first entry of that name, either flag
    CTVRVariable* Find(const CTVRString& name, bool hidden = false) const;
    bool Exists(const CTVRString& name, bool hidden = false) const;
    bool ExistsVisible(const CTVRString& name) const;
    // True when an entry with that flag has a name that contains text.
    bool ContainsNamePart(const CTVRString& text, bool hidden = false) const;
    // Name of the first entry (either flag) whose string value equals text; empty when none.
    CTVRString FindNameByValue(const CTVRString& text) const;
    // Deletes the first entry of that name whatever its flag: 0 or TVR_VAR_NOT_FOUND.
    std::int32_t Remove(const CTVRString& name);
    // Deletes the entry at the list index: 0, or TVR_VAR_NOT_FOUND for an index outside the list.
    std::int32_t RemoveAt(std::int32_t index);
    void RemoveAllNamed(const CTVRString& name);  // every entry of that name, both flags
    void RemoveGroup(const CTVRString& group);    // every entry named group, character 29, ...
    // Adds a copy, or gives the entry of the same name and flag the value of variable (its type and name
    // stay): the index, or TVR_VAR_WRONG_TYPE when that entry has another type.
    std::int32_t Add(const CTVRVariable& variable);
    void SortByName();  // stable, by the string type's ordering of names
    bool operator==(const CTVRVariables& other) const;
    bool operator!=(const CTVRVariables& other) const { return !(*this == other); }

    // ---- setters: the index, or TVR_VAR_WRONG_TYPE when the entry has another type (nothing changes) ----
    std::int32_t SetBool(const CTVRString& name, bool value, bool hidden = false);
    std::int32_t SetInt16(const CTVRString& name, std::int16_t value, bool hidden = false);
    std::int32_t SetInt32(const CTVRString& name, std::int32_t value, bool hidden = false);
    std::int32_t SetUInt32(const CTVRString& name, std::uint32_t value, bool hidden = false);
    std::int32_t SetInt64(const CTVRString& name, std::int64_t value, bool hidden = false);
    std::int32_t SetDouble(const CTVRString& name, double value, bool hidden = false);
    std::int32_t SetString(const CTVRString& name, const CTVRString& value, bool hidden = false);
    std::int32_t SetTime(const CTVRString& name, const CTVRTime& value, bool hidden = false);
    std::int32_t SetPreciseTime(const CTVRString& name, const CTVRTime& value, bool hidden = false);
    // VAR_STRING texts: "1"/"0", decimal, and the double as the string type appends it ("%.16G", '.').
    std::int32_t SetBoolAsString(const CTVRString& name, bool value, bool hidden = false);
    std::int32_t SetInt16AsString(const CTVRString& name, std::int16_t value, bool hidden = false);
    std::int32_t SetInt32AsString(const CTVRString& name, std::int32_t value, bool hidden = false);
    std::int32_t SetDoubleAsString(const CTVRString& name, double value, bool hidden = false);

    // ---- converting getters of visible entries (any stored type): the index or TVR_VAR_NOT_FOUND;
    // the output is untouched when missing, or receives the default in the forms that take one ----
    std::int32_t GetBool(const CTVRString& name, bool& value) const;
    std::int32_t GetBool(const CTVRString& name, bool& value, bool defaultValue) const;
    std::int32_t GetByte(const CTVRString& name, std::uint8_t& value) const;
    std::int32_t GetInt16(const CTVRString& name, std::int16_t& value) const;
    std::int32_t GetInt16(const CTVRString& name, std::int16_t& value, std::int16_t defaultValue) const;
    std::int32_t GetInt32(const CTVRString& name, std::int32_t& value) const;
    std::int32_t GetInt32(const CTVRString& name, std::int32_t& value, std::int32_t defaultValue) const;
    std::int32_t GetUInt32(const CTVRString& name, std::uint32_t& value) const;
    std::int32_t GetUInt32(const CTVRString& name, std::uint32_t& value, std::uint32_t defaultValue) const;
    std::int32_t GetInt64(const CTVRString& name, std::int64_t& value) const;
    std::int32_t GetInt64(const CTVRString& name, std::int64_t& value, std::int64_t defaultValue) const;
    std::int32_t GetDouble(const CTVRString& name, double& value) const;
    std::int32_t GetDouble(const CTVRString& name, double& value, double defaultValue) const;
    std::int32_t GetText(const CTVRString& name, CTVRString& value) const;

    // ---- typed getters: the index, TVR_VAR_NOT_FOUND, or TVR_VAR_WRONG_TYPE ----
    std::int32_t GetString(const CTVRString& name, CTVRString& value, bool hidden = false) const;
    // Visible entry; the default is stored when it is missing.
    std::int32_t GetString(const CTVRString& name, CTVRString& value, const CTVRString& defaultValue) const;
    // Without this overload a text literal default would be taken as the hidden flag.
    std::int32_t GetString(const CTVRString& name, CTVRString& value, const char* defaultValue) const;
    std::int32_t GetBoolExact(const CTVRString& name, bool& value, bool hidden = false) const;  // BOOL, INT32
    std::int32_t GetDoubleExact(const CTVRString& name, double& value, bool hidden = false) const;
    std::int32_t GetTime(const CTVRString& name, CTVRTime& value, bool hidden = false) const;  // both times

    // ---- reserved entries of a recording ----
    // Unless hiddenOnly: the first visible VAR_STRING of "Titel", "TITEL", "Title", "TITLE"; else the
    // hidden "Title". True when one was found.
    bool GetTitle(CTVRString& value, bool hiddenOnly = false) const;
    void SetTitle(const CTVRString& text);  // the hidden "Title"
    bool HasTitle() const;
    bool GetComment(CTVRString& value) const;  // the hidden "Comment"
    void SetComment(const CTVRString& text, bool hidden = true);
    bool HasComment() const;
    // The hidden "Product", "License-Name" and "License-Company" texts; each output may be null, a
    // missing entry gives an empty text.
    void GetProductInfo(CTVRString* product, CTVRString* name, CTVRString* company) const;

    // ---- line arrays: reading stops at a null pointer, an empty line or the line "end" ----
    // "[section]" lines set the section; "key=value" lines store the visible text section\x1Dkey.
    void SetFromLines(const char* const* lines);
    // The same parse; false at the first key line whose visible text entry is missing, not a text, or
    // differs; true at the end.
    bool MatchesLines(const char* const* lines) const;

private:
    // The first entry of a name with each flag, or TVR_VAR_NOT_FOUND.
    struct FirstEntries {
        std::int32_t visible = TVR_VAR_NOT_FOUND;
        std::int32_t hidden = TVR_VAR_NOT_FOUND;
    };
    // Lets the index be searched with the bytes of a name, without making a std::string of them. Not
    // noexcept on purpose: the table then keeps each name's hash beside it, so growing it hashes no name
    // again and a search compares only names of the same hash.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    using NameIndex = std::unordered_map<std::string, FirstEntries, NameHash, std::equal_to<>>;

    template <typename Setter>
    std::int32_t SetTyped(const CTVRString& name, bool hidden, std::int32_t type, Setter setter);
    const CTVRVariable* FindVisible(const CTVRString& name) const;
    // Appends an entry that belongs to no list yet; its index.
    std::int32_t Append(std::unique_ptr<CTVRVariable> entry);
    bool IndexIsCurrent() const;
    void DropIndex() { m_indexValid = false; }
    // The first entries of that name (none found when there is none); builds the index when it is not
    // current.
    FirstEntries FindFirsts(const CTVRString& name) const;

    CTVRString m_listName;
    // Counts renames and flag changes of the entries. Held apart from the list, so that its address, which
    // the entries keep, survives a move of the list; every entry points at it.
    std::unique_ptr<std::uint64_t> m_changes;
    std::vector<std::unique_ptr<CTVRVariable>> m_entries;
    mutable std::mutex m_indexLock;  // lookups of const lists build the index
    mutable NameIndex m_index;
    mutable std::uint64_t m_indexedAt = 0;  // the count of changes when the index was built
    mutable bool m_indexValid = false;      // false after any change of the entries' order or number
};
