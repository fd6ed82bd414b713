/*
 * Keeps named, typed values (a flag, whole numbers of 16, 32 or 64 bits, a double, a text or a
 * time) in CTVRVariable, converts them on request, and holds them in order in the CTVRVariables
 * list. Each entry has a hidden flag, and a name may occur visible and hidden or several times,
 * where lookups find the first. Lookups go through a per-name index of first positions that the
 * list builds lazily under a lock and trusts only while a change counter, owned by the list and
 * shared with every entry through m_list, still holds the value it was built at; renames and
 * hidden-flag changes note a change, and list edits that shift positions drop the index. Typed
 * setters never change an existing entry's type, and getters either convert or insist on the
 * stored type. Hidden entries can be scrambled in place, and arrays of [section] and key=value
 * lines map onto text entries named section, separator, key.
 */
#include "foundation/variable.h"

#include "foundation/ranmar.h"
#include "foundation/storage_constants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string_view>

namespace {

// Joins a section and a key into one entry name; ParseLines builds such names and RemoveGroup
// removes entries by this prefix.
constexpr char kVariableGroupSeparator = '\x1D';

// Half away from zero, saturating at the int32 limits; NaN reads as 0 (a value from a file may be NaN).
std::int32_t RoundToInt32Saturating(double x)
{
    if (std::isnan(x)) return 0;
    double r;
    // Clamping before trunc keeps the casts in range: anything above 2147483646 is treated as that
    // number, so 2147483646.5 and 1e300 both round up to INT32_MAX, and anything below -2147483647
    // rounds down to INT32_MIN.
    if (x > 2147483646.0) {
        r = 2147483646.0;
    } else if (x < -2147483647.0) {
        r = -2147483647.0;
    } else {
        r = std::trunc(x);
    }
    // Example: 2.5 truncates to 2 and 2.5 >= 2.5 gives 3; -2.5 truncates to -2 and gives -3; 2.4
    // stays 2.
    if (x >= 0 && x >= r + 0.5) return static_cast<std::int32_t>(r) + 1;
    if (x < 0 && x <= r - 0.5) return static_cast<std::int32_t>(r) - 1;
    return static_cast<std::int32_t>(r);
}

// Whole numbers as plain decimal digits with a leading minus; 32 bytes hold the text of any long
// long.
CTVRString DecimalText(long long value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%lld", value);
    return CTVRString(text);
}

// The amounts added to scrambled characters: a fresh generator per name and per text, seeded with the
// plain first character of the name.
class ScrambleAmounts {
public:
    // Mode 1 selects the local linear congruential generator, seeded with the sign-extended
    // character, so a seed of -60 starts the state at 0xFFFFFFC4; any other mode calls InitRandom
    // with the seed for both arguments and takes the amounts from GetRandomInt.
    ScrambleAmounts(std::int16_t mode, signed char seed) : m_useLcg(mode == 1)
    {
        if (m_useLcg) {
            m_state = static_cast<std::uint32_t>(static_cast<std::int32_t>(seed));
        } else {
            InitRandom(seed, seed);
        }
    }

    // Each call gives one amount in [0, kScrambleRange - 1]; Unscramble relies on a generator
    // built with the same mode and seed giving the same sequence again.
    std::uint8_t Next()
    {
        using namespace tvr::storage;
        if (m_useLcg) {
            m_state = m_state * kScrambleLcgMultiplier + kScrambleLcgIncrement;
            // Keeps bits 16 to 30 of the state, a value below 32768, before reducing it to the
            // range.
            const std::uint32_t value = (m_state / 65536u) % 32768u;
            return static_cast<std::uint8_t>(value % static_cast<std::uint32_t>(kScrambleRange));
        }
        return static_cast<std::uint8_t>(GetRandomInt(0, kScrambleRange - 1));
    }

private:
    // Chosen once from mode; m_state is used only on the LCG path.
    bool m_useLcg;
    std::uint32_t m_state = 0;
};

// Adds, or with subtract takes away, one amount per byte from position from to the end, wrapping
// modulo 256, so subtracting the same sequence restores the bytes: 250 + 10 gives 4, and 4 - 10
// gives 250 again.
void AddAmounts(CTVRString& text, std::int32_t from, ScrambleAmounts& amounts, bool subtract)
{
    char* data = text.GetBuffer();
    for (std::int32_t i = from; i < text.GetLength(); ++i) {
        const std::uint8_t amount = amounts.Next();
        const auto byte = static_cast<std::uint8_t>(data[i]);
        data[i] = static_cast<char>(static_cast<std::uint8_t>(subtract ? byte - amount : byte + amount));
    }
}

}  // namespace

std::int64_t RoundToInt64(double x)
{
    if (std::isnan(x)) return 0;
    constexpr double kTwo63 = 9223372036854775808.0;
    // Doubles at or beyond plus or minus 2^63 saturate; -2^63 itself is INT64_MIN exactly.
    if (x >= kTwo63) return INT64_MAX;
    if (x <= -kTwo63) return INT64_MIN;
    // The fraction is taken as x minus its truncation, which is exact for every double; comparing x with
    // r + 0.5 instead would round that sum back to r above 2^53, where doubles are whole numbers apart,
    // and read every large whole number one too high.
    const double whole = std::trunc(x);
    const auto r = static_cast<std::int64_t>(whole);  // |x| < 2^63 here, so r +- 1 cannot overflow
    const double fraction = x - whole;
    // Example: 2.5 gives 2 + 1 = 3 and -2.5 gives -3, halves going away from zero as in
    // RoundToInt32Saturating.
    if (fraction >= 0.5) return r + 1;
    if (fraction <= -0.5) return r - 1;
    return r;
}

// ---------------------------------------------------------------------------------------------------
// CTVRVariable

CTVRVariable::CTVRVariable() = default;

// Each typed constructor stores the name and leaves type, hidden flag and value to the matching
// setter.
CTVRVariable::CTVRVariable(const CTVRString& name, const CTVRString& value, bool hidden) : m_name(name)
{
    SetString(value, hidden);
}

CTVRVariable::CTVRVariable(const CTVRString& name, const char* value, bool hidden) : m_name(name)
{
    SetString(CTVRString(value), hidden);
}

CTVRVariable::CTVRVariable(const CTVRString& name, bool value, bool hidden) : m_name(name)
{
    SetBool(value, hidden);
}

CTVRVariable::CTVRVariable(const CTVRString& name, std::int16_t value, bool hidden) : m_name(name)
{
    SetInt16(value, hidden);
}

CTVRVariable::CTVRVariable(const CTVRString& name, std::int32_t value, bool hidden) : m_name(name)
{
    SetInt32(value, hidden);
}

CTVRVariable::CTVRVariable(const CTVRString& name, std::uint32_t value, bool hidden) : m_name(name)
{
    SetUInt32(value, hidden);
}

CTVRVariable::CTVRVariable(const CTVRString& name, std::int64_t value, bool hidden) : m_name(name)
{
    SetInt64(value, hidden);
}

CTVRVariable::CTVRVariable(const CTVRString& name, double value, bool hidden) : m_name(name)
{
    SetDouble(value, hidden);
}

CTVRVariable::CTVRVariable(const CTVRString& name, const CTVRTime& value, bool hidden) : m_name(name)
{
    SetTime(value, hidden);
}

// A rename moves the entry to another key of the list's index, so only a name that really differs
// notes a change.
void CTVRVariable::SetName(const CTVRString& name)
{
    if (!(m_name == name)) m_list.NoteChange();
    m_name = name;
}

// The hidden flag decides which of a name's two first positions the entry counts for, so a change
// of it notes a change.
void CTVRVariable::SetHidden(bool hidden)
{
    if (m_hidden != hidden) m_list.NoteChange();
    m_hidden = hidden;
}

// Sets the type and hidden flag and zeroes the text, double and both integer fields, so each
// setter starts from the same state; the time field is left as it was and only the time setters
// write it.
void CTVRVariable::ClearValues(std::int32_t type, bool hidden)
{
    m_type = type;
    // Only a real change of the flag counts: a reader that sets the values of its entries again and again
    // must not make every lookup rebuild the list's index.
    SetHidden(hidden);
    m_string.Empty();
    m_double = 0.0;
    m_int = 0;
    m_int64 = 0;
}

void CTVRVariable::SetBool(bool value, bool hidden)
{
    ClearValues(VAR_BOOL, hidden);
    m_int = value ? 1 : 0;
}

void CTVRVariable::SetInt16(std::int16_t value, bool hidden)
{
    ClearValues(VAR_INT16, hidden);
    m_int = value;
}

void CTVRVariable::SetInt32(std::int32_t value, bool hidden)
{
    ClearValues(VAR_INT32, hidden);
    m_int = value;
}

// The bits are kept in the 32-bit field under VAR_INT32, so 4294967295 is stored as -1 and
// AsUInt32 gives 4294967295 back.
void CTVRVariable::SetUInt32(std::uint32_t value, bool hidden)
{
    ClearValues(VAR_INT32, hidden);
    m_int = static_cast<std::int32_t>(value);
}

void CTVRVariable::SetInt64(std::int64_t value, bool hidden)
{
    ClearValues(VAR_INT64, hidden);
    m_int64 = value;
}

void CTVRVariable::SetDouble(double value, bool hidden)
{
    ClearValues(VAR_DOUBLE, hidden);
    m_double = value;
}

void CTVRVariable::SetString(const CTVRString& value, bool hidden)
{
    // ClearValues empties m_string before the assignment, so a value that is this entry's own text
    // is copied out first and the call repeated with the copy.
    if (&value == &m_string) {
        const CTVRString copy(value);
        SetString(copy, hidden);
        return;
    }
    ClearValues(VAR_STRING, hidden);
    m_string = value;
}

void CTVRVariable::SetTime(const CTVRTime& value, bool hidden)
{
    ClearValues(VAR_TIME, hidden);
    m_time = value;
}

// Same field as SetTime; only the type differs, and AsDouble adds the fraction of the day for this
// type alone.
void CTVRVariable::SetPreciseTime(const CTVRTime& value, bool hidden)
{
    ClearValues(VAR_TIME_PRECISE, hidden);
    m_time = value;
}

// The name is set first, noting a change only if it differs; then the value setter clears and
// fills the value.
void CTVRVariable::SetNamedBool(const CTVRString& name, bool value, bool hidden)
{
    SetName(name);
    SetBool(value, hidden);
}

void CTVRVariable::SetNamedInt16(const CTVRString& name, std::int16_t value, bool hidden)
{
    SetName(name);
    SetInt16(value, hidden);
}

void CTVRVariable::SetNamedInt32(const CTVRString& name, std::int32_t value, bool hidden)
{
    SetName(name);
    SetInt32(value, hidden);
}

void CTVRVariable::SetNamedDouble(const CTVRString& name, double value, bool hidden)
{
    SetName(name);
    SetDouble(value, hidden);
}

void CTVRVariable::SetNamedString(const CTVRString& name, const CTVRString& value, bool hidden)
{
    const CTVRString text(value);  // value may be this variable's own name
    SetName(name);
    SetString(text, hidden);
}

// Times count as false; the remaining types without a case here read m_int.
bool CTVRVariable::AsBool() const
{
    switch (m_type) {
        case VAR_INT64:
            return m_int64 != 0;
        case VAR_DOUBLE:
            return m_double != 0.0;
        case VAR_STRING:
            return m_string.IsNotZero();
        case VAR_TIME:
        case VAR_TIME_PRECISE:
            return false;
        default:
            return m_int != 0;
    }
}

// Keeps only the low byte: a double 300.4 rounds to 300 and gives 44; times fall to m_int, which
// their setters leave at 0.
std::uint8_t CTVRVariable::AsByte() const
{
    switch (m_type) {
        case VAR_INT64:
            return static_cast<std::uint8_t>(m_int64 & 0xFF);
        case VAR_DOUBLE:
            return static_cast<std::uint8_t>(RoundToInt32Saturating(m_double) & 0xFF);
        case VAR_STRING:
            return static_cast<std::uint8_t>(m_string.ToShort() & 0xFF);
        default:
            return static_cast<std::uint8_t>(m_int & 0xFF);
    }
}

// Takes the low 16 bits as a signed value: 40000 gives -25536, and a double 70000.2 rounds to
// 70000 and gives 4464.
std::int16_t CTVRVariable::AsInt16() const
{
    switch (m_type) {
        case VAR_INT64:
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(m_int64 & 0xFFFF));
        case VAR_DOUBLE:
            return static_cast<std::int16_t>(
                static_cast<std::uint16_t>(RoundToInt32Saturating(m_double) & 0xFFFF));
        case VAR_STRING:
            return m_string.ToShort();
        case VAR_TIME:
        case VAR_TIME_PRECISE:
            return 0;
        default:
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(m_int & 0xFFFF));
    }
}

// 64-bit values keep their low 32 bits, so 2^32 + 5 gives 5; doubles round half away from zero and
// saturate at the int32 limits.
std::int32_t CTVRVariable::AsInt32() const
{
    switch (m_type) {
        case VAR_INT64:
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_int64 & 0xFFFFFFFF));
        case VAR_DOUBLE:
            return RoundToInt32Saturating(m_double);
        case VAR_STRING:
            return m_string.ToLong();
        case VAR_TIME:
        case VAR_TIME_PRECISE:
            return 0;
        default:
            return m_int;
    }
}

std::uint32_t CTVRVariable::AsUInt32() const
{
    // A colour stored as text ("4294967295") keeps its bits: the text is read as a 64-bit number and its
    // low 32 bits are taken, so both "-1" and "4294967295" give 0xFFFFFFFF.
    if (m_type == VAR_STRING) return static_cast<std::uint32_t>(m_string.ToInt64() & 0xFFFFFFFF);
    // Other types reinterpret the bits of AsInt32, so a stored -1 gives 0xFFFFFFFF.
    return static_cast<std::uint32_t>(AsInt32());
}

// Doubles go through RoundToInt64, saturating at the int64 limits and reading NaN as 0.
std::int64_t CTVRVariable::AsInt64() const
{
    switch (m_type) {
        case VAR_INT64:
            return m_int64;
        case VAR_DOUBLE:
            return RoundToInt64(m_double);
        case VAR_STRING:
            return m_string.ToInt64();
        case VAR_TIME:
        case VAR_TIME_PRECISE:
            return 0;
        default:
            return m_int;
    }
}

// A plain time gives its whole days only; a precise time adds frac / 86400, so days 2 with frac
// 43200 gives 2.5.
double CTVRVariable::AsDouble() const
{
    switch (m_type) {
        case VAR_INT64:
            return static_cast<double>(m_int64);
        case VAR_DOUBLE:
            return m_double;
        case VAR_STRING:
            return m_string.ToDouble(false);
        case VAR_TIME:
            return m_time.days;
        case VAR_TIME_PRECISE:
            return m_time.days + m_time.frac / 86400.0;
        default:
            return m_int;
    }
}

// Integers of every width use DecimalText; a double's text is whatever CTVRString's += of a double
// writes.
CTVRString CTVRVariable::AsString() const
{
    switch (m_type) {
        case VAR_INT64:
            return DecimalText(m_int64);
        case VAR_DOUBLE: {
            CTVRString text;
            text += m_double;
            return text;
        }
        case VAR_STRING:
            return m_string;
        case VAR_TIME:
        case VAR_TIME_PRECISE:
            return m_time.FormatLocaleDateTime(true);
        default:
            return DecimalText(m_int);
    }
}

// Entries are equal only with the same type, hidden flag and name, and then only the field their
// type uses is compared, so leftovers in other fields do not matter; a NaN double never equals
// itself.
bool CTVRVariable::operator==(const CTVRVariable& other) const
{
    if (m_type != other.m_type || m_hidden != other.m_hidden || !(m_name == other.m_name)) return false;
    switch (m_type) {
        case VAR_INT64:
            return m_int64 == other.m_int64;
        case VAR_DOUBLE:
            return m_double == other.m_double;
        case VAR_STRING:
            return m_string == other.m_string;
        case VAR_TIME:
        case VAR_TIME_PRECISE:
            return m_time == other.m_time;
        default:
            return m_int == other.m_int;
    }
}

// Only hidden entries with a name are scrambled. Unless keepName is set, the first name byte is
// shifted by kScrambleNameOffset and the rest get amounts from a generator seeded with the plain
// first byte; a text value gets its own generator from the same seed, so name and text start with
// the same amounts. Unscramble must be called with the same mode and keepName to find that seed
// again.
void CTVRVariable::Scramble(std::int16_t mode, bool keepName)
{
    if (!m_hidden || m_name.IsEmpty()) return;
    // The seed is taken from the plain name before it changes.
    const auto seed = static_cast<signed char>(m_name.GetFirstChar());
    if (!keepName) {
        // The name's bytes change, so its key in the list's index is stale.
        m_list.NoteChange();
        char* name = m_name.GetBuffer();
        name[0] = static_cast<char>(static_cast<std::uint8_t>(static_cast<std::uint8_t>(name[0]) -
                                                              tvr::storage::kScrambleNameOffset));
        ScrambleAmounts amounts(mode, seed);
        AddAmounts(m_name, 1, amounts, false);
    }
    // Only a text value is scrambled; other types keep their value.
    if (m_type == VAR_STRING && !m_string.IsEmpty()) {
        ScrambleAmounts amounts(mode, seed);
        AddAmounts(m_string, 0, amounts, false);
    }
}

// The amounts come from a generator with the same seed and are subtracted, undoing the wrapping
// additions of Scramble.
void CTVRVariable::Unscramble(std::int16_t mode, bool keepName)
{
    if (!m_hidden || m_name.IsEmpty()) return;
    if (!keepName) {
        m_list.NoteChange();
        // The first character is restored first: it is the seed of everything else.
        char* name = m_name.GetBuffer();
        name[0] = static_cast<char>(static_cast<std::uint8_t>(static_cast<std::uint8_t>(name[0]) +
                                                              tvr::storage::kScrambleNameOffset));
    }
    // With keepName set the name was never changed, so its first byte is already the seed Scramble
    // used.
    const auto seed = static_cast<signed char>(m_name.GetFirstChar());
    if (!keepName) {
        ScrambleAmounts amounts(mode, seed);
        AddAmounts(m_name, 1, amounts, true);
    }
    if (m_type == VAR_STRING && !m_string.IsEmpty()) {
        ScrambleAmounts amounts(mode, seed);
        AddAmounts(m_string, 0, amounts, true);
    }
}

// ---------------------------------------------------------------------------------------------------
// CTVRVariables

CTVRVariables::CTVRVariables(const CTVRVariables& other) : m_listName(other.m_listName)
{
    // Each entry is cloned and appended, so the clones point at this list's own change counter,
    // not at the source's; the index is not copied and is built on the first lookup.
    m_entries.reserve(other.m_entries.size());
    for (const auto& entry : other.m_entries) Append(std::make_unique<CTVRVariable>(*entry));
}

// The counter moves with the entries, so the moved entries still point at live memory; the source
// is left with no entries and no index.
CTVRVariables::CTVRVariables(CTVRVariables&& other) noexcept
    : m_listName(std::move(other.m_listName)),
      m_changes(std::move(other.m_changes)),
      m_entries(std::move(other.m_entries)),
      m_index(std::move(other.m_index)),
      m_indexedAt(other.m_indexedAt),
      m_indexValid(other.m_indexValid)
{
    other.m_entries.clear();
    other.DropIndex();
}

CTVRVariables& CTVRVariables::operator=(CTVRVariables&& other) noexcept
{
    if (this == &other) return *this;
    m_listName = std::move(other.m_listName);
    // The entries go first: they must never outlive the counter that they point at.
    m_entries = std::move(other.m_entries);
    m_changes = std::move(other.m_changes);
    m_index = std::move(other.m_index);
    m_indexedAt = other.m_indexedAt;
    m_indexValid = other.m_indexValid;
    // Emptied and without an index, the source stays usable.
    other.m_entries.clear();
    other.DropIndex();
    return *this;
}

// Entries are cloned through Copy, which keeps this list's counter; the list name is copied
// separately because Copy leaves it alone.
CTVRVariables& CTVRVariables::operator=(const CTVRVariables& other)
{
    if (this == &other) return *this;
    Copy(other);
    m_listName = other.m_listName;
    return *this;
}

void CTVRVariables::Copy(const CTVRVariables& other)
{
    if (this == &other) return;
    RemoveAll();
    m_entries.reserve(other.m_entries.size());
    for (const auto& entry : other.m_entries) Append(std::make_unique<CTVRVariable>(*entry));
}

// Only the entries and the index go; the change counter stays, so entries appended later share it.
void CTVRVariables::RemoveAll()
{
    m_entries.clear();
    DropIndex();
    m_index = NameIndex();  // gives its memory back; a read may have made it large
}

// Returns the new entry's position. The counter is made on the first append and every entry is
// attached to it, which is how renames and hidden-flag changes of entries reach IndexIsCurrent.
std::int32_t CTVRVariables::Append(std::unique_ptr<CTVRVariable> entry)
{
    if (m_changes == nullptr) m_changes = std::make_unique<std::uint64_t>(0);
    entry->m_list.Attach(m_changes.get());
    const auto index = static_cast<std::int32_t>(m_entries.size());
    m_entries.push_back(std::move(entry));
    // Readers append entry after entry with a lookup before each: the index follows instead of being
    // rebuilt. The new entry is the last, so it is the first of its name only when the name is new.
    const std::lock_guard lock(m_indexLock);
    // Only a current index is extended; a stale one is left for FindFirsts to rebuild.
    if (IndexIsCurrent()) {
        try {
            const CTVRVariable& added = *m_entries.back();
            auto it = m_index.find(added.m_name.View());
            if (it == m_index.end())
                it = m_index.emplace(std::string(added.m_name.View()), FirstEntries()).first;
            std::int32_t& first = added.m_hidden ? it->second.hidden : it->second.visible;
            // A name present before keeps its earlier first position: appending A to [A, B] leaves
            // A at 0.
            if (first < 0) first = index;
        } catch (const std::bad_alloc&) {
            DropIndex();  // the entry is in; the next lookup tries to build the index again
        }
    }
    return index;
}

// The index counts only while it was built at the counter's present value; entries bump the
// counter on rename or flag change, and list edits that move positions drop the index.
bool CTVRVariables::IndexIsCurrent() const
{
    return m_indexValid && m_changes != nullptr && *m_changes == m_indexedAt;
}

// Returns the first visible and first hidden position of name, negative where there is none. The
// empty list returns before the counter is read, which is still null before the first Append. The
// lock covers building and reading, so const lookups from several threads do not build the index
// at once.
CTVRVariables::FirstEntries CTVRVariables::FindFirsts(const CTVRString& name) const
{
    if (m_entries.empty()) return {};
    const std::lock_guard lock(m_indexLock);
    if (!IndexIsCurrent()) {
        m_indexValid = false;  // stays so if building fails half way
        m_index.clear();
        m_index.reserve(m_entries.size());
        // Only the first entry of each name and hidden flag is recorded: for [A visible, A hidden,
        // A visible] the index holds visible 0 and hidden 1 for A, and no lookup finds the third
        // entry.
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const CTVRVariable& entry = *m_entries[i];
            auto it = m_index.find(entry.m_name.View());
            if (it == m_index.end())
                it = m_index.emplace(std::string(entry.m_name.View()), FirstEntries()).first;
            std::int32_t& first = entry.m_hidden ? it->second.hidden : it->second.visible;
            if (first < 0) first = static_cast<std::int32_t>(i);
        }
        // Stamped only after the whole build, so an exception from reserve or emplace leaves
        // m_indexValid false and the next lookup starts over.
        m_indexedAt = *m_changes;
        m_indexValid = true;
    }
    const auto it = m_index.find(name.View());
    return it == m_index.end() ? FirstEntries() : it->second;
}

// With all set every entry counts; otherwise only visible ones, counted by walking the list.
std::int32_t CTVRVariables::GetCount(bool all) const
{
    if (all) return static_cast<std::int32_t>(m_entries.size());
    return static_cast<std::int32_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return !e->m_hidden; }));
}

// Negative and out-of-range positions, including a failed lookup's result, give nullptr.
CTVRVariable* CTVRVariables::GetAt(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) return nullptr;
    return m_entries[static_cast<std::size_t>(index)].get();
}

std::int32_t CTVRVariables::FindIndex(const CTVRString& name, bool hidden) const
{
    const FirstEntries firsts = FindFirsts(name);
    return hidden ? firsts.hidden : firsts.visible;
}

// The earlier of the two positions, or the other when one is missing: visible 4 and hidden 1 gives
// 1.
std::int32_t CTVRVariables::FindAnyIndex(const CTVRString& name) const
{
    const FirstEntries firsts = FindFirsts(name);
    if (firsts.visible < 0) return firsts.hidden;
    if (firsts.hidden < 0) return firsts.visible;
    return std::min(firsts.visible, firsts.hidden);
}

CTVRVariable* CTVRVariables::Find(const CTVRString& name, bool hidden) const
{
    return GetAt(FindIndex(name, hidden));
}

bool CTVRVariables::Exists(const CTVRString& name, bool hidden) const { return FindIndex(name, hidden) >= 0; }

bool CTVRVariables::ExistsVisible(const CTVRString& name) const { return FindIndex(name, false) >= 0; }

// Substring search over names of the given hidden flag, walking every entry without the index; an
// empty text matches any such entry.
bool CTVRVariables::ContainsNamePart(const CTVRString& text, bool hidden) const
{
    for (const auto& entry : m_entries)
        if (entry->m_hidden == hidden && entry->m_name.View().find(text.View()) != std::string_view::npos)
            return true;
    return false;
}

// Compares the text field of every entry whatever its type; entries of other types hold an empty
// text after ClearValues, so an empty search text can return a non-text entry's name. Returns an
// empty name when nothing matches.
CTVRString CTVRVariables::FindNameByValue(const CTVRString& text) const
{
    for (const auto& entry : m_entries)
        if (entry->m_string == text) return entry->m_name;
    return CTVRString();
}

// Removes only the earliest entry of name, visible or hidden; later entries of that name stay and
// may become the first.
std::int32_t CTVRVariables::Remove(const CTVRString& name)
{
    const std::int32_t index = FindAnyIndex(name);
    if (index < 0) return TVR_VAR_NOT_FOUND;
    return RemoveAt(index);
}

// Erasing shifts every later position, so the index is dropped rather than patched; 0 means
// removed.
std::int32_t CTVRVariables::RemoveAt(std::int32_t index)
{
    if (index < 0 || index >= static_cast<std::int32_t>(m_entries.size())) return TVR_VAR_NOT_FOUND;
    m_entries.erase(m_entries.begin() + index);
    DropIndex();
    return 0;
}

// Removes every entry of name, visible and hidden alike.
void CTVRVariables::RemoveAllNamed(const CTVRString& name)
{
    const auto removed = std::erase_if(m_entries, [&](const auto& e) { return e->m_name == name; });
    if (removed > 0) DropIndex();
}

// Removes every entry whose name begins with group and the separator, as ParseLines names the keys
// of a section; a name that begins with group's letters but has no separator right after them
// stays.
void CTVRVariables::RemoveGroup(const CTVRString& group)
{
    CTVRString prefix(group);
    prefix += kVariableGroupSeparator;
    const auto removed =
        std::erase_if(m_entries, [&](const auto& e) { return e->m_name.View().starts_with(prefix.View()); });
    if (removed > 0) DropIndex();
}

// Appends a copy when no entry has the same name and hidden flag. Otherwise a different type gives
// TVR_VAR_WRONG_TYPE and leaves the entry alone, and a matching one gets only the value field its
// type uses, through its own setter; adding an entry to itself changes nothing. Returns the
// entry's position.
std::int32_t CTVRVariables::Add(const CTVRVariable& variable)
{
    const std::int32_t index = FindIndex(variable.m_name, variable.m_hidden);
    if (index < 0) return Append(std::make_unique<CTVRVariable>(variable));
    CTVRVariable& entry = *m_entries[static_cast<std::size_t>(index)];
    if (entry.m_type != variable.m_type) return TVR_VAR_WRONG_TYPE;
    if (&entry == &variable) return index;
    // The entry keeps its type and name and takes the value that the type uses.
    switch (entry.m_type) {
        case VAR_STRING:
            entry.SetString(variable.m_string, variable.m_hidden);
            break;
        case VAR_INT64:
            entry.SetInt64(variable.m_int64, variable.m_hidden);
            break;
        case VAR_DOUBLE:
            entry.SetDouble(variable.m_double, variable.m_hidden);
            break;
        case VAR_TIME:
            entry.SetTime(variable.m_time, variable.m_hidden);
            break;
        case VAR_TIME_PRECISE:
            entry.SetPreciseTime(variable.m_time, variable.m_hidden);
            break;
        case VAR_NONE:
            entry.m_hidden = variable.m_hidden;
            break;
        // Flag, 16- and 32-bit entries share m_int; ClearValues keeps the entry's type, so a
        // VAR_INT16 entry stays VAR_INT16.
        default: {
            const std::int32_t type = entry.m_type;
            entry.ClearValues(type, variable.m_hidden);
            entry.m_int = variable.m_int;
            break;
        }
    }
    return index;
}

// Stable, so entries of equal name keep their order and the same one stays first for lookups;
// positions change, so the index goes.
void CTVRVariables::SortByName()
{
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const auto& a, const auto& b) { return a->m_name < b->m_name; });
    DropIndex();
}

// Order matters and list names are not compared: the same entries in another order are not equal.
bool CTVRVariables::operator==(const CTVRVariables& other) const
{
    if (m_entries.size() != other.m_entries.size()) return false;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (!(*m_entries[i] == *other.m_entries[i])) return false;
    return true;
}

// Shared path of the typed list setters: a new name gets a fresh entry filled by setter and
// appended; an existing entry of the same name and hidden flag is set in place only when its type
// is type. Returns the position or TVR_VAR_WRONG_TYPE.
template <typename Setter>
std::int32_t CTVRVariables::SetTyped(const CTVRString& name, bool hidden, std::int32_t type, Setter setter)
{
    const std::int32_t index = FindIndex(name, hidden);
    if (index < 0) {
        auto variable = std::make_unique<CTVRVariable>();
        variable->m_name = name;
        setter(*variable);
        return Append(std::move(variable));
    }
    CTVRVariable& entry = *m_entries[static_cast<std::size_t>(index)];
    if (entry.m_type != type) return TVR_VAR_WRONG_TYPE;  // never an implicit change of type
    setter(entry);
    return index;
}

std::int32_t CTVRVariables::SetBool(const CTVRString& name, bool value, bool hidden)
{
    return SetTyped(name, hidden, VAR_BOOL, [&](CTVRVariable& v) { v.SetBool(value, hidden); });
}

std::int32_t CTVRVariables::SetInt16(const CTVRString& name, std::int16_t value, bool hidden)
{
    return SetTyped(name, hidden, VAR_INT16, [&](CTVRVariable& v) { v.SetInt16(value, hidden); });
}

std::int32_t CTVRVariables::SetInt32(const CTVRString& name, std::int32_t value, bool hidden)
{
    return SetTyped(name, hidden, VAR_INT32, [&](CTVRVariable& v) { v.SetInt32(value, hidden); });
}

std::int32_t CTVRVariables::SetUInt32(const CTVRString& name, std::uint32_t value, bool hidden)
{
    // Unsigned values are stored under VAR_INT32, so they share entries with SetInt32.
    return SetTyped(name, hidden, VAR_INT32, [&](CTVRVariable& v) { v.SetUInt32(value, hidden); });
}

std::int32_t CTVRVariables::SetInt64(const CTVRString& name, std::int64_t value, bool hidden)
{
    return SetTyped(name, hidden, VAR_INT64, [&](CTVRVariable& v) { v.SetInt64(value, hidden); });
}

std::int32_t CTVRVariables::SetDouble(const CTVRString& name, double value, bool hidden)
{
    return SetTyped(name, hidden, VAR_DOUBLE, [&](CTVRVariable& v) { v.SetDouble(value, hidden); });
}

std::int32_t CTVRVariables::SetString(const CTVRString& name, const CTVRString& value, bool hidden)
{
    const CTVRString text(value);  // value may live in the entry being changed
    return SetTyped(name, hidden, VAR_STRING, [&](CTVRVariable& v) { v.SetString(text, hidden); });
}

std::int32_t CTVRVariables::SetTime(const CTVRString& name, const CTVRTime& value, bool hidden)
{
    return SetTyped(name, hidden, VAR_TIME, [&](CTVRVariable& v) { v.SetTime(value, hidden); });
}

// Goes through Add instead of SetTyped, with the same outcome: a new entry, the time put into an
// existing VAR_TIME_PRECISE entry, or TVR_VAR_WRONG_TYPE.
std::int32_t CTVRVariables::SetPreciseTime(const CTVRString& name, const CTVRTime& value, bool hidden)
{
    CTVRVariable variable;
    variable.m_name = name;
    variable.SetPreciseTime(value, hidden);
    return Add(variable);
}

// Stored as the text "1" or "0"; an existing entry of another type makes this fail with
// TVR_VAR_WRONG_TYPE.
std::int32_t CTVRVariables::SetBoolAsString(const CTVRString& name, bool value, bool hidden)
{
    return SetString(name, value ? "1" : "0", hidden);
}

std::int32_t CTVRVariables::SetInt16AsString(const CTVRString& name, std::int16_t value, bool hidden)
{
    return SetString(name, DecimalText(value), hidden);
}

std::int32_t CTVRVariables::SetInt32AsString(const CTVRString& name, std::int32_t value, bool hidden)
{
    return SetString(name, DecimalText(value), hidden);
}

// The text is what CTVRString's += of a double writes.
std::int32_t CTVRVariables::SetDoubleAsString(const CTVRString& name, double value, bool hidden)
{
    CTVRString text;
    text += value;
    return SetString(name, text, hidden);
}

// ---- converting getters ----

const CTVRVariable* CTVRVariables::FindVisible(const CTVRString& name) const { return Find(name, false); }

// Each getter looks up the first visible entry only and converts whatever type it holds; value is
// written only when the name is found, and the position or a negative result is returned.
#define TVR_CONVERTING_GETTER(Name, Type, Conversion)                                     \
    std::int32_t CTVRVariables::Name(const CTVRString& name, Type& value) const           \
    {                                                                                     \
        const std::int32_t index = FindIndex(name, false);                                \
        if (index >= 0) value = m_entries[static_cast<std::size_t>(index)]->Conversion(); \
        return index;                                                                     \
    }
// As above, but a missing name writes defaultValue, so value is always set.
#define TVR_CONVERTING_GETTER_DEFAULT(Name, Type, Conversion)                                         \
    std::int32_t CTVRVariables::Name(const CTVRString& name, Type& value, Type defaultValue) const    \
    {                                                                                                 \
        const std::int32_t index = FindIndex(name, false);                                            \
        value = index >= 0 ? m_entries[static_cast<std::size_t>(index)]->Conversion() : defaultValue; \
        return index;                                                                                 \
    }

// GetByte and GetText have no form with a default.
TVR_CONVERTING_GETTER(GetBool, bool, AsBool)
TVR_CONVERTING_GETTER_DEFAULT(GetBool, bool, AsBool)
TVR_CONVERTING_GETTER(GetByte, std::uint8_t, AsByte)
TVR_CONVERTING_GETTER(GetInt16, std::int16_t, AsInt16)
TVR_CONVERTING_GETTER_DEFAULT(GetInt16, std::int16_t, AsInt16)
TVR_CONVERTING_GETTER(GetInt32, std::int32_t, AsInt32)
TVR_CONVERTING_GETTER_DEFAULT(GetInt32, std::int32_t, AsInt32)
TVR_CONVERTING_GETTER(GetUInt32, std::uint32_t, AsUInt32)
TVR_CONVERTING_GETTER_DEFAULT(GetUInt32, std::uint32_t, AsUInt32)
TVR_CONVERTING_GETTER(GetInt64, std::int64_t, AsInt64)
TVR_CONVERTING_GETTER_DEFAULT(GetInt64, std::int64_t, AsInt64)
TVR_CONVERTING_GETTER(GetDouble, double, AsDouble)
TVR_CONVERTING_GETTER_DEFAULT(GetDouble, double, AsDouble)
TVR_CONVERTING_GETTER(GetText, CTVRString, AsString)

#undef TVR_CONVERTING_GETTER
#undef TVR_CONVERTING_GETTER_DEFAULT

// ---- typed getters ----

std::int32_t CTVRVariables::GetString(const CTVRString& name, CTVRString& value, bool hidden) const
{
    // Unlike the converting getters, these insist on the stored type: a wrong type returns
    // TVR_VAR_WRONG_TYPE and leaves value as it was.
    const std::int32_t index = FindIndex(name, hidden);
    if (index < 0) return index;
    const CTVRVariable& entry = *m_entries[static_cast<std::size_t>(index)];
    if (entry.m_type != VAR_STRING) return TVR_VAR_WRONG_TYPE;
    value = entry.m_string;
    return index;
}

std::int32_t CTVRVariables::GetString(const CTVRString& name, CTVRString& value,
                                      const CTVRString& defaultValue) const
{
    // Looks at visible entries only; only TVR_VAR_NOT_FOUND brings in the default, so a visible
    // entry of another type leaves value unchanged and returns TVR_VAR_WRONG_TYPE.
    const std::int32_t index = GetString(name, value, false);
    if (index == TVR_VAR_NOT_FOUND) value = defaultValue;
    return index;
}

std::int32_t CTVRVariables::GetString(const CTVRString& name, CTVRString& value,
                                      const char* defaultValue) const
{
    return GetString(name, value, CTVRString(defaultValue));
}

std::int32_t CTVRVariables::GetBoolExact(const CTVRString& name, bool& value, bool hidden) const
{
    const std::int32_t index = FindIndex(name, hidden);
    if (index < 0) return index;
    const CTVRVariable& entry = *m_entries[static_cast<std::size_t>(index)];
    // Accepts flags and 32-bit integers, so a value stored by SetInt32 reads true when non-zero;
    // 16-bit entries and texts such as "1" are refused.
    if (entry.m_type != VAR_BOOL && entry.m_type != VAR_INT32) return TVR_VAR_WRONG_TYPE;
    value = entry.m_int != 0;
    return index;
}

std::int32_t CTVRVariables::GetDoubleExact(const CTVRString& name, double& value, bool hidden) const
{
    const std::int32_t index = FindIndex(name, hidden);
    if (index < 0) return index;
    const CTVRVariable& entry = *m_entries[static_cast<std::size_t>(index)];
    if (entry.m_type != VAR_DOUBLE) return TVR_VAR_WRONG_TYPE;
    value = entry.m_double;
    return index;
}

std::int32_t CTVRVariables::GetTime(const CTVRString& name, CTVRTime& value, bool hidden) const
{
    const std::int32_t index = FindIndex(name, hidden);
    if (index < 0) return index;
    const CTVRVariable& entry = *m_entries[static_cast<std::size_t>(index)];
    // Both time types are accepted and the stored time is returned as it is.
    if (entry.m_type != VAR_TIME && entry.m_type != VAR_TIME_PRECISE) return TVR_VAR_WRONG_TYPE;
    value = entry.m_time;
    return index;
}

// ---- reserved entries ----

bool CTVRVariables::GetTitle(CTVRString& value, bool hiddenOnly) const
{
    // Visible titles are tried in this spelling order before the hidden "Title" entry that
    // SetTitle writes; hiddenOnly skips them.
    if (!hiddenOnly) {
        for (const char* name : {"Titel", "TITEL", "Title", "TITLE"})
            if (GetString(name, value, false) >= 0) return true;
    }
    return GetString("Title", value, true) >= 0;
}

// Add puts the text into a hidden "Title" entry; if that entry exists with another type, the
// TVR_VAR_WRONG_TYPE result is ignored and nothing changes.
void CTVRVariables::SetTitle(const CTVRString& text) { Add(CTVRVariable("Title", text, true)); }

// Only the hidden entry counts; a visible title that GetTitle finds does not.
bool CTVRVariables::HasTitle() const { return Exists("Title", true); }

bool CTVRVariables::GetComment(CTVRString& value) const { return GetString("Comment", value, true) >= 0; }

// A visible comment set here is not seen by GetComment or HasComment, which look only at the
// hidden entry.
void CTVRVariables::SetComment(const CTVRString& text, bool hidden)
{
    Add(CTVRVariable("Comment", text, hidden));
}

bool CTVRVariables::HasComment() const { return Exists("Comment", true); }

void CTVRVariables::GetProductInfo(CTVRString* product, CTVRString* name, CTVRString* company) const
{
    // A null pointer skips that field; a missing or non-text entry gives an empty text.
    auto fetch = [this](const char* key, CTVRString* out) {
        if (out == nullptr) return;
        CTVRString text;
        if (GetString(key, text, true) < 0) text.Empty();
        *out = text;
    };
    fetch("Product", product);
    fetch("License-Name", name);
    fetch("License-Company", company);
}

// ---- line arrays ----

namespace {

// Walks the lines, calling onKey(name, value) for each key line; stops early when onKey returns false.
// Returns false when it stopped early.
template <typename OnKey>
bool ParseLines(const char* const* lines, OnKey onKey)
{
    // lines is an array ended by a null pointer; a null array has no lines.
    if (lines == nullptr) return true;
    CTVRString section;
    for (std::size_t i = 0; lines[i] != nullptr; ++i) {
        const std::string_view line(lines[i]);
        // An empty line or "end" ends the walk even if more lines follow.
        if (line.empty() || line == "end") break;
        if (line.front() == '[') {
            // Drops the first and last character whatever they are, so "[Axis]" gives Axis and a
            // lone "[" gives an empty section.
            section = line.size() >= 2 ? CTVRString(line.substr(1, line.size() - 2)) : CTVRString();
            continue;
        }
        const std::size_t equals = line.find('=');
        // Lines without '=' or with an empty key are skipped.
        if (equals == std::string_view::npos || equals == 0) continue;
        // Keys before any section line get an empty section, so their names start with the
        // separator.
        CTVRString name(section);
        name += kVariableGroupSeparator;
        name += CTVRString(line.substr(0, equals));
        // The value is everything after the first '=': "a=b=c" gives key a with value b=c.
        if (!onKey(name, CTVRString(line.substr(equals + 1)))) return false;
    }
    return true;
}

}  // namespace

// Stores each key as a visible text entry; a key whose entry already holds another type is left as
// it was.
void CTVRVariables::SetFromLines(const char* const* lines)
{
    ParseLines(lines, [this](const CTVRString& name, const CTVRString& value) {
        SetString(name, value, false);
        return true;
    });
}

// Only keys in the lines are checked; entries the lines do not mention do not matter, and a null
// array matches.
bool CTVRVariables::MatchesLines(const char* const* lines) const
{
    // A key whose entry is missing or not a text counts as a difference.
    return ParseLines(lines, [this](const CTVRString& name, const CTVRString& value) {
        CTVRString stored;
        return GetString(name, stored, false) >= 0 && stored == value;
    });
}
