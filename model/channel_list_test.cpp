// Ownership, queries and whole-list operations of CTVRChannelList.
#include "model/channel_list.h"

#include "model/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// AddNew returns the last index, which is the channel just added; the name is set on that
// list-owned channel.
CTVRChannel* AddNamed(CTVRChannelList& list, const char* name)
{
    CTVRChannel* ch = list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
    ch->m_name = CTVRString(name);
    return ch;
}

// m_x0 is set before the appends; with the sample index as x, ys {1, 2, 3} and x0 5 cover x 5 to
// 7.
void Fill(CTVRChannel& ch, std::vector<double> ys, double x0 = 0.0)
{
    ch.m_x0 = x0;
    for (double y : ys) ch.AppendValue(y, false, 1);
}

TEST(ChannelList, ClearDeletesOnlyOwnedChannels)
{
    // An unowned channel outlives the list; the sanitizer build catches a delete of it or a leak of the
    // owned one.
    auto outside = std::make_unique<CTVRChannel>();
    {
        CTVRChannelList list;
        list.SetName(CTVRString("L"));
        EXPECT_EQ(list.AddNew(), 0);
        EXPECT_EQ(list.AddPointer(outside.get()), 1);
        EXPECT_TRUE(list.IsOwned(0));
        EXPECT_FALSE(list.IsOwned(1));
        list.Clear();
        EXPECT_EQ(list.GetCount(), 0u);
        EXPECT_EQ(list.GetName(), CTVRString("L"));
        // Listed again so that the list's destructor also passes over an unowned entry; the append
        // after the block shows the channel is still alive.
        list.AddPointer(outside.get());
    }
    outside->AppendValue(1.0, false, 1);
    EXPECT_EQ(outside->GetCount(), 1u);
}

TEST(ChannelList, InsertsRemovalsAndCopies)
{
    CTVRChannel outside;
    outside.m_name = CTVRString("out");
    CTVRChannelList list;
    AddNamed(list, "a");
    AddNamed(list, "c");
    // Trace: a, c becomes a, out, c; InsertNewAt(0) then gives new, a, out, c, which puts out at
    // index 2.
    EXPECT_EQ(list.InsertAt(&outside, 1), 2);  // returns the last index, not the position
    EXPECT_EQ(list.InsertNewAt(0), 3);
    EXPECT_EQ(list.GetAt(2)->m_name, CTVRString("out"));
    EXPECT_FALSE(list.IsOwned(2));
    EXPECT_EQ(list.GetAt(7), nullptr);

    list.RemoveAt(99);  // past the end: nothing
    EXPECT_EQ(list.GetCount(), 4u);
    // Removing the new channel at 0 moves a, out and c down to 0, 1 and 2.
    list.RemoveAt(0);
    EXPECT_EQ(list.GetAt(0)->m_name, CTVRString("a"));

    CTVRChannelList copy;
    copy.SetName(CTVRString("mine"));
    // CopyFrom clears copy first; each entry becomes an owned copy at a new address, the unowned
    // out included, and copy keeps its own name.
    copy.CopyFrom(list);
    ASSERT_EQ(copy.GetCount(), 3u);
    for (std::uint32_t i = 0; i < copy.GetCount(); ++i) {
        EXPECT_TRUE(copy.IsOwned(i));
        EXPECT_NE(copy.GetAt(i), list.GetAt(i));
    }
    EXPECT_EQ(copy.GetAt(1)->m_name, CTVRString("out"));
    EXPECT_EQ(copy.GetName(), CTVRString("mine"));
    // Copying a list into itself is ignored; without the self check, Clear would empty the list
    // before the copy loop reads it.
    copy.CopyFrom(copy);
    EXPECT_EQ(copy.GetCount(), 3u);

    list.RemoveAt(1);  // the unowned entry: removed, not deleted
    EXPECT_EQ(outside.m_name, CTVRString("out"));
}

TEST(ChannelList, RemoveUnselectedAndEmpty)
{
    CTVRChannelList list;
    AddNamed(list, "a")->m_selected = 1;
    AddNamed(list, "b");
    Fill(*AddNamed(list, "c"), {1});
    CTVRChannelList marks;
    // marks gets header copies of a, b and c; a is then deselected there and c's entry removed, so
    // marks has two entries.
    marks.CopyHeadersFrom(list);
    marks.GetAt(0)->m_selected = 0;
    marks.RemoveAt(2);  // position 2 lies past marks: it stays

    CTVRChannelList byOther;
    byOther.CopyFrom(list);
    // Position 0 goes because marks deselects a, position 1 because b was never selected, and
    // position 2 stays because it lies past marks' end.
    byOther.RemoveUnselectedBy(marks);
    ASSERT_EQ(byOther.GetCount(), 1u);
    EXPECT_EQ(byOther.GetAt(0)->m_name, CTVRString("c"));

    // a and b have no samples; c, with one, stays, and since c was never selected,
    // RemoveUnselected then empties the list.
    list.RemoveEmpty();
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetAt(0)->m_name, CTVRString("c"));
    list.RemoveUnselected();
    EXPECT_EQ(list.GetCount(), 0u);

    // Removals keep the order of the rest and delete only what the list owns.
    CTVRChannel outside;
    outside.m_name = CTVRString("out");
    CTVRChannelList mixed;
    for (const char* name : {"k1", "r1", "k2", "r2", "r3", "k3"})
        AddNamed(mixed, name)->m_selected = name[0] == 'k';
    // out goes in at index 2 unselected, so it is removed along with r1, r2 and r3, but only the
    // owned ones are deleted, which the last check relies on.
    mixed.InsertAt(&outside, 2);
    mixed.RemoveUnselected();
    std::vector<std::string> left;
    for (std::uint32_t i = 0; i < mixed.GetCount(); ++i) left.emplace_back(mixed.GetAt(i)->m_name.View());
    EXPECT_EQ(left, (std::vector<std::string>{"k1", "k2", "k3"}));
    EXPECT_EQ(outside.m_name, CTVRString("out"));
}

TEST(ChannelList, UniqueNames)
{
    CTVRChannelList list;
    for (const char* name : {"A", "A", "B", "A"}) AddNamed(list, name);
    list.MakeUniqueNames();
    const char* expected[] = {"A", "A@1", "B", "A@2"};
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.GetAt(i)->m_uniqueName, CTVRString(expected[i]));
        EXPECT_EQ(list.GetAt(i)->m_name, CTVRString(i == 2 ? "B" : "A"));
    }
}

// A rig's list: thousands of names, most of them repeated or one byte apart from another (case, a blank,
// a NUL inside, a name that reads like a unique name of another). Each unique name is checked against the
// count of earlier equal names, taken here by a walk over the names before it.
TEST(ChannelList, UniqueNamesOfManyRepeatedAndNearlyEqualNames)
{
    // Stems differing by case, a blank or a byte after an embedded NUL must count as different
    // names. A@1 and Kanal 1@1 count only among names equal to them, so A, A, A@1 gives A, A@1,
    // A@1.
    const std::vector<std::string> stems = {"A",
                                            "a",
                                            "A ",
                                            " A",
                                            "A@1",
                                            "A@2",
                                            "",
                                            std::string("A\0B", 3),
                                            std::string("A\0C", 3),
                                            "Kanal 1",
                                            "Kanal 10",
                                            "Kanal 1@1"};
    std::vector<std::string> names;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 6000; ++i) {
        // A fixed seed and linear congruential step give the same 6000 names on every run, so a
        // failure can be reproduced.
        seed = seed * 1103515245u + 12345u;
        std::string name = stems[(seed >> 16) % stems.size()];
        // Every third name gets a number from a small range, so numbered names repeat too.
        if ((seed >> 8) % 3 == 0) name += std::to_string((seed >> 20) % 50);
        names.push_back(name);
    }
    CTVRChannelList list;
    for (const std::string& name : names) {
        CTVRChannel* ch = list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        // The length is passed explicitly so that the stems with an embedded NUL keep the bytes
        // after it.
        ch->m_name = CTVRString(name.data(), static_cast<std::int32_t>(name.size()));
        // A unique name left from before must not count.
        ch->m_uniqueName = CTVRString("stale");
    }
    list.MakeUniqueNames();
    ASSERT_EQ(list.GetCount(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The walk over earlier names is quadratic, but it does not share the map the list uses,
        // so it checks that map independently.
        const std::size_t earlier =
            static_cast<std::size_t>(std::count(names.begin(), names.begin() + i, names[i]));
        const std::string expected = earlier == 0 ? names[i] : names[i] + "@" + std::to_string(earlier);
        const CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(i));
        if (std::string(ch.m_uniqueName.View()) != expected) {
            ADD_FAILURE() << "channel " << i << " named \"" << names[i] << "\": \"" << ch.m_uniqueName.View()
                          << "\", expected \"" << expected << "\"";
            // Stops at the first mismatch so that one cause does not report thousands of failures.
            break;
        }
        ASSERT_EQ(std::string(ch.m_name.View()), names[i]) << i;
    }
}

TEST(ChannelList, XRangeUnitAndDeltas)
{
    CTVRChannelList empty;
    EXPECT_EQ(empty.GetXStart(), 0.0);
    EXPECT_EQ(empty.GetXUnit(), CTVRString("s"));
    EXPECT_EQ(empty.GetSmallestXDelta(), 0.0);
    EXPECT_EQ(empty.GetEarliestStartTime(), CTVRTime());

    CTVRChannelList list;
    Fill(*AddNamed(list, "late"), {1, 2, 3}, 5.0);  // x 5..7
    CTVRChannel* xy = AddNamed(list, "xy");
    xy->AppendXY(-1.0, 0.0);
    xy->AppendXY(2.0, 0.0);
    xy->m_xUnit = CTVRString("m");
    AddNamed(list, "none");  // no samples: x0 0 takes part too
    // Over every channel, not only the first.
    EXPECT_DOUBLE_EQ(list.GetXStart(), -1.0);
    EXPECT_DOUBLE_EQ(list.GetXEnd(), 7.0);
    EXPECT_EQ(list.GetXUnit(), CTVRString("m"));
    // The smallest delta 1 comes from late's step; none is skipped because it has no samples.
    EXPECT_DOUBLE_EQ(list.GetSmallestXDelta(), 1.0);
    EXPECT_DOUBLE_EQ(list.GetLargestXDelta(), 3.0);
    EXPECT_EQ(list.GetMaxCount(), 3u);
    EXPECT_GT(list.GetMemorySize(), 3 * sizeof(CTVRChannel));
}

TEST(ChannelList, StartTimesAndNextSample)
{
    // Day count 45000 is the base; the offsets added to it below read back as seconds.
    const CTVRTime t0(45000.0);
    CTVRChannelList list;
    CTVRChannel* a = AddNamed(list, "a");
    Fill(*a, {1, 2, 3});
    a->m_startTime = t0 + 1.0;
    CTVRChannel* b = AddNamed(list, "b");
    Fill(*b, {1, 2}, 0.5);
    b->m_startTime = t0;
    // GetStartTime looks at first samples: b's at t0+0.5 precedes a's at t0+1. The latest end is
    // a's third sample, at t0+1+2 = t0+3.
    EXPECT_EQ(list.GetEarliestStartTime(), t0);
    EXPECT_NEAR((list.GetStartTime() - t0).GetTotalSeconds(), 0.5, 1e-9);
    EXPECT_NEAR((list.GetLatestEndTime() - t0).GetTotalSeconds(), 3.0, 1e-9);
    // After t0+1.2, a's next sample is at t0+2 and b's at t0+1.5, so 1.5 wins; skipping channel 1
    // (b) leaves 2.0.
    EXPECT_NEAR((list.GetNextSampleTime(t0 + 1.2) - t0).GetTotalSeconds(), 1.5, 1e-9);
    std::vector<bool> skip = {false, true};
    EXPECT_NEAR((list.GetNextSampleTimeMasked(t0 + 1.2, skip) - t0).GetTotalSeconds(), 2.0, 1e-9);
    // No channel has a sample after t0+100, so the start value of the search comes back.
    EXPECT_EQ(list.GetNextSampleTime(t0 + 100.0).days, 2958464.0);

    list.SetAllStartTimes(t0);
    // SetAllStartTimes runs first, so the shift puts every channel at t0 plus 2 s.
    list.ShiftAllStartTimes(2.0);
    EXPECT_NEAR((a->m_startTime - t0).GetTotalSeconds(), 2.0, 1e-9);
}

TEST(ChannelList, MergeFromAndCropToLatestStart)
{
    const CTVRTime t0(45000.0);
    CTVRChannelList list;
    CTVRChannel* a = AddNamed(list, "a");
    Fill(*a, {1, 2});
    a->m_startTime = t0;
    CTVRChannelList other;
    CTVRChannel* more = AddNamed(other, "a");
    Fill(*more, {3});
    more->m_startTime = t0 + 2.0;
    Fill(*AddNamed(other, "new"), {9});
    // a matches more by name and by their equal default groups and takes its sample; new has no
    // match and is appended as an owned copy.
    list.MergeFrom(other);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(a->GetCount(), 3u);
    EXPECT_EQ(list.GetAt(1)->m_name, CTVRString("new"));
    EXPECT_TRUE(list.IsOwned(1));

    // Both channels keep their last sample: the window runs to each channel's end.
    list.GetAt(1)->m_startTime = t0 + 1.0;
    // The latest start is t0+1, from new; a, holding t0, t0+1 and t0+2 after the merge, keeps the
    // two samples from x 1 on, the first being 2.
    list.CropAllToLatestStart();
    EXPECT_EQ(a->GetCount(), 2u);
    EXPECT_EQ(a->GetValueAt(0), 2.0);
    EXPECT_EQ(list.GetAt(1)->GetCount(), 1u);
}

TEST(ChannelList, CompareAndSameXAxis)
{
    CTVRChannelList a;
    Fill(*AddNamed(a, "x"), {1, 2});
    CTVRChannelList b;
    b.CopyFrom(a);
    EXPECT_TRUE(a.HaveSameXAxis());
    double maxY = 0;
    double maxX = 0;
    double maxTime = 0;
    // b is a copy with the same default list name, so the lists compare equal; renaming b alone
    // then makes them unequal, although the channels are unchanged.
    EXPECT_TRUE(a.CompareWith(b, maxY, maxX, maxTime, false));
    b.SetName(CTVRString("other"));
    EXPECT_FALSE(a.CompareWith(b, maxY, maxX, maxTime, false));
}

}  // namespace
