// The data version of a channel: the curve drawing keeps a min/max summary of the samples and rebuilds it
// only when GetDataVersion changes (a count that merely grew extends it). Every public member that may
// change samples is run here, and one that changes them without a new version fails. The list of members
// is read from the class declaration, so a member added without a row here fails too.
#include "model/channel.h"
#include "model/channel_summary.h"

#include "foundation/byte_buffer.h"
#include "foundation/file.h"
#include "model/filter_design.h"
#include "platform/sample_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What a summary of the samples depends on.
struct Samples {
    std::int32_t xType = 0;
    std::uint32_t count = 0;
    std::uint32_t columns = 0;
    std::vector<double> y;
    std::vector<std::uint8_t> flags;
    std::vector<double> x;
};

// Builds the snapshot one index at a time up to GetCount; y, flags and (when present) x each end
// up with exactly count entries, which OnlyAppended relies on when it indexes them.
Samples Take(const CTVRChannel& c)
{
    Samples s;
    s.xType = c.GetXType();
    s.count = c.GetCount();
    s.columns = c.GetMatrixColumns();
    for (std::uint32_t i = 0; i < c.GetCount(); ++i) {
        // Read without decoding: a coded channel stays coded.
        s.y.push_back(c.StoredValueAt(i));
        s.flags.push_back(c.IsInvalidAt(i) ? 1 : 0);
        // The x array is read only when the channel has one, so an XT channel without x values
        // gives an empty x vector rather than a vector of zeros.
        if (c.GetXData() != nullptr) s.x.push_back(c.GetXData()[i]);
    }
    return s;
}

// Compares the bit patterns rather than using ==, so an unchanged NaN sample counts as equal to
// itself, while a sample that turns from 0.0 into -0.0 counts as changed.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// True when `after` is `before` with samples appended at the end (or unchanged): the only change a
// summary may follow without a new version.
bool OnlyAppended(const Samples& before, const Samples& after)
{
    // A change of x type or matrix columns, or a count that shrank, is never a plain append,
    // whatever the samples hold.
    if (after.xType != before.xType || after.columns != before.columns || after.count < before.count)
        return false;
    // Only the first before.count samples are compared; after.count >= before.count was checked
    // above, so after.y and after.flags have these indices.
    for (std::uint32_t i = 0; i < before.count; ++i) {
        if (!SameBits(after.y[i], before.y[i]) || after.flags[i] != before.flags[i]) return false;
        // x is compared only where the earlier snapshot had x values: losing the x array counts as
        // a change, but gaining one where there was none does not.
        if (before.x.size() > i && (after.x.size() <= i || !SameBits(after.x[i], before.x[i]))) return false;
    }
    return true;
}

// Selects the fixture Fill builds: XT with an x step, XY with explicit x values, or a 3 by 3
// matrix.
enum class Kind { XT, XY, Z };

// Clear comes first, so Fill gives the same starting channel whether c is new or was used before.
void Fill(CTVRChannel& c, Kind kind)
{
    c.Clear();
    c.m_startTime = CTVRTime(45000.0);
    const double values[] = {3, -1, 4, -1.5, 5, 5, 2, 6};
    if (kind == Kind::XY) {
        const double xs[] = {0, 0.5, 0.7, 1.6, 2, 2.1, 3.5, 4};
        for (int i = 0; i < 8; ++i) c.AppendXY(xs[i], values[i]);
        return;
    }
    if (kind == Kind::Z) {
        c.InitMatrixFilled(0.0, 3, 3, 0.5, 1.0);
        // Runs i from 0 to 8 over the 3 by 3 cells with value i * 1.5 - 2.0, so the cells hold
        // -2.0, -0.5, 1.0 up to 10.0; i = 4 goes to (1, 1) with 4.0.
        for (std::uint32_t i = 0; i < 9; ++i) c.SetMatrixValue(i % 3, i / 3, i * 1.5 - 2.0);
        return;
    }
    c.m_dx = 0.5;
    // The bool argument is true for the third value (4) only, so the XT fixture has one sample
    // that differs from the rest in that flag.
    for (int i = 0; i < 8; ++i) c.AppendValue(values[i], i == 2, 1);
}

// One case of the test; name must be the member's name as DeclaredMutators reads it, and several
// rows may share a name to cover overloads or different inputs.
struct Row {
    const char* name;
    Kind kind;
    std::function<void(CTVRChannel&)> act;
    // Optional step run after Fill and the value text but before the snapshot, for a row that
    // needs a different starting channel; empty by default and skipped then.
    std::function<void(CTVRChannel&)> prepare = {};
};

// The public members of CTVRChannel that are not const, by name, from its declaration.
std::set<std::string> DeclaredMutators()
{
    // The header path comes from the TVR_CHANNEL_HEADER macro; the whole file is read into one
    // string.
    std::ifstream in(TVR_CHANNEL_HEADER);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Only the text from the class head to the first "private:" after it is scanned, so public
    // members declared after a private section would not be listed.
    const std::size_t begin = s.find("class CTVRChannel {");
    const std::size_t end = s.find("private:", begin);
    EXPECT_NE(begin, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    // 19 is the length of "class CTVRChannel {", so the scanned text starts just after the opening
    // brace of the class.
    s = s.substr(begin + 19, end - begin - 19);
    // Comments out, inline bodies folded to a ';'.
    std::string flat;
    int depth = 0;
    // Drops // comments up to the line end, turns newlines into spaces and drops everything inside
    // braces. For example "void F() { x; }" becomes "void F() ;" and "int a{0};" becomes "int
    // a;;", whose empty piece has no '(' and is skipped below.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "//") == 0) {
            // i stops on the newline itself, and the loop's ++i steps over it; the space added
            // below keeps the words on either side of the comment apart.
            i = s.find('\n', i);
            if (i == std::string::npos) break;
            flat += ' ';
            continue;
        }
        const char ch = s[i];
        if (ch == '{') {
            // Only an outermost '{' emits the ';', so nested braces inside an inline body add
            // nothing and the body folds to one declaration end.
            if (depth++ == 0) flat += ';';
        } else if (ch == '}') {
            --depth;
        } else if (depth == 0) {
            flat += ch == '\n' ? ' ' : ch;
        }
    }
    std::set<std::string> names;
    std::stringstream declarations(flat);
    std::string d;
    // Each ';'-separated piece is one declaration; pieces without '(' are fields, and static
    // members are skipped because they are not called on a channel.
    while (std::getline(declarations, d, ';')) {
        const std::size_t open = d.find('(');
        if (open == std::string::npos || d.find("static ") != std::string::npos) continue;
        // Walks from the first '(' to its matching ')', counting nesting, so a default argument
        // such as f(g()) does not end the parameter list early.
        std::size_t close = open;
        for (int level = 0; close < d.size(); ++close) {
            level += d[close] == '(' ? 1 : d[close] == ')' ? -1 : 0;
            if (level == 0) break;
        }
        // "const" or "delete" after the parameter list marks a const member or a deleted one, and
        // neither can change the samples.
        const std::string tail = d.substr(close + 1);
        if (tail.find("const") != std::string::npos || tail.find("delete") != std::string::npos) continue;
        // The name is found backwards from the '(': spaces are skipped first, then identifier
        // characters, '~' and '=' are taken. For example "CTVRChannel& operator=(" gives
        // "operator=", and "operator =(" gives "=", which is why both are dropped below.
        std::size_t nameEnd = open;
        while (nameEnd > 0 && d[nameEnd - 1] == ' ') --nameEnd;
        std::size_t nameBegin = nameEnd;
        while (nameBegin > 0 &&
               (std::isalnum(static_cast<unsigned char>(d[nameBegin - 1])) || d[nameBegin - 1] == '_' ||
                d[nameBegin - 1] == '~' || d[nameBegin - 1] == '='))
            --nameBegin;
        // A name with any other operator sign, such as "operator+", stops at once and is empty,
        // which the next check also drops.
        const std::string name = d.substr(nameBegin, nameEnd - nameBegin);
        // rfind with position 0 is a prefix test: it drops every name beginning with "operator",
        // and it also drops constructors and the destructor.
        if (name == "CTVRChannel" || name == "~CTVRChannel" || name.rfind("operator", 0) == 0 ||
            name.empty() || name == "=")
            continue;
        // A set, so overloads such as the two AppendYValues collapse into one name.
        names.insert(name);
    }
    return names;
}

// The static channel is cleared and refilled on every call, so whatever an earlier row did to it
// does not carry over. It holds 8 samples at x step 0.5 with a value text at index 1.
CTVRChannel& Source()
{
    // Rows that pass Source() twice in one call get the same object both times, rebuilt before the
    // call.
    static CTVRChannel src;
    src.Clear();
    src.m_dx = 0.5;
    src.m_startTime = CTVRTime(45000.0);
    const double values[] = {2, 7, 1, 8, 2, 8, 1, 8};
    for (const double v : values) src.AppendValue(v, false, 1);
    src.SetValueText(1, "eins");
    return src;
}

// A second channel on another x axis (forces the common grid).
CTVRChannel& Other()
{
    // 12 samples alternating 0 and 1 at step 0.25 from x = 0.1, so its x values run from 0.1 to
    // 2.85 and none matches the 0.5 grid of the fixture.
    static CTVRChannel other;
    other.Clear();
    other.m_dx = 0.25;
    other.m_x0 = 0.1;
    other.m_startTime = CTVRTime(45000.0);
    for (int i = 0; i < 12; ++i) other.AppendValue(i % 2, false, 1);
    return other;
}

CTVRChannel& XYSource()
{
    // The same XY points as Fill(Kind::XY), rebuilt on every call.
    static CTVRChannel xy;
    Fill(xy, Kind::XY);
    return xy;
}

CTVRFilterDesign& Design(bool sections)
{
    // Design is run anew on every call with the requested sections flag, so the direct-form rows
    // and the section rows each get the form they ask for.
    static CTVRFilterDesign design;
    EXPECT_TRUE(design.Design(CTVRFilterParams::kHighPass, 0.3, 0.0, 0.5, CTVRFilterParams::kButterworth, 3,
                              -3.0, sections));
    return design;
}

// A memory stream over bytes for the block decoders.
CTVRFile& Stream(std::size_t n)
{
    // One static memory file is reused; each call replaces its buffer with n new bytes and opens
    // it for reading.
    static CTVRFile file(CTVRFile::kModeMemory);
    CTVRByteBuffer buffer;
    std::vector<std::uint8_t> bytes(n);
    // The bytes follow i * 37 + 5, kept to the low 8 bits: 5, 42, 79, 116, 153, 190, 227, 8 for n
    // = 8.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
    buffer.Append(bytes.data(), static_cast<std::uint32_t>(n));
    // The file is reset, given the new buffer and opened for reading in that order on every call,
    // so each row starts on a stream of exactly n bytes.
    file.Reset(CTVRFile::kModeMemory);
    file.SetBuffer(buffer);
    file.OpenMemoryRead();
    return file;
}

// 16 bytes: read as 2 values of 8 bytes by the double row and as 4 values of 4 bytes by the float
// row.
const std::uint8_t kRaw[16] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40};

// The fixture start time 45000.0 plus 0.6 and 2.6 divided by 86400, the same 0.6 and 2.6 offsets
// the x-range rows use.
const CTVRTime kT1(45000.0 + 0.6 / 86400.0);
const CTVRTime kT2(45000.0 + 2.6 / 86400.0);

std::vector<Row> Rows()
{
    using C = CTVRChannel;
    // Shorthand for the filter type passed by the filter rows below.
    constexpr auto bw = CTVRFilterParams::kButterworth;
    return {
        {"Abs", Kind::XT, [](C& c) { c.Abs(); }},
        {"Add", Kind::XT, [](C& c) { c.Add(Source()); }},
        {"Add", Kind::XT, [](C& c) { c.Add(Other()); }},
        {"AddToValues", Kind::XT, [](C& c) { c.AddToValues(1.0); }},
        {"AddValueText", Kind::XT, [](C& c) { c.AddValueText("a", true); }},
        {"AdoptCodes", Kind::XT,
         [](C& c) {
             // 3 * 2 bytes hold three 16-bit codes. If AdoptCodes returns false the buffer was not
             // taken and is freed here; otherwise the channel is left to hold it.
             auto* codes = static_cast<std::uint16_t*>(tvr::platform::AllocateSamples(3 * 2));
             codes[0] = 4;
             codes[1] = 5;
             codes[2] = 6;
             if (!c.AdoptCodes(codes, 3, 0.5, 1.0)) tvr::platform::FreeSamples(codes);
         },
         [](C& c) { c.FreeData(true, false); }},
        {"AdoptYArray", Kind::XT,
         [](C& c) {
             // Same pattern as above for three doubles: the buffer is freed here only when
             // AdoptYArray refuses it.
             auto* y = static_cast<double*>(tvr::platform::AllocateSamples(3 * sizeof(double)));
             y[0] = 4.0;
             y[1] = 5.0;
             y[2] = 6.0;
             if (!c.AdoptYArray(y, 3)) tvr::platform::FreeSamples(y);
         },
         [](C& c) { c.FreeData(true, false); }},
        {"AddView", Kind::XT, [](C& c) { c.AddView(&c); }},
        {"And", Kind::XT, [](C& c) { c.And(1.0); }},
        {"And", Kind::XT, [](C& c) { c.And(Other()); }},
        {"AppendAtTime", Kind::XT, [](C& c) { c.AppendAtTime(CTVRTime(45000.0 + 9.0 / 86400.0), 1.0); }},
        {"AppendChannel", Kind::XT, [](C& c) { c.AppendChannel(Source()); }},
        // To a channel without samples, and to one of codes.
        {"AppendCodes", Kind::XT, [](C& c) { c.AppendCodes(Stream(8), 4, 0.5, 1.0); },
         [](C& c) { c.FreeData(true, false); }},
        {"AppendCodes", Kind::XT, [](C& c) { c.AppendCodes(Stream(8), 4, 0.25, 1.0); },
         [](C& c) {
             // The channel starts as a code channel of 3 codes from 6 bytes at 0.5, so the row
             // appends codes at 0.25 to a channel that already holds codes.
             c.FreeData(true, false);
             c.AppendCodes(Stream(6), 3, 0.5, 1.0);
         }},
        {"AppendDoubles", Kind::XT,
         [](C& c) {
             const double y[] = {1, 2};
             // Two doubles appended after the 8 fixture samples; the test passes with either an
             // unchanged version or a pure append.
             c.AppendDoubles(y, 2);
         }},
        {"AppendFloats", Kind::XT,
         [](C& c) {
             const float y[] = {1, 2};
             // The float overload of the same append, with the same two values.
             c.AppendFloats(y, 2);
         }},
        {"AppendLittleEndianDoubles", Kind::XT, [](C& c) { c.AppendLittleEndianDoubles(kRaw, 2, 2.0, 1.0); }},
        {"AppendLittleEndianFloats", Kind::XT, [](C& c) { c.AppendLittleEndianFloats(kRaw, 4, 2.0, 1.0); }},
        {"AppendMatrixRow", Kind::Z,
         [](C& c) {
             // A channel of 3 values 0, 1, 2, one per column of the 3 by 3 fixture.
             C row;
             for (int i = 0; i < 3; ++i) row.AppendValue(i, false, 1);
             c.AppendMatrixRow(row);
         }},
        {"AppendRepeated", Kind::XT, [](C& c) { c.AppendRepeated(1.0, true, 3); }},
        {"AppendValue", Kind::XT, [](C& c) { c.AppendValue(1.0, true, 1); }},
        {"AppendValueText", Kind::XT, [](C& c) { c.AppendValueText("zu"); }},
        {"AppendValuesFrom", Kind::XT, [](C& c) { c.AppendValuesFrom(Source()); }},
        {"AppendXY", Kind::XY, [](C& c) { c.AppendXY(5.0, 1.0); }},
        {"AppendXY", Kind::XT, [](C& c) { c.AppendXY(17.0, 1.0); }},
        {"AppendXYDoubles", Kind::XY,
         [](C& c) {
             const double x[] = {5, 6};
             const double y[] = {1, 2};
             // Two new points with x values 5 and 6, both past the fixture's last x of 4.
             c.AppendXYDoubles(x, y, 2);
         }},
        {"AppendXYFloats", Kind::XY,
         [](C& c) {
             const float x[] = {5, 6};
             const float y[] = {1, 2};
             // Same two points given as floats.
             c.AppendXYFloats(x, y, 2);
         }},
        {"AppendXYFrom", Kind::XY, [](C& c) { c.AppendXYFrom(XYSource()); }},
        {"AppendXYText", Kind::XY, [](C& c) { c.AppendXYText(5.0, "auf"); }},
        {"AppendYValues", Kind::XT,
         [](C& c) {
             const double y[] = {1, 2};
             // Double overload of AppendYValues; the float overload follows, and both are counted
             // under one declared name.
             c.AppendYValues(y, 2);
         }},
        {"AppendYValues", Kind::XT,
         [](C& c) {
             const float y[] = {1, 2};
             // Float overload of AppendYValues.
             c.AppendYValues(y, 2);
         }},
        {"ApplyFilterDirect", Kind::XT, [](C& c) { c.ApplyFilterDirect(Design(false)); }},
        {"ApplyFilterSection", Kind::XT, [](C& c) { c.ApplyFilterSection(Design(true), 0, 2); }},
        {"ApplyFilterSections", Kind::XT, [](C& c) { c.ApplyFilterSections(Design(true)); }},
        {"AverageDown", Kind::XT, [](C& c) { c.AverageDown(2); }},
        {"AverageDownBinary", Kind::XT, [](C& c) { c.AverageDownBinary(2); }},
        {"BandPass", Kind::XT, [](C& c) { c.BandPass(0.2, 0.4, bw, 2, -3.0, true); }},
        {"BandStop", Kind::XT, [](C& c) { c.BandStop(0.2, 0.4, bw, 2, -3.0, true); }},
        {"BeginAppend", Kind::XT, [](C& c) { c.BeginAppend(3)[0] = 9.0; }},
        {"Clear", Kind::XT, [](C& c) { c.Clear(); }},
        {"CombineAsXY", Kind::XT, [](C& c) { c.CombineAsXY(Source(), c); }},
        {"CommitAppend", Kind::XT,
         [](C& c) {
             // The two values are written into the room BeginAppend returns and then committed,
             // unlike the BeginAppend row, which writes without committing.
             double* y = c.BeginAppend(2);
             y[0] = 1.0;
             y[1] = 2.0;
             c.CommitAppend(2);
         }},
        {"ConvertColourMatrixToGrey", Kind::Z, [](C& c) { c.ConvertColourMatrixToGrey(); },
         [](C& c) { c.m_colourMatrix = 1; }},
        {"ConvertToText", Kind::XT, [](C& c) { c.ConvertToText(); }},
        {"ConvertToXTIfRegular", Kind::XY, [](C& c) { c.ConvertToXTIfRegular(true, false); }},
        {"ConvertToXY", Kind::XT, [](C& c) { c.ConvertToXY(0.0); }},
        {"Convolve", Kind::XT, [](C& c) { c.Convolve(Source()); }},
        {"CopyCroppedToXRange", Kind::XT, [](C& c) { c.CopyCroppedToXRange(Source(), 0.6, 2.6, true); }},
        {"CopyFrom", Kind::XT, [](C& c) { c.CopyFrom(Source()); }},
        {"CopyHeader", Kind::XT, [](C& c) { c.CopyHeader(Source()); }},
        {"CopyIndexRange", Kind::XT, [](C& c) { c.CopyIndexRange(Source(), 1, 5, true); }},
        {"CopyTextsFrom", Kind::XT, [](C& c) { c.CopyTextsFrom(Source()); }},
        {"CopyTimeRange", Kind::XT, [](C& c) { c.CopyTimeRange(Source(), kT1, kT2, true); }},
        {"CopyValueTextsFrom", Kind::XT, [](C& c) { c.CopyValueTextsFrom(Source()); }},
        {"CopyXRange", Kind::XT, [](C& c) { c.CopyXRange(Source(), 0.6, 2.6, true); }},
        {"Correlate", Kind::XT, [](C& c) { c.Correlate(Other()); },
         [](C& c) { c.AppendRepeated(1.0, false, 8); }},
        {"Cos", Kind::XT, [](C& c) { c.Cos(); }},
        {"CropToIndexRange", Kind::XT, [](C& c) { c.CropToIndexRange(1, 5, true); }},
        {"CropToTimeRange", Kind::XT, [](C& c) { c.CropToTimeRange(kT1, kT2, true); }},
        {"CropToXRange", Kind::XT, [](C& c) { c.CropToXRange(0.6, 2.6, true); }},
        {"CumulativeSum", Kind::XT, [](C& c) { c.CumulativeSum(1.0, 0.0); }},
        {"Decimate", Kind::XT, [](C& c) { c.Decimate(2); }},
        {"DecodePackedBlock", Kind::XT,
         [](C& c) {
             // bitWidth is taken by non-const reference, so a named variable is needed. 6 codes of
             // 4 bits need (6 * 4 + 7) / 8 = 3 of the 8 bytes; with the differential flag set,
             // DecodePackedBlock appends the start 2.0 plus 6 values, 7 samples in all.
             std::int32_t bits = 4;
             c.DecodePackedBlock(Stream(8), 6, bits, 1.0, 0.0, true, 2.0);
         }},
        {"Difference", Kind::XT, [](C& c) { c.Difference(); }},
        {"Divide", Kind::XT, [](C& c) { c.Divide(Source()); }},
        {"DivideValues", Kind::XT, [](C& c) { c.DivideValues(2.0); }},
        {"EnsureCapacity", Kind::XT, [](C& c) { c.EnsureCapacity(5000); }},
        {"FillBetweenTimes", Kind::XT, [](C& c) { c.FillBetweenTimes(kT1, kT2, 7.0); }},
        {"FillBetweenX", Kind::XT, [](C& c) { c.FillBetweenX(0.6, 2.6, 7.0); }},
        {"FillRange", Kind::XT, [](C& c) { c.FillRange(1, 3, 7.0); }},
        {"FindPeaks", Kind::XT, [](C& c) { c.FindPeaks(Source(), 3.0, false); }},
        {"FindValleys", Kind::XT, [](C& c) { c.FindValleys(Source(), 5.0, false); }},
        {"FreeData", Kind::XT, [](C& c) { c.FreeData(true, false); }},
        {"GetInvalidDataForWrite", Kind::XT, [](C& c) { c.GetInvalidDataForWrite()[0] = 1; }},
        {"GetXDataForWrite", Kind::XY, [](C& c) { c.GetXDataForWrite()[0] = -1.0; }},
        {"GetYDataForWrite", Kind::XT, [](C& c) { c.GetYDataForWrite()[0] = 42.0; }},
        {"Grow", Kind::XT, [](C& c) { c.Grow(); }},
        {"HighPass", Kind::XT, [](C& c) { c.HighPass(0.3, bw, 2, -3.0, true); }},
        {"InitConstant", Kind::XT, [](C& c) { c.InitConstant(1.0, 4, 1.0); }},
        // InitFields forgets the arrays: the caller frees them first.
        {"InitFields", Kind::XT, [](C& c) { c.InitFields(); }, [](C& c) { c.FreeData(true, true); }},
        {"InitMatrix", Kind::Z, [](C& c) { c.InitMatrix(2, 2); }},
        {"InitMatrixFilled", Kind::Z, [](C& c) { c.InitMatrixFilled(1.0, 3, 3, 0.5, 1.0); }},
        {"InitRamp", Kind::XT, [](C& c) { c.InitRamp(4, 1.0); }},
        {"InsertValue", Kind::XT, [](C& c) { c.InsertValue(2, 7.0); }},
        {"Integrate", Kind::XT, [](C& c) { c.Integrate(0.0); }},
        {"InterpolatePlateaus", Kind::XT, [](C& c) { c.InterpolatePlateaus(); }},
        {"InvalidateValidCache", Kind::XT, [](C& c) { c.InvalidateValidCache(); }},
        {"InverseSpectrum", Kind::XT, [](C& c) { c.InverseSpectrum(Source(), Other()); }},
        {"Ln", Kind::XT, [](C& c) { c.Ln(); }},
        {"Lock", Kind::XT,
         [](C& c) {
             // Lock is undone at once so the channel is not left locked when the row ends.
             c.Lock();
             c.Unlock();
         }},
        {"Log10", Kind::XT, [](C& c) { c.Log10(); }},
        {"LowPass", Kind::XT, [](C& c) { c.LowPass(0.3, bw, 2, -3.0, true); }},
        {"MakeCommonGrid", Kind::XT, [](C& c) { c.MakeCommonGrid(Other(), CTVRChannel::kOpAdd); }},
        {"MapRange", Kind::XT, [](C& c) { c.MapRange(0.0, 1.0, 10.0, 20.0, "u"); }},
        {"MarkDataChanged", Kind::XT, [](C& c) { c.MarkDataChanged(); }},
        {"MaxDown", Kind::XT, [](C& c) { c.MaxDown(2); }},
        {"Median3", Kind::XT, [](C& c) { c.Median3(); }},
        {"MergeChannel", Kind::XT, [](C& c) { c.MergeChannel(Other(), false); }},
        {"MergeSortedValues", Kind::XT, [](C& c) { c.MergeSortedValues(Source(), 0.01); }},
        {"MinDown", Kind::XT, [](C& c) { c.MinDown(2); }},
        {"MovingMax", Kind::XT, [](C& c) { c.MovingMax(3, 1); }},
        {"MovingMean", Kind::XT, [](C& c) { c.MovingMean(3, 1); }},
        {"MovingMin", Kind::XT, [](C& c) { c.MovingMin(3, 1); }},
        {"MovingRms", Kind::XT, [](C& c) { c.MovingRms(3, 1); }},
        {"Multiply", Kind::XT, [](C& c) { c.Multiply(Source()); }},
        {"MultiplyValues", Kind::XT, [](C& c) { c.MultiplyValues(2.0); }},
        {"Negate", Kind::XT, [](C& c) { c.Negate(); }},
        {"Not", Kind::XT, [](C& c) { c.Not(); }},
        {"Or", Kind::XT, [](C& c) { c.Or(1.0); }},
        {"Or", Kind::XT, [](C& c) { c.Or(Other()); }},
        {"Pow", Kind::XT, [](C& c) { c.Pow(2.0); }},
        {"QuantizeBits", Kind::XT, [](C& c) { c.QuantizeBits(2); }},
        {"QuantizeStep", Kind::XT, [](C& c) { c.QuantizeStep(4.0); }},
        {"ReadByteBlock", Kind::XT,
         [](C& c) {
             // 4 bytes give 4 samples; with factor 1 and offset 0 the raw values are kept as they
             // are.
             std::int32_t bits = 8;
             c.ReadByteBlock(Stream(4), 4, bits, 1.0, 0.0);
         }},
        {"ReadDoubleBlock", Kind::XT,
         [](C& c) {
             std::int32_t bits = 64;
             // 16 bytes of 8 each give 2 samples, read straight into the channel's array.
             c.ReadDoubleBlock(Stream(16), 2, bits, 1.0, 0.0);
         }},
        {"ReadFloatBlock", Kind::XT,
         [](C& c) {
             std::int32_t bits = 32;
             // 8 bytes of 4 each give 2 samples, converted through the chunk buffer.
             c.ReadFloatBlock(Stream(8), 2, bits, 1.0, 0.0);
         }},
        {"ReadULongBlock", Kind::XT,
         [](C& c) {
             std::int32_t bits = 32;
             // 8 bytes of 4 each give 2 samples.
             c.ReadULongBlock(Stream(8), 2, bits, 1.0, 0.0);
         }},
        {"ReadUShortBlock", Kind::XT,
         [](C& c) {
             std::int32_t bits = 16;
             // 8 bytes of 2 each give 4 samples.
             c.ReadUShortBlock(Stream(8), 4, bits, 1.0, 0.0);
         }},
        {"RebaseX", Kind::XY, [](C& c) { c.RebaseX(1.0, false); }},
        {"RecheckAscending", Kind::XY, [](C& c) { c.RecheckAscending(); }},
        {"RecheckInvalid", Kind::XT, [](C& c) { c.RecheckInvalid(); }},
        {"RemoveCounterResets", Kind::XT, [](C& c) { c.RemoveCounterResets(); }},
        {"RemoveMatrixRow", Kind::Z, [](C& c) { c.RemoveMatrixRow(0); }},
        {"RemoveMovingMean", Kind::XT, [](C& c) { c.RemoveMovingMean(1.5); }},
        {"RemoveRange", Kind::XT, [](C& c) { c.RemoveRange(1, 2); }},
        {"RemoveSpikes", Kind::XT, [](C& c) { c.RemoveSpikes(); },
         [](C& c) {
             // 300 more samples cycling 0, 0.1, 0.2 with a single 1e6 at i = 150, so RemoveSpikes
             // has one clear outlier with enough neighbours around it.
             for (int i = 0; i < 300; ++i) c.AppendValue(i == 150 ? 1e6 : (i % 3) * 0.1, false, 1);
         }},
        {"RemoveView", Kind::XT, [](C& c) { c.RemoveView(&c); }},
        {"RepeatBlocks", Kind::XT, [](C& c) { c.RepeatBlocks(2); },
         [](C& c) {
             // 120 more samples cycling 0 to 6, giving RepeatBlocks a longer channel than the 8
             // fixture samples.
             for (int i = 0; i < 120; ++i) c.AppendValue(i % 7, false, 1);
         }},
        {"Resample", Kind::XT, [](C& c) { c.Resample(0.25, false); }},
        {"ResampleSinc", Kind::XT, [](C& c) { c.ResampleSinc(0.25); }},
        {"ResampleSpline", Kind::XT, [](C& c) { c.ResampleSpline(0.25); }},
        {"ResampleToPowerOfTwo", Kind::XT, [](C& c) { c.ResampleToPowerOfTwo(false); },
         [](C& c) { c.AppendValue(1.0, false, 1); }},
        {"Reverse", Kind::XT, [](C& c) { c.Reverse(); }},
        {"SetAbs", Kind::XT, [](C& c) { c.SetAbs(Other()); }},
        {"SetAllValues", Kind::XT, [](C& c) { c.SetAllValues(7.0); }},
        {"SetAllX", Kind::XY, [](C& c) { c.SetAllX(1.0); }},
        {"SetCapacity", Kind::XT, [](C& c) { c.SetCapacity(100); }},
        {"SetDerivative", Kind::XT, [](C& c) { c.SetDerivative(Source()); }},
        {"SetDifferencesOf", Kind::XT, [](C& c) { c.SetDifferencesOf(Source()); }},
        {"SetGrowthStep", Kind::XT, [](C& c) { c.SetGrowthStep(5); }},
        {"SetHistogram", Kind::XT, [](C& c) { c.SetHistogram(Source(), 1.0, 0.0); }},
        {"SetIntegral", Kind::XT, [](C& c) { c.SetIntegral(Source(), 0.0); }},
        {"SetInvalidAt", Kind::XT, [](C& c) { c.SetInvalidAt(0, true); }},
        {"SetLine", Kind::XT, [](C& c) { c.SetLine(1.0, 2.0, 4, 0.0, 3.0); }},
        {"SetLn", Kind::XT, [](C& c) { c.SetLn(Source()); }},
        {"SetLockWaitMs", Kind::XT, [](C& c) { c.SetLockWaitMs(10); }},
        {"SetLog10", Kind::XT, [](C& c) { c.SetLog10(Source()); }},
        {"SetMagnitude2", Kind::XT, [](C& c) { c.SetMagnitude2(Source(), Other()); }},
        {"SetMagnitude3", Kind::XT, [](C& c) { c.SetMagnitude3(Source(), Other(), Source()); }},
        {"SetMagnitude3OnGrid", Kind::XT, [](C& c) { c.SetMagnitude3OnGrid(Source(), Other(), Source()); }},
        {"SetMatrixRowCount", Kind::Z, [](C& c) { c.SetMatrixRowCount(2); }},
        {"SetMatrixValue", Kind::Z, [](C& c) { c.SetMatrixValue(1, 1, 99.0); }},
        {"SetPercentChange", Kind::XT, [](C& c) { c.SetPercentChange(Source()); }},
        {"SetPow", Kind::XT, [](C& c) { c.SetPow(Source(), 2.0); }},
        {"SetReadSummary", Kind::XT, [](C& c) { c.SetReadSummary(std::make_unique<CTVRChannelSummary>()); }},
        {"SetRunIndexFrom", Kind::XT, [](C& c) { c.SetRunIndexFrom(Source()); }},
        {"SetRunningSumOf", Kind::XT, [](C& c) { c.SetRunningSumOf(Source()); }},
        {"SetSawtoothWave", Kind::XT, [](C& c) { c.SetSawtoothWave(8, 0.1, 1.0, 1.0, 0.0); }},
        {"SetSineWave", Kind::XT, [](C& c) { c.SetSineWave(8, 0.1, 1.0, 1.0, 0.0); }},
        {"SetSqrt", Kind::XT, [](C& c) { c.SetSqrt(Source()); }},
        {"SetSquare", Kind::XT, [](C& c) { c.SetSquare(Source()); }},
        {"SetSquareWave", Kind::XT, [](C& c) { c.SetSquareWave(8, 0.1, 1.0, 1.0, 0.0); }},
        {"SetTriangleWave", Kind::XT, [](C& c) { c.SetTriangleWave(8, 0.1, 1.0, 1.0, 0.0); }},
        {"SetValueAt", Kind::XT, [](C& c) { c.SetValueAt(0, 9.0); }},
        {"SetValueText", Kind::XT, [](C& c) { c.SetValueText(3, "drei"); }},
        {"SetXAt", Kind::XY, [](C& c) { c.SetXAt(0, -1.0); }},
        {"SetXOffset", Kind::XY, [](C& c) { c.SetXOffset(1.0); }},
        {"SetXType", Kind::XT, [](C& c) { c.SetXType(CTVRChannel::kXY); },
         [](C& c) { c.FreeData(true, true); }},
        {"SetYFactor", Kind::XT, [](C& c) { c.SetYFactor(2.0); }},
        {"SetYOffset", Kind::XT, [](C& c) { c.SetYOffset(1.0); }},
        {"ShiftStartTime", Kind::XT, [](C& c) { c.ShiftStartTime(1.0); }},
        {"ShiftX", Kind::XY, [](C& c) { c.ShiftX(1.0); }},
        {"Sin", Kind::XT, [](C& c) { c.Sin(); }},
        {"SmoothTriangular", Kind::XT, [](C& c) { c.SmoothTriangular(3); }},
        {"SmoothTriangularWidth", Kind::XT, [](C& c) { c.SmoothTriangularWidth(1.5); }},
        {"SortByX", Kind::XY, [](C& c) { c.SortByX(false); }},
        {"SortByXRange", Kind::XY, [](C& c) { c.SortByXRange(0, 3, false); }},
        {"SortByY", Kind::XY, [](C& c) { c.SortByY(true); }},
        {"SortByYRange", Kind::XY, [](C& c) { c.SortByYRange(0, 3, true); }},
        {"Sqrt", Kind::XT, [](C& c) { c.Sqrt(); }},
        {"SquareValues", Kind::XT, [](C& c) { c.SquareValues(); }},
        {"StretchX", Kind::XT, [](C& c) { c.StretchX(2.0); }},
        {"Subtract", Kind::XT, [](C& c) { c.Subtract(Source()); }},
        {"SubtractFromValues", Kind::XT, [](C& c) { c.SubtractFromValues(1.0); }},
        {"TakeReadSummary", Kind::XT, [](C& c) { c.TakeReadSummary(); }},
        {"TryConvertToXT", Kind::XY, [](C& c) { c.TryConvertToXT(); },
         [](C& c) {
             // x values 0, 1, 2, 4, 5 leave a gap of 2 between 2 and 4, so the points are not
             // evenly spaced.
             c.Clear();
             for (const double x : {0.0, 1.0, 2.0, 4.0, 5.0}) c.AppendXY(x, x * 2.0);
         }},
        {"Unlock", Kind::XT, [](C& c) { c.Unlock(); }, [](C& c) { c.Lock(); }},
    };
}

TEST(ChannelDataVersion, EveryMemberThatChangesSamplesGivesANewVersion)
{
    // Names of all rows run, compared with the declared members at the end.
    std::set<std::string> covered;
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        covered.insert(row.name);
        // A new channel per row, so no row sees what an earlier one did.
        CTVRChannel c;
        Fill(c, row.kind);
        // Every row starts with a value text at index 1, before any prepare step.
        c.SetValueText(1, "auf");
        if (row.prepare) row.prepare(c);
        // The snapshot and version are taken after prepare, so only the row's act is judged.
        const Samples before = Take(c);
        const std::uint64_t version = c.GetDataVersion();
        row.act(c);
        // A new version allows any change; only when the version stays the same must the samples
        // be unchanged or merely appended to.
        if (c.GetDataVersion() == version) {
            EXPECT_TRUE(OnlyAppended(before, Take(c))) << "samples changed under the same data version";
        }
    }
    // Every public member that may change the channel has a row above (the first check only makes sure
    // that the declaration was found and read).
    const std::set<std::string> declared = DeclaredMutators();
    // More than 100 names shows that the declaration was found and parsed rather than yielding an
    // almost empty set.
    EXPECT_GT(declared.size(), 100u);
    // covered is a set, so count is 0 or 1; each declared name needs at least one row, while extra
    // rows with the same name are allowed.
    for (const std::string& name : declared) EXPECT_EQ(covered.count(name), 1u) << name << " has no row";
}

}  // namespace
