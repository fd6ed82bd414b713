// The list finds its entries through an index that must never disagree with a plain search of the
// entries in order. A random mix of every kind of change, made to two lists and to a plain model of each,
// is followed after each step by every lookup of every name.
#include "foundation/variable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A list as a vector of loose variables, searched front to back.
struct Model {
    // Each entry is a loose copy whose link belongs to no list, so renames and flag changes made
    // here count nowhere and need no index.
    std::vector<CTVRVariable> entries;

    // The reference lookup: the first entry in list order with that flag and that name, which the
    // list's indexed FindIndex must always match.
    std::int32_t FindIndex(const CTVRString& name, bool hidden) const
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].IsHidden() == hidden && entries[i].Name() == name)
                return static_cast<std::int32_t>(i);
        return TVR_VAR_NOT_FOUND;
    }

    // The first entry of that name whatever its flag, the answer expected from FindAnyIndex and
    // the entry that Remove deletes.
    std::int32_t FindAnyIndex(const CTVRString& name) const
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].Name() == name) return static_cast<std::int32_t>(i);
        return TVR_VAR_NOT_FOUND;
    }

    // What the list's Add and its setters do: the first entry of that name and flag takes the value when
    // its type is the same; a new name and flag is appended.
    std::int32_t Put(const CTVRVariable& variable)
    {
        const std::int32_t index = FindIndex(variable.Name(), variable.IsHidden());
        if (index < 0) {
            entries.push_back(variable);
            return static_cast<std::int32_t>(entries.size()) - 1;
        }
        CTVRVariable& entry = entries[static_cast<std::size_t>(index)];
        // An entry of that name and flag with another type is left as it was and nothing is
        // appended, so no second entry of that name and flag is made.
        if (entry.GetType() != variable.GetType()) return TVR_VAR_WRONG_TYPE;
        // Whole assignment is enough: name and flag already match and the type is the same, so
        // only the value changes, as the list's Add keeps type and name.
        entry = variable;
        return index;
    }

    // The index must lie in 0..size-1; every caller checks it first or takes it from a lookup that
    // found an entry.
    void Erase(std::int32_t index) { entries.erase(entries.begin() + index); }
};

// Scrambled names are bytes of any value.
std::string Printable(const CTVRString& name)
{
    std::string text;
    for (const char c : name.View()) {
        // The cast keeps the byte in 0..255, so "\x%02X" writes at most four characters and fits
        // the buffer, and bytes above 0x7F are escaped rather than copied, e.g. 0x1D prints as
        // \x1D.
        const auto byte = static_cast<unsigned char>(c);
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        text += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : std::string(escaped);
    }
    return text;
}

// Few names, so that the same name turns up with both flags, twice in a list and after renames.
const std::vector<CTVRString> kNames = {"a", "b", "ab", "", "Title", "Comment", "g\x1Dx", "g\x1Dy", "h\x1Dx"};

// Two lists, each paired with a model of the same index; a step may change one list or move data
// between both, so both pairs are checked after every step.
class IndexedLists {
public:
    // A fixed seed makes each run draw the same steps, so a failure can be replayed.
    explicit IndexedLists(std::uint32_t seed) : m_random(seed) {}

    void Run(int steps)
    {
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            Step();
            for (int k = 0; k < 2; ++k) Check(m_lists[k], m_models[k]);
            // The first failing step ends the run, so one wrong lookup is not followed by
            // thousands of reports that follow from it.
            if (::testing::Test::HasFailure()) return;
        }
    }

private:
    // Uniform over 0..count-1; count must be at least 1, which is why the callers test for an
    // empty list before picking an index in it.
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }
    bool Coin() { return Pick(2) == 1; }
    // The reference points into kNames, which lives as long as the program.
    const CTVRString& Name()
    {
        return kNames[static_cast<std::size_t>(Pick(static_cast<int>(kNames.size())))];
    }

    // A loose variable of any type with a small value.
    CTVRVariable AnyVariable()
    {
        const CTVRString name = Name();
        const bool hidden = Coin();
        const int value = Pick(3);
        switch (Pick(8)) {
            case 0:
                return CTVRVariable(name, value == 1, hidden);
            case 1:
                return CTVRVariable(name, static_cast<std::int16_t>(value), hidden);
            case 2:
                return CTVRVariable(name, static_cast<std::int32_t>(value), hidden);
            case 3:
                return CTVRVariable(name, static_cast<std::int64_t>(value), hidden);
            case 4:
                // The double is 0.5, 1.5 or 2.5.
                return CTVRVariable(name, value + 0.5, hidden);
            case 5:
                return CTVRVariable(name, CTVRTime(45000.0 + value), hidden);
            case 6: {
                // No constructor makes a precise time, so the variable is named through a string
                // setter and then turned into VAR_TIME_PRECISE, which keeps the name and empties
                // the text.
                CTVRVariable variable;
                variable.SetNamedString(name, "x", hidden);
                variable.SetPreciseTime(CTVRTime(45000.0, 0.25 * value), hidden);
                return variable;
            }
            default:
                return CTVRVariable(name, CTVRString(value == 0 ? "" : value == 1 ? "1" : "text"), hidden);
        }
    }

    // One of the list's setters with a random name, flag and value; the model gets the variable that the
    // setter makes.
    void ListSetter(CTVRVariables& list, Model& model)
    {
        const CTVRString name = Name();
        const bool hidden = Coin();
        const int value = Pick(3);
        // The expected variable is built from a name-only start with the matching loose setter, so
        // it has the same type, flag and value as the entry that the list's setter creates.
        CTVRVariable expected;
        expected.SetName(name);
        std::int32_t result = 0;
        auto asText = [&](const CTVRString& text) { expected.SetString(text, hidden); };
        switch (Pick(13)) {
            case 0:
                result = list.SetBool(name, value == 1, hidden);
                expected.SetBool(value == 1, hidden);
                break;
            case 1:
                result = list.SetInt16(name, static_cast<std::int16_t>(value), hidden);
                expected.SetInt16(static_cast<std::int16_t>(value), hidden);
                break;
            case 2:
                result = list.SetInt32(name, value, hidden);
                expected.SetInt32(value, hidden);
                break;
            case 3:
                result = list.SetUInt32(name, static_cast<std::uint32_t>(value), hidden);
                expected.SetUInt32(static_cast<std::uint32_t>(value), hidden);
                break;
            case 4:
                result = list.SetInt64(name, value, hidden);
                expected.SetInt64(value, hidden);
                break;
            case 5:
                result = list.SetDouble(name, value + 0.5, hidden);
                expected.SetDouble(value + 0.5, hidden);
                break;
            case 6:
                result = list.SetString(name, CTVRString(value == 1 ? "1" : "text"), hidden);
                expected.SetString(CTVRString(value == 1 ? "1" : "text"), hidden);
                break;
            case 7:
                result = list.SetTime(name, CTVRTime(45000.0 + value), hidden);
                expected.SetTime(CTVRTime(45000.0 + value), hidden);
                break;
            case 8:
                result = list.SetPreciseTime(name, CTVRTime(45000.0, 0.25 * value), hidden);
                expected.SetPreciseTime(CTVRTime(45000.0, 0.25 * value), hidden);
                break;
            case 9:
                result = list.SetBoolAsString(name, value == 1, hidden);
                asText(value == 1 ? "1" : "0");
                break;
            case 10:
                result = list.SetInt16AsString(name, static_cast<std::int16_t>(value), hidden);
                asText(CTVRString(std::to_string(value)));
                break;
            case 11:
                result = list.SetInt32AsString(name, value, hidden);
                asText(CTVRString(std::to_string(value)));
                break;
            default: {
                result = list.SetDoubleAsString(name, value + 0.5, hidden);
                // Appending the double to an empty string uses the string type's own formatting,
                // the same text that SetDoubleAsString is documented to store.
                CTVRString text;
                text += value + 0.5;
                asText(text);
                break;
            }
        }
        // Covers all three outcomes: a new entry's index, an existing entry's index, or
        // TVR_VAR_WRONG_TYPE when the first entry of that name and flag has another type, in which
        // case neither side changes.
        EXPECT_EQ(result, model.Put(expected));
    }

    // A change made to an entry through the pointer that the list hands out, and the same change made to
    // the model's entry.
    void EntryChange(CTVRVariables& list, Model& model)
    {
        // An empty list has no entry to change, and Pick(0) would be out of range.
        if (list.GetCount() == 0) return;
        const int index = Pick(list.GetCount());
        const CTVRString name = Name();
        const bool hidden = Coin();
        const bool keepName = Coin();
        const bool byAssignment = Coin();
        // Every random value is drawn before the case is chosen; the lambdas capture these locals
        // by reference and run before the function returns.
        const CTVRVariable other = AnyVariable();
        std::function<void(CTVRVariable&)> change;
        switch (Pick(13)) {
            case 0:
                // A rename through the handed-out pointer reaches the list only through the
                // entry's link to its change counter.
                change = [&](CTVRVariable& v) { v.SetName(name); };
                break;
            case 1:
                change = [&](CTVRVariable& v) { v.SetHidden(hidden); };
                break;
            case 2:
                change = [&](CTVRVariable& v) { v.SetBool(true, hidden); };
                break;
            case 3:
                change = [&](CTVRVariable& v) { v.SetString("changed", hidden); };
                break;
            case 4:
                change = [&](CTVRVariable& v) { v.SetPreciseTime(CTVRTime(45001.0, 0.5), hidden); };
                break;
            case 5:
                change = [&](CTVRVariable& v) { v.SetNamedInt32(name, 7, hidden); };
                break;
            case 6:
                change = [&](CTVRVariable& v) { v.SetNamedString(name, "named", hidden); };
                break;
            case 7:
                // Mode 1 is used rather than the re-seeded process-wide generator; only a hidden
                // entry with a name changes, and unless keepName its name becomes arbitrary bytes,
                // which the index must then find.
                change = [&](CTVRVariable& v) { v.Scramble(1, keepName); };
                break;
            case 8:
                change = [&](CTVRVariable& v) { v.Unscramble(1, keepName); };
                break;
            case 9:
                // Copy assignment replaces name, flag and value, and the entry's link notes it as
                // a change while keeping its tie to the list.
                change = [&](CTVRVariable& v) { v = other; };
                break;
            case 10:
                change = [&](CTVRVariable& v) {
                    CTVRVariable moved(other);
                    // Move assignment from a loose variable: the target's link notes the change,
                    // and the source's link belongs to no list.
                    v = std::move(moved);
                };
                break;
            case 11:
                // Moving from an entry, into a new variable or into an old one, empties its name.
                change = [&](CTVRVariable& v) {
                    if (byAssignment) {
                        CTVRVariable taken;
                        taken = std::move(v);
                    } else {
                        CTVRVariable taken(std::move(v));
                    }
                };
                break;
            default:
                // Type and value change while name and flag stay, so every lookup must still give
                // the same answer.
                change = [&](CTVRVariable& v) { v.SetDouble(0.5, v.IsHidden()); };  // the flag stays
                break;
        }
        // The list and the model receive the same change at the same index; Check has already
        // shown that their entries agree in order.
        change(*list.GetAt(index));
        change(model.entries[static_cast<std::size_t>(index)]);
    }

    void Step()
    {
        // a selects the list to change, and b the source list for copies and swaps; they may be
        // the same.
        const int a = Pick(2);
        const int b = Pick(2);
        CTVRVariables& list = m_lists[a];
        Model& model = m_models[a];
        const int count = list.GetCount();
        // Cases 15 to 19 all fall to the setters, so a quarter of the steps use a list setter and
        // three in twenty change an entry directly.
        switch (Pick(20)) {
            case 0:
            case 1:
            case 2:
                EntryChange(list, model);
                break;
            case 3: {
                const CTVRVariable variable = AnyVariable();
                EXPECT_EQ(list.Add(variable), model.Put(variable));
                break;
            }
            case 4:
                // An entry of the list itself, given back to it.
                if (count > 0) {
                    const int index = Pick(count);
                    // The entry has its own name and flag, so the model's Put always finds an
                    // entry and never appends, and its reference into model.entries stays valid;
                    // with a later duplicate the first entry takes the value.
                    EXPECT_EQ(list.Add(*list.GetAt(index)),
                              model.Put(model.entries[static_cast<std::size_t>(index)]));
                }
                break;
            case 5:
                if (Coin()) {
                    // Return values are not compared; when a hidden "Title" of another type exists
                    // the model leaves it as it is, and Check expects the list to have done the
                    // same.
                    list.SetTitle("title");
                    model.Put(CTVRVariable("Title", "title", true));
                } else {
                    const bool hidden = Coin();
                    list.SetComment("comment", hidden);
                    model.Put(CTVRVariable("Comment", "comment", hidden));
                }
                break;
            case 6: {
                const CTVRString name = Name();
                const std::int32_t index = model.FindAnyIndex(name);
                // Remove reports 0, not the index, for the first entry of that name whatever its
                // flag.
                EXPECT_EQ(list.Remove(name), index < 0 ? TVR_VAR_NOT_FOUND : 0);
                if (index >= 0) model.Erase(index);
                break;
            }
            case 7: {
                // The index runs from -1 to count, so both neighbours of the list are tried: for
                // count 3, -1 and 3 must give TVR_VAR_NOT_FOUND.
                const int index = Pick(count + 2) - 1;
                const bool inside = index >= 0 && index < count;
                EXPECT_EQ(list.RemoveAt(index), inside ? 0 : TVR_VAR_NOT_FOUND);
                if (inside) model.Erase(index);
                break;
            }
            case 8: {
                const CTVRString name = Name();
                list.RemoveAllNamed(name);
                std::erase_if(model.entries, [&](const CTVRVariable& v) { return v.Name() == name; });
                break;
            }
            case 9: {
                // Only names that begin with the group and character 29 go: with "g", "g\x1Dx" and
                // "g\x1Dy" are removed, while "h\x1Dx" and a bare "g" stay.
                const CTVRString group = Coin() ? "g" : "h";
                list.RemoveGroup(group);
                CTVRString prefix(group);
                prefix += '\x1D';
                std::erase_if(model.entries, [&](const CTVRVariable& v) {
                    return v.Name().View().starts_with(prefix.View());
                });
                break;
            }
            case 10:
                list.SortByName();
                // A stable sort keeps entries of equal names in their old order, as SortByName is
                // documented to do, so duplicates stay where index lookups expect them.
                std::stable_sort(
                    model.entries.begin(), model.entries.end(),
                    [](const CTVRVariable& x, const CTVRVariable& y) { return x.Name() < y.Name(); });
                break;
            case 11:
                switch (Pick(4)) {
                    case 0:
                        list.Copy(m_lists[b]);
                        break;
                    case 1:
                        list = m_lists[b];
                        break;
                    case 2: {
                        CTVRVariables copy(m_lists[b]);
                        list = std::move(copy);
                        break;
                    }
                    default:
                        if (a != b) {
                            // The moved-from list b is afterwards checked against an empty model,
                            // and the return skips the model copy below, which would copy that
                            // empty model back.
                            list = std::move(m_lists[b]);
                            m_models[a] = m_models[b];
                            m_models[b] = Model();
                            return;
                        }
                        break;
                }
                // Model(...) makes a temporary first, so when a equals b the model is assigned
                // from a copy rather than from itself.
                m_models[a] = Model(m_models[b]);
                break;
            case 12:
                // A pointer taken before the lists trade places still reaches the index of its list.
                if (count > 0) {
                    const int index = Pick(count);
                    // The pointer is taken before the lists trade places; after the swap the entry
                    // belongs to the list now at 1 - a, whose counter it still reaches because the
                    // counter is held apart from the list.
                    CTVRVariable* entry = list.GetAt(index);
                    std::swap(m_lists[0], m_lists[1]);
                    std::swap(m_models[0], m_models[1]);
                    const CTVRString name = Name();
                    entry->SetName(name);
                    m_models[1 - a].entries[static_cast<std::size_t>(index)].SetName(name);
                }
                break;
            case 13:
                // Entries of the two lists trade places.
                if (count > 0 && m_lists[b].GetCount() > 0) {
                    const int i = Pick(count);
                    const int j = Pick(m_lists[b].GetCount());
                    // std::swap goes through a loose temporary; the assignments leave each entry
                    // tied to the list it sits in, and each link notes the change with its own
                    // list.
                    std::swap(*list.GetAt(i), *m_lists[b].GetAt(j));
                    std::swap(model.entries[static_cast<std::size_t>(i)],
                              m_models[b].entries[static_cast<std::size_t>(j)]);
                }
                break;
            case 14:
                // RemoveAll happens in one step of about two hundred, so the lists rarely empty
                // and can grow long.
                if (Pick(10) == 0) {
                    list.RemoveAll();
                    model.entries.clear();
                }
                break;
            default:
                ListSetter(list, model);
                break;
        }
    }

    static void Check(const CTVRVariables& list, const Model& model)
    {
        // An assertion, since the loop below reads entries by index and a wrong count would reach
        // past the list.
        ASSERT_EQ(list.GetCount(), static_cast<std::int32_t>(model.entries.size()));
        // Besides the fixed names, each entry's own name is looked up, which covers scrambled
        // names and names emptied by a move.
        std::vector<CTVRString> names = kNames;
        for (std::size_t i = 0; i < model.entries.size(); ++i) {
            ASSERT_TRUE(*list.GetAt(static_cast<std::int32_t>(i)) == model.entries[i]) << "entry " << i;
            names.push_back(model.entries[i].Name());
        }
        for (const CTVRString& name : names) {
            SCOPED_TRACE("name " + Printable(name));
            const std::int32_t visible = model.FindIndex(name, false);
            const std::int32_t hidden = model.FindIndex(name, true);
            EXPECT_EQ(list.FindIndex(name, false), visible);
            EXPECT_EQ(list.FindIndex(name, true), hidden);
            EXPECT_EQ(list.FindAnyIndex(name), model.FindAnyIndex(name));
            // GetAt of TVR_VAR_NOT_FOUND is null, so Find must give null exactly when the plain
            // search finds nothing.
            EXPECT_EQ(list.Find(name, false), list.GetAt(visible));
            EXPECT_EQ(list.Find(name, true), list.GetAt(hidden));
            EXPECT_EQ(list.Exists(name, true), hidden >= 0);
            EXPECT_EQ(list.ExistsVisible(name), visible >= 0);

            CTVRString text("untouched");
            EXPECT_EQ(list.GetText(name, text), visible);
            if (visible >= 0) {
                EXPECT_EQ(text, model.entries[static_cast<std::size_t>(visible)].AsString());
            }
            std::int32_t number = 0;
            // With a default, a missing visible entry stores -9; a present one gives AsInt32 of
            // whatever type it holds.
            EXPECT_EQ(list.GetInt32(name, number, -9), visible);
            EXPECT_EQ(number, visible >= 0 ? model.entries[static_cast<std::size_t>(visible)].AsInt32() : -9);

            for (const bool flag : {false, true}) {
                const std::int32_t index = flag ? hidden : visible;
                const CTVRVariable* entry =
                    index >= 0 ? &model.entries[static_cast<std::size_t>(index)] : nullptr;
                // Expected result of a typed getter: for example a hidden VAR_INT32 entry at index
                // 2 gives 2 from GetBoolExact with the hidden flag, but TVR_VAR_WRONG_TYPE from
                // GetDoubleExact.
                auto typed = [&](std::initializer_list<std::int32_t> types) {
                    if (entry == nullptr) return TVR_VAR_NOT_FOUND;
                    return std::find(types.begin(), types.end(), entry->GetType()) != types.end()
                               ? index
                               : TVR_VAR_WRONG_TYPE;
                };
                CTVRString string;
                // The third argument is a bool, so this is the overload with the hidden flag, not
                // the one with a default text.
                EXPECT_EQ(list.GetString(name, string, flag), typed({VAR_STRING}));
                if (typed({VAR_STRING}) >= 0) {
                    EXPECT_EQ(string, entry->GetStringValue());
                }
                double value = 0;
                EXPECT_EQ(list.GetDoubleExact(name, value, flag), typed({VAR_DOUBLE}));
                bool truth = false;
                EXPECT_EQ(list.GetBoolExact(name, truth, flag), typed({VAR_BOOL, VAR_INT32}));
                CTVRTime time;
                EXPECT_EQ(list.GetTime(name, time, flag), typed({VAR_TIME, VAR_TIME_PRECISE}));
            }
        }
        // Title and comment count when a hidden entry of that name exists, whatever its type.
        EXPECT_EQ(list.HasTitle(), model.FindIndex("Title", true) >= 0);
        EXPECT_EQ(list.HasComment(), model.FindIndex("Comment", true) >= 0);
    }

    std::mt19937 m_random;
    CTVRVariables m_lists[2];
    Model m_models[2];
};

TEST(VariableIndex, AgreesWithAPlainSearchThroughRandomChanges)
{
    // Four seeds of 5000 steps each; the first failing seed ends the test.
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        IndexedLists(seed).Run(5000);
        if (HasFailure()) return;
    }
}

// A reader's loop: a lookup before each new entry, then every entry set again (which must not make each
// lookup start over), then a pass of lookups.
TEST(VariableIndex, ManyDistinctNames)
{
    constexpr std::int32_t kCount = 200000;
    auto nameOf = [](std::int32_t k) {
        CTVRString name("v");
        name += k;
        return name;
    };
    CTVRVariables list;
    // Every name is new, so Add appends and reports index k.
    for (std::int32_t k = 0; k < kCount; ++k) ASSERT_EQ(list.Add(CTVRVariable(nameOf(k), k)), k);
    // Each entry is a VAR_INT32 of that name, so the setter changes only its value and keeps the
    // index k.
    for (std::int32_t k = 0; k < kCount; ++k) ASSERT_EQ(list.SetInt32(nameOf(k), -k), k);
    for (std::int32_t k = 0; k < kCount; ++k) {
        const CTVRString name = nameOf(k);
        std::int32_t value = 0;
        ASSERT_EQ(list.GetInt32(name, value), k);
        ASSERT_EQ(value, -k);
        // Every entry is visible, so a hidden lookup of the same name finds nothing.
        ASSERT_EQ(list.FindIndex(name, true), TVR_VAR_NOT_FOUND);
    }
}

TEST(VariableIndex, ThreadsMayReadOneListAtOnce)
{
    // Each first lookup after a change builds the index; readers of a const list must not build it over
    // one another.
    constexpr std::int32_t kCount = 20000;
    std::vector<CTVRString> names;
    CTVRVariables list;
    for (std::int32_t k = 0; k < kCount; ++k) {
        names.emplace_back("n");
        names.back() += k;
        list.SetInt32(names.back(), k);
    }
    for (int round = 0; round < 5; ++round) {
        list.GetAt(round)->SetName(names[round]);  // no change: the index stays
        // The flag of the last entry changes each round, a counted change, so the first lookups of
        // each round rebuild the index while four readers race.
        list.GetAt(kCount - 1)->SetHidden(round % 2 == 1);
        const CTVRVariables& shared = list;
        std::vector<int> wrong(4, 0);
        std::vector<std::thread> readers;
        // Threads 0 and 3 both start at a multiple of 3, so two threads look up the same names;
        // the last entry, whose flag changes, is left out.
        for (int t = 0; t < 4; ++t) {
            readers.emplace_back([&, t] {
                // Each thread writes only its own slot of wrong, and all are joined before the
                // slots are read.
                for (std::int32_t k = t; k < kCount - 1; k += 3)
                    wrong[static_cast<std::size_t>(t)] +=
                        shared.FindIndex(names[static_cast<std::size_t>(k)]) != k;
            });
        }
        for (std::thread& reader : readers) reader.join();
        for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "round " << round;
        // The last entry is found with its current flag: hidden in odd rounds, visible in even
        // ones.
        EXPECT_EQ(list.FindIndex(names.back(), round % 2 == 1), kCount - 1);
    }
}

}  // namespace
