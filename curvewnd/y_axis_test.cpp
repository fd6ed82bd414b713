// Value axes of the panes: whole-pixel rows, transforms, labels, drawing and the zoom history.
#include "curvewnd/y_axis.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "foundation/numeric.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"
#include "platform/qt/text_observer.h"

#include "tests/text_recorder.h"
#include "tests/widget_application.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

// fontconfig keeps its configuration until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::string Text(const CTVRString& s) { return std::string(s.View()); }

class YAxisTest : public ::testing::Test {
protected:
    YAxisTest()
    {
        tvr::test::EnsureWidgetApplication();
        wnd = std::make_unique<CTVRCurveWnd>();
        pane = wnd->GetPane(0);
        axis = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
    }

    // Axis column 50..110 over rows 10 .. 10 + height.
    void Place(int height)
    {
        axis->SetRects(CTVRRect(50, 10, 110, 10 + height), CTVRRect(50, 10, 110, 10 + height));
    }

    std::vector<std::string> Labels(CTVRString* unit = nullptr) const
    {
        std::vector<CTVRString> labels;
        CTVRString unitLabel;
        axis->FormatTickLabels(false, labels, unitLabel);
        if (unit != nullptr) *unit = unitLabel;
        std::vector<std::string> out;
        for (const CTVRString& l : labels) out.push_back(Text(l));
        return out;
    }

    int LabelHeight(const CTVRString& text)
    {
        auto* dc = wnd->GetDrawContext().GetDC();
        HFONT previous = dc->SelectObject(wnd->GetAxesFont().GetFont());
        const int h = dc->GetTextExtent(text.View()).height();
        if (previous) dc->SelectObject(previous);
        return h;
    }

    std::unique_ptr<CTVRCurveWnd> wnd;
    CTVRCurvePane* pane = nullptr;
    CTVRYAxis* axis = nullptr;
};

TEST_F(YAxisTest, WholePixelRowsBothWays)
{
    Place(203);
    ASSERT_TRUE(axis->SetRange(0.0, 10.0, 1));
    const int bottom = 213;
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        axis->SetReversed(reversed);
        EXPECT_EQ(axis->ValueToPixel(0.0), reversed ? 11 : bottom - 2);
        EXPECT_EQ(axis->ValueToPixel(axis->GetMappedMax()), reversed ? bottom - 2 : 11);
        const int pps = axis->GetPixelsPerStep();
        ASSERT_GT(pps, 0);
        for (int i = 0; axis->GetFirstTick() + i * axis->TickWidth <= axis->GetMappedMax(); ++i) {
            const int row = axis->ValueToPixel(axis->GetFirstTick() + i * axis->TickWidth);
            EXPECT_EQ(row, reversed ? 11 + i * pps : bottom - 2 - i * pps) << i;
            EXPECT_NEAR(axis->PixelToValue(row), axis->GetFirstTick() + i * axis->TickWidth, 1e-12);
        }
    }
}

// The automatic step keeps more than 1.5 label heights per step at the axis' height, the next smaller
// candidate would not. A step is as many rows apart as the range holds steps of it (a nice step below
// range / d makes more than d of them).
void ExpectRoomForTheLabels(const CTVRYAxis& axis, int height, double range, int tallest)
{
    const auto rowsPerStep = [&](double step, int d) {
        return static_cast<int>((height - 3) / std::max<double>(d, std::ceil(range / step)));
    };
    int chosen = 0;
    // The divisor at which the kept step first came up (equal candidates are not measured again).
    for (int d = 1; d <= height && chosen == 0; ++d) {
        if (GetNiceStep(range / d) == axis.TickWidth) chosen = d;
    }
    ASSERT_GT(chosen, 0);
    EXPECT_GT(rowsPerStep(axis.TickWidth, chosen), static_cast<int>(tallest * 1.5));
    double next = axis.TickWidth;
    int d = chosen;
    while (next >= axis.TickWidth) next = GetNiceStep(range / ++d);
    EXPECT_LE(rowsPerStep(next, d), static_cast<int>(tallest * 1.5));
}

TEST_F(YAxisTest, AutomaticStepLeavesRoomForTheLabels)
{
    for (int height : {83, 203, 603}) {
        SCOPED_TRACE(height);
        Place(height);
        axis->SetRange(0.0, 37.0, 1);
        ExpectRoomForTheLabels(*axis, height, 37.0, LabelHeight("0"));
    }
}

TEST_F(YAxisTest, LabelsNeverStandOnEachOther)
{
    // Ranges whose nice steps fall below range / d, in panes from far too low for one step to roomy, with
    // flat and turned labels.
    auto* dc = wnd->GetDrawContext().GetDC();
    std::vector<QRect> boxes;
    tvr::platform::SetTextObserver(dc, [&](const tvr::platform::DrawnText& t) { boxes.push_back(t.box); });
    for (const std::int16_t rotation : {0, 90})
        for (const double range : {37.0, 7.0, 3.3, 5e5, 0.049})
            for (int height = 20; height <= 320; height += 13) {
                SCOPED_TRACE(testing::Message()
                             << "turn " << rotation << " range " << range << " height " << height);
                axis->SetRotation(rotation);
                axis->SetRange(-range / 7, range, 1);
                Place(height);
                boxes.clear();
                axis->Draw(wnd->GetDrawContext(), false);
                for (std::size_t i = 0; i < boxes.size(); ++i)
                    for (std::size_t j = i + 1; j < boxes.size(); ++j)
                        EXPECT_FALSE(boxes[i].intersects(boxes[j]));
            }
    tvr::platform::SetTextObserver(dc, nullptr);
}

TEST_F(YAxisTest, TurnedEndLabelsKeepClearOfNeighbouringPanesOnly)
{
    // The same axis drawn alone and between two other panes' axes: turned labels within two rows of an
    // edge move inside by no more than that, every other label stays where it was; flat labels never move.
    auto* dc = wnd->GetDrawContext().GetDC();
    std::vector<QRect> boxes;
    tvr::platform::SetTextObserver(dc, [&](const tvr::platform::DrawnText& t) { boxes.push_back(t.box); });
    const auto draw = [&](bool neighbours) {
        axis->m_bPaneAbove = neighbours;
        axis->m_bPaneBelow = neighbours;
        boxes.clear();
        axis->Draw(wnd->GetDrawContext(), false);
        return boxes;
    };
    int moved = 0;
    for (const std::int16_t rotation : {0, 90})
        for (const double range : {37.0, 7.0, 5e5, 0.049})
            for (int height = 60; height <= 320; height += 37) {
                SCOPED_TRACE(testing::Message()
                             << "turn " << rotation << " range " << range << " height " << height);
                axis->SetRotation(rotation);
                axis->SetRange(0.0, range, 1);
                Place(height);
                const int top = 10;
                const int bottom = 10 + height;
                const std::vector<QRect> alone = draw(false);
                const std::vector<QRect> between = draw(true);
                ASSERT_EQ(alone.size(), between.size());
                for (std::size_t i = 0; i < alone.size(); ++i) {
                    const QRect& a = alone[i];
                    const QRect& b = between[i];
                    EXPECT_EQ(a.size(), b.size());
                    EXPECT_EQ(a.left(), b.left());
                    const bool nearEdge = a.top() < top + 2 || a.bottom() + 1 > bottom - 2;
                    if (rotation == 0 || !nearEdge) {
                        EXPECT_EQ(a, b);
                        continue;
                    }
                    EXPECT_LE(std::abs(b.top() - a.top()), 2);
                    // Both end labels keep their two rows: across a border they stand more than a blank
                    // apart.
                    EXPECT_GE(b.top(), top + 2);
                    EXPECT_LE(b.bottom() + 1, bottom - 2);
                    if (b != a) ++moved;
                }
            }
    tvr::platform::SetTextObserver(dc, nullptr);
    axis->m_bPaneAbove = false;
    axis->m_bPaneBelow = false;
    EXPECT_GT(moved, 0);
}

TEST_F(YAxisTest, TurnedLabelsStandOnTheRowsTheLayoutGivesThem)
{
    // The layout centres each label on its tick row the way it centres a flat one (cy / 2 rows above it)
    // and moves end labels inside the axis, or inside the rows kept clear of a neighbouring pane. Texts
    // reading upwards are placed from their end, reading downwards from their start: with an odd length
    // both must still land on the layout's rows. Flat labels are the control.
    tvr::test::TextRecorder recorder(wnd->GetDrawContext().GetDC());
    std::vector<tvr::test::RecordedText>& drawn = recorder.texts;
    LOGFONT logFont;
    wnd->GetAxesFont().GetLogFont(logFont);
    const CTVRFont original = wnd->GetAxesFont();
    struct Case {
        std::int16_t rotation;
        std::int32_t fontHeight;
    } const cases[] = {
        {0, -8},   {0, -11},  {0, -14},   {0, -17},   {90, -8},   {90, -11}, {90, -14},
        {90, -19}, {270, -9}, {270, -11}, {270, -17}, {-90, -13}, {-90, -8},
    };
    std::map<int, int> oddLengths;  // texts of odd length seen, by turn
    for (const Case& c : cases) {
        logFont.lfHeight = c.fontHeight;
        wnd->SetAxesFont(CTVRFont(logFont), false);
        const CTVRFont measureFont = wnd->GetAxesFont();
        axis->SetRotation(c.rotation);
        axis->SetUnit("V");
        for (const bool neighbours : {false, true})
            for (const bool reversed : {false, true})
                for (const double range : {37.0, 7.0, 1234.0, 5e5, 0.049, 0.3})
                    for (int height = 47; height <= 300; height += 41) {
                        SCOPED_TRACE(testing::Message() << "turn " << c.rotation << " font " << c.fontHeight
                                                        << " range " << range << " height " << height
                                                        << (neighbours ? " between panes" : " alone")
                                                        << (reversed ? " reversed" : ""));
                        axis->SetReversed(reversed);
                        axis->m_bPaneAbove = neighbours;
                        axis->m_bPaneBelow = neighbours;
                        axis->SetRange(-range / 3, range, 1);
                        Place(height);
                        drawn.clear();
                        axis->Draw(wnd->GetDrawContext(), false);
                        std::vector<CTVRString> labels;
                        CTVRString unit;
                        axis->FormatTickLabels(false, labels, unit);
                        const bool turned = c.rotation != 0;
                        const int top = 10 + (turned && neighbours ? 2 : 0);
                        const int bottom = 10 + height - (turned && neighbours ? 2 : 0);
                        for (const tvr::test::RecordedText& d : drawn) {
                            SCOPED_TRACE(d.text);
                            // The length of the text along the rows: its advance when turned, else its
                            // height.
                            const QSize e = tvr::test::TextExtentIn(wnd->GetDrawContext().GetDC(),
                                                                    measureFont.GetFont(), d.text);
                            const int length = turned ? e.width() : e.height();
                            EXPECT_EQ(d.box.height(), length);
                            oddLengths[c.rotation] += length % 2;
                            // The row the text labels: its tick's, or the top-most tick's for the unit (the
                            // first when reversed).
                            int row = 0;
                            const auto at = std::find_if(
                                labels.begin(), labels.end(),
                                [&](const CTVRString& l) { return std::string(l.View()) == d.text; });
                            if (at != labels.end()) {
                                row = axis->ValueToPixel(axis->GetFirstTick() +
                                                         static_cast<int>(at - labels.begin()) *
                                                             axis->TickWidth);
                            } else {
                                ASSERT_EQ(d.text, std::string(unit.View()));
                                const int topmost = reversed ? 0 : static_cast<int>(labels.size()) - 1;
                                row = axis->ValueToPixel(axis->GetFirstTick() + topmost * axis->TickWidth);
                            }
                            const int centred = row - length / 2;
                            if (centred < top) {
                                EXPECT_EQ(d.box.top(), top) << "row " << row;
                            } else if (row + length / 2 > bottom) {
                                // Moved up until its centre's lower half ends on the edge; an odd length
                                // takes the edge row itself, as a flat label does.
                                EXPECT_LE(d.box.bottom(), bottom) << "row " << row;
                                EXPECT_GE(d.box.bottom(), bottom - 1) << "row " << row;
                            } else {
                                EXPECT_EQ(d.box.top(), centred) << "row " << row;
                            }
                        }
                    }
    }
    wnd->SetAxesFont(original, false);
    axis->m_bPaneAbove = false;
    axis->m_bPaneBelow = false;
    axis->SetReversed(false);
    for (const Case& c : cases) EXPECT_GT(oddLengths[c.rotation], 0) << "turn " << c.rotation;
}

TEST_F(YAxisTest, RememberedStepSearchesFollowFontAndRange)
{
    // The window lays each axis out at two heights every frame and the searches are remembered; a change of
    // what the labels are measured with must still give the step that fits.
    LOGFONT logFont;
    wnd->GetAxesFont().GetLogFont(logFont);
    logFont.lfHeight = -20;
    const CTVRFont big(logFont);
    logFont.lfHeight = -8;
    const CTVRFont small(logFont);
    struct Change {
        const char* name;
        const CTVRFont* font;
        double range;
    } const changes[] = {
        {"first", nullptr, 37.0}, {"large font", &big, 37.0},    {"small font", &small, 37.0},
        {"range", nullptr, 5.0},  {"range back", nullptr, 37.0},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        if (c.font != nullptr) wnd->SetAxesFont(*c.font, false);
        axis->SetRange(0.0, c.range, 1);
        for (int round = 0; round < 2; ++round) {
            for (int height : {203, 123}) {
                SCOPED_TRACE(height);
                Place(height);
                ExpectRoomForTheLabels(*axis, height, c.range, LabelHeight("0"));
            }
        }
    }
}

TEST_F(YAxisTest, UnturnedLabelsChooseTheStepThatMeasuredLabelsChoose)
{
    // Labels turned half round are measured one by one and are as high as unturned ones, which the step
    // search counts: both must end on the same step, for fresh axes (a mapped maximum of 10 below, inside
    // or above the range) and for axes that kept the mapped maximum of another range, in bands from a
    // measuring pass's few rows to a tall pane.
    struct Row {
        const char* name;
        double previousMin, previousMax;  // a range the axis had before; none when equal
        double min, max;
    } const rows[] = {
        {"fresh, range over 10", 0, 0, 0.0, 37.0},
        {"fresh, range above 10", 0, 0, 1.2e4, 2.5e4},
        {"fresh, range below 0", 0, 0, -50.0, -20.0},
        {"fresh, small range", 0, 0, -0.002, 0.003},
        {"after a large range", 0.0, 5000.0, -0.002, 0.003},
        {"after a range far below", -9e6, -8e6, 1.2e4, 2.5e4},
        {"after a small range", 0.0, 0.01, 300.0, 900.0},
    };
    for (const Row& row : rows) {
        for (const int height : {13, 27, 83, 203, 603}) {
            SCOPED_TRACE(testing::Message() << row.name << ", height " << height);
            CTVRYAxis* counted = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
            CTVRYAxis* measured = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
            measured->SetRotation(180);
            const auto both = [&](const char* step, const std::function<void(CTVRYAxis&)>& change) {
                SCOPED_TRACE(step);
                change(*counted);
                change(*measured);
                EXPECT_EQ(counted->TickWidth, measured->TickWidth);
                EXPECT_EQ(counted->GetMappedMax(), measured->GetMappedMax());
                std::vector<CTVRString> countedLabels, measuredLabels;
                CTVRString unit;
                counted->FormatTickLabels(false, countedLabels, unit);
                measured->FormatTickLabels(false, measuredLabels, unit);
                EXPECT_EQ(countedLabels, measuredLabels);
            };
            const auto place = [](CTVRYAxis& a, int left, int bottom) {
                a.SetRects(CTVRRect(left, 10, 110, bottom), CTVRRect(left, 10, 110, bottom));
            };
            if (row.previousMin != row.previousMax) {
                both("previous range", [&](CTVRYAxis& a) {
                    place(a, 50, 400);
                    a.SetRange(row.previousMin, row.previousMax, 1);
                });
            }
            both("range", [&](CTVRYAxis& a) { a.SetRange(row.min, row.max, 1); });
            both("placed", [&](CTVRYAxis& a) { place(a, 50, 10 + height); });
            // Moved sideways at the same height, as the window's layout moves the outermost axis.
            both("moved", [&](CTVRYAxis& a) { place(a, 40, 10 + height); });
        }
    }
}

TEST_F(YAxisTest, TransformsAndLabels)
{
    Place(303);
    axis->SetType(CTVRYAxis::kLogarithmic);
    axis->SetRange(0.0, 3.0, 1);
    axis->SetTickWidth(1.0, false);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"1", "10", "100", "1000"}));
    EXPECT_DOUBLE_EQ(axis->TransformValue(100.0), 2.0);
    EXPECT_EQ(axis->TransformValue(0.0), -1000.0);
    EXPECT_EQ(axis->TransformValue(-5.0), -1000.0);

    axis->SetType(CTVRYAxis::kDecibel);
    axis->SetUnit("V");
    axis->SetRange(-40.0, 0.0, 1);
    CTVRString unit;
    Labels(&unit);
    EXPECT_EQ(Text(unit), "dB");
    EXPECT_DOUBLE_EQ(axis->TransformValue(0.1), -20.0);
    axis->Type = 7;  // an unknown type from a file maps linearly
    EXPECT_EQ(axis->TransformValue(-3.5), -3.5);
}

// One huge value in a channel whose unit keeps its numbers unscaled ("%", "mV", or the plain unit type)
// would write a hundred digits per label; past nine digits the labels carry the power of ten in the unit
// instead, and read the tick values in it. Up to nine digits they stay as they were.
TEST_F(YAxisTest, NumbersTooLongForAnAxisCarryTheirPowerInTheUnit)
{
    struct Row {
        double max;
        const char* unit;
        int unitType;
        bool scaled;
    } const rows[] = {
        {7.78e150, "mV", 3, true}, {1e300, "%", 3, true}, {7.78e150, "V", 0, true}, {4e9, "%", 2, true},
        {-3e12, "kPa", 3, true},   {5e8, "%", 3, false},  {5e8, "V", 0, false},
    };
    Place(303);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.max << " " << row.unit << " type " << row.unitType);
        axis->SetUnit(row.unit);
        axis->SetUnitType(row.unitType);
        axis->SetRange(std::min(0.0, row.max), std::max(0.0, row.max), 1);
        axis->SetTickWidth(1.0, true);
        CTVRString unitLabel;
        const std::vector<std::string> labels = Labels(&unitLabel);
        const std::string unit = Text(unitLabel);
        // "10^150 mV": the power the numbers are read in, before the unit.
        int exponent = 0;
        if (row.scaled) {
            ASSERT_EQ(unit.rfind("10^", 0), 0u) << unit;
            std::size_t used = 0;
            exponent = std::stoi(unit.substr(3), &used);
            EXPECT_EQ(unit.substr(3 + used), std::string(" ") + row.unit);
            EXPECT_GE(exponent, 9);
            EXPECT_EQ(exponent % 3, 0);
        } else {
            EXPECT_EQ(unit, row.unit);
        }
        ASSERT_GE(labels.size(), 2u);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            SCOPED_TRACE(labels[i]);
            EXPECT_LE(
                std::count_if(labels[i].begin(), labels[i].end(), [](char c) { return std::isdigit(c); }), 9);
            std::size_t used = 0;
            const double read = std::stod(labels[i], &used) * std::pow(10.0, exponent);
            EXPECT_EQ(used, labels[i].size());
            const double tick = axis->GetFirstTick() + static_cast<double>(i) * axis->TickWidth;
            EXPECT_NEAR(read, tick, std::fabs(row.max) * 1e-6);
        }
    }
}

TEST_F(YAxisTest, LabelTextsFollowEachInputAlone)
{
    // The texts are kept between layouts; each field written alone must still show in them.
    Place(303);
    axis->SetRange(0.0, 3.0, 1);
    axis->SetTickWidth(1.0, false);
    ASSERT_EQ(Labels(), (std::vector<std::string>{"0", "1", "2", "3"}));
    axis->TickWidth = 1.5;
    EXPECT_EQ(Labels(), (std::vector<std::string>{"0.0", "1.5", "3.0"}));
    axis->TickWidth = 1.0;
    axis->Type = CTVRYAxis::kLogarithmic;
    EXPECT_EQ(Labels(), (std::vector<std::string>{"1", "10", "100", "1000"}));
    CTVRString unit;
    axis->Type = CTVRYAxis::kDecibel;
    Labels(&unit);
    EXPECT_EQ(Text(unit), "dB");
}

// Every label is written with as many decimals as the most precise label of the axis needs, in the unit's
// prefix where the unit takes one; measured labels of numbers too small for their own unit keep the decimals
// of that smallness on top. The rows take steps that a double cannot hold (0.1, 0.2), ticks next to zero,
// units that take a prefix and units that carry one.
TEST_F(YAxisTest, LabelsTakeTheDecimalsTheMostPreciseLabelNeeds)
{
    struct Row {
        const char* name;
        double min, max, step;
        const char* unit;
        int unitType;
        bool measuring;
        std::vector<std::string> labels;
        const char* unitLabel;
    } const rows[] = {
        {"tenths", 0.0, 0.3, 0.1, "", 0, false, {"0.0", "0.1", "0.2", "0.3"}, ""},
        {"fifths through zero",
         -1.0,
         1.0,
         0.4,
         "bar",
         0,
         false,
         {"-1.0", "-0.6", "-0.2", "0.2", "0.6", "1.0"},
         "bar"},
        {"halves", -1.0, 1.0, 0.5, "", 0, false, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}, ""},
        {"mixed decimals", 0.0, 1.0, 0.25, "", 0, false, {"0.00", "0.25", "0.50", "0.75", "1.00"}, ""},
        {"milli prefixed", 0.0, 0.003, 0.001, "V", 2, false, {"0", "1", "2", "3"}, "mV"},
        {"milli prefixed, measured", 0.0, 0.003, 0.001, "V", 2, true, {"0", "1", "2", "3"}, "mV"},
        {"own prefix", 0.0, 0.003, 0.001, "mm", 2, false, {"0.000", "0.001", "0.002", "0.003"}, "mm"},
        {"own prefix, measured",
         0.0,
         0.003,
         0.001,
         "mm",
         2,
         true,
         {"0.000000", "0.001000", "0.002000", "0.003000"},
         "mm"},
        {"below a step of 1e-6, measured",
         0.0,
         3e-7,
         1e-7,
         "",
         0,
         true,
         {"0.0000000000000000", "0.0000001000000000", "0.0000002000000000", "0.0000003000000000"},
         ""},
        {"thousands", 0.0, 3000.0, 1000.0, "N", 3, false, {"0", "1", "2", "3"}, "kN"},
    };
    Place(303);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        axis->SetUnit(row.unit);
        axis->SetUnitType(row.unitType);
        axis->SetRange(row.min, row.max, 1);
        axis->SetTickWidth(row.step, false);
        std::vector<CTVRString> labels;
        CTVRString unitLabel;
        axis->FormatTickLabels(row.measuring, labels, unitLabel);
        std::vector<std::string> texts;
        for (const CTVRString& l : labels) texts.push_back(Text(l));
        EXPECT_EQ(texts, row.labels);
        EXPECT_EQ(Text(unitLabel), row.unitLabel);
    }
}

TEST_F(YAxisTest, RememberedWidthsFollowEachInputAlone)
{
    // The measuring pass keeps its widths between layouts. Each input changed alone must give the width a
    // fresh axis measures; each of them changes the width here, so that a forgotten one shows.
    CTVRDrawContext& dc = wnd->GetDrawContext();
    QImage* image = dc.GetDC()->Image();
    ASSERT_NE(image, nullptr);
    const int dotsX = image->dotsPerMeterX();
    const int dotsY = image->dotsPerMeterY();
    CTVRFont pointFont;  // follows the device's resolution
    pointFont.SetPointFont(90, "Arial");
    CTVRFont bigFont = pointFont;
    bigFont.SetPointFont(140, "Arial");
    const auto base = [&] {
        image->setDotsPerMeterX(dotsX);
        image->setDotsPerMeterY(dotsY);
        wnd->SetAxesFont(pointFont, false);
        wnd->GetSettings().MainTickLength = 4;
        axis->Type = CTVRYAxis::kLinear;
        axis->Unit = "V";
        axis->UnitType = 3;
        axis->Rotation = 0;
        axis->m_bInnermost = true;
        axis->m_bRightSide = false;
        Place(303);
        axis->SetRange(0.0, 9000.0, 1);
        axis->SetTickWidth(3000.0, false);  // "0" .. "9" kV
    };
    struct Change {
        const char* name;
        std::function<void()> apply;
    } const changes[] = {
        {"tick step", [&] { axis->TickWidth = 4500.0; }},
        // The first tick of a minimum of 1500, the mapped maximum and the range staying as they were.
        {"first tick",
         [&] {
             axis->MinValue = 1500.0;
             axis->ComputeTicks();
             axis->MinValue = 0.0;
         }},
        // The same step over 5 rows reaches 15000.
        {"mapped maximum", [&] { Place(8); }},
        {"minimum", [&] { axis->MinValue = -3e6; }},
        {"maximum", [&] { axis->MaxValue = 9e6; }},
        {"type", [&] { axis->Type = CTVRYAxis::kLogarithmic; }},
        {"unit", [&] { axis->Unit = "Pa"; }},
        {"unit type", [&] { axis->UnitType = 0; }},
        {"rotation", [&] { axis->Rotation = 90; }},
        {"outer axis", [&] { axis->m_bInnermost = false; }},
        {"right side", [&] { axis->m_bRightSide = true; }},
        {"tick length", [&] { wnd->GetSettings().MainTickLength = 9; }},
        {"font", [&] { wnd->SetAxesFont(bigFont, false); }},
        {"resolution",
         [&] {
             image->setDotsPerMeterX(2 * dotsX);
             image->setDotsPerMeterY(2 * dotsY);
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        base();
        axis->Draw(dc, true);
        const int before = axis->GetAxisWidth();
        c.apply();
        axis->Draw(dc, true);
        CTVRYAxis fresh(wnd.get());
        fresh.CopyFrom(*axis);
        fresh.Draw(dc, true);
        EXPECT_NE(fresh.GetAxisWidth(), before);
        EXPECT_EQ(axis->GetAxisWidth(), fresh.GetAxisWidth());
    }
    base();
}

TEST_F(YAxisTest, RememberedWidthLeavesTheDeviceAsMeasuringDoes)
{
    // Later drawing may rely on what a measuring pass leaves on the device, measured or remembered.
    CTVRDrawContext& dc = wnd->GetDrawContext();
    tvr::platform::DeviceContext* device = dc.GetDC();
    Place(303);
    axis->SetRange(0.0, 9.0, 1);
    const HPEN pen = device->GetCurrentPen();
    const HBRUSH brush = device->GetCurrentBrush();
    const HFONT font = device->GetCurrentFont();
    int width = -1;
    for (const COLORREF colour : {RGB(255, 0, 0), RGB(0, 128, 0)}) {
        axis->SetColor(static_cast<std::int32_t>(colour));
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(testing::Message() << colour << " pass " << pass);
            device->SetTextColor(RGB(1, 2, 3));
            device->SetBkMode(TRANSPARENT);
            axis->Draw(dc, true);
            EXPECT_EQ(device->GetTextColor(), colour);
            EXPECT_EQ(device->GetBkMode(), OPAQUE);
            EXPECT_EQ(device->GetCurrentPen(), pen);
            EXPECT_EQ(device->GetCurrentBrush(), brush);
            EXPECT_EQ(device->GetCurrentFont(), font);
            if (width < 0) width = axis->GetAxisWidth();
            EXPECT_EQ(axis->GetAxisWidth(), width);
        }
    }
}

TEST_F(YAxisTest, PaneAxesWidthCountsShownAxesInUse)
{
    CTVRYAxis* second = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
    CTVRYAxis* third = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
    CTVRChannel channels[2];
    CTVRPlot* plots[2] = {};
    CTVRYAxis* left[2] = {axis, third};
    for (int i = 0; i < 2; ++i) {
        auto plot = std::make_unique<CTVRPlot>(wnd.get());
        plot->Attach(&channels[i], wnd->GetXAxis(), left[i]);
        plots[i] = plot.get();
        pane->AppendPlot(std::move(plot));
    }
    for (CTVRYAxis* a : {axis, second, third}) {
        a->SetRects(CTVRRect(50, 10, 110, 313), CTVRRect(50, 10, 110, 313));
        a->SetRange(0.0, 9.0, 1);
    }
    third->SetRange(0.0, 90000.0, 1);
    CTVRDrawContext& dc = wnd->GetDrawContext();
    const auto widthOf = [&](CTVRYAxis* a) {
        a->Draw(dc, true);
        return a->GetAxisWidth();
    };
    const int both = widthOf(axis) + widthOf(third);
    EXPECT_EQ(pane->GetLeftAxesWidth(dc), both);
    EXPECT_EQ(pane->GetRightAxesWidth(dc), 0);  // the second axis has no plot
    third->Hidden = 1;
    EXPECT_EQ(pane->GetLeftAxesWidth(dc), widthOf(axis));
    third->Hidden = 0;
    plots[1]->Visible = 0;
    EXPECT_EQ(pane->GetLeftAxesWidth(dc), widthOf(axis));
    plots[1]->Visible = 1;
    plots[0]->Attach(&channels[0], wnd->GetXAxis(), second);
    EXPECT_EQ(pane->GetLeftAxesWidth(dc), widthOf(third));
    EXPECT_EQ(pane->GetRightAxesWidth(dc), widthOf(second));
}

TEST_F(YAxisTest, NoLabelRunsIntoTheNextAxisOfItsPane)
{
    // Five axes side by side, three left and two right, each with its own unit: every text an axis writes,
    // the unit beside the labels too, keeps more than a blank of the font clear of the columns of every
    // other axis (their lines and ticks stand at the edges they share).
    constexpr int kGap = 3;
    const char* const unitSets[][5] = {
        {"V", "km/s\xB2", "mbar", "V", "km/s\xB2"},
        {"km/s\xB2", "mbar", "V", "km/s\xB2", "mbar"},
        {"mbar", "V", "km/s\xB2", "mbar", "V"},
    };
    const double ranges[] = {500.0, 7.0, 0.049, 120.0, 4900.0};
    for (const std::int16_t rotation : {0, 90, 270})
        for (int set = 0; set < 3; ++set) {
            SCOPED_TRACE(testing::Message() << "turn " << rotation << " units " << set);
            std::vector<std::unique_ptr<CTVRChannel>> channels;  // outlive the window that shows them
            CTVRCurveWnd w;
            w.SetScreenDpi(96, 96);
            ASSERT_TRUE(w.Create("axes", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 800, 400), nullptr));
            for (int a = 0; a < 5; ++a) {
                auto ch = std::make_unique<CTVRChannel>(CTVRChannel::kXT, 0);
                ch->m_name.Format("c%d", a);
                ch->m_unit = unitSets[set][(a + set) % 5];
                ch->m_dx = 0.1;
                const double high = ranges[(a + set) % 5];
                for (int i = 0; i < 50; ++i) ch->AppendValue(high * i / 49.0, false, 1);
                ASSERT_GE(w.AddChannelToPaneAxis(ch.get(), 0, a), 0);
                channels.push_back(std::move(ch));
            }
            CTVRCurvePane* shown = w.GetPane(0);
            ASSERT_EQ(shown->GetYAxisCount(), 5);
            for (std::int32_t a = 0; a < 5; ++a) shown->GetYAxis(a)->SetRotation(rotation);
            w.RecalcLayout();
            tvr::test::TextRecorder recorder(w.GetDrawContext().GetDC());
            w.Redraw();
            const auto rectOf = [&](std::int32_t a) {
                const CTVRRect r = shown->GetYAxis(a)->GetRect().GetNormalized();
                return QRect(r.left, r.top, r.Width(), r.Height());
            };
            int units = 0;
            for (const tvr::test::RecordedText& t : recorder.texts) {
                std::int32_t owner = -1;
                for (std::int32_t a = 0; a < 5; ++a)
                    if (rectOf(a).contains(t.box.center())) owner = a;
                if (owner < 0) continue;
                SCOPED_TRACE(testing::Message() << "\"" << t.text << "\" of axis " << owner);
                std::vector<CTVRString> labels;
                CTVRString unit;
                shown->GetYAxis(owner)->FormatTickLabels(false, labels, unit);
                if (t.text == std::string(unit.View())) ++units;
                const QRect clear = t.box.adjusted(-kGap, 0, kGap, 0);
                for (std::int32_t a = 0; a < 5; ++a) {
                    if (a == owner) continue;
                    const QRect other = rectOf(a);
                    EXPECT_FALSE(clear.intersects(other))
                        << "box " << t.box.x() << ".." << t.box.right() << " within " << kGap
                        << " columns of axis " << a << " (" << other.x() << ".." << other.right() << ")";
                }
            }
            EXPECT_EQ(units, 5);
        }
}

TEST_F(YAxisTest, RangeRules)
{
    Place(203);
    EXPECT_TRUE(axis->SetRange(2.0, 2.0, 1));
    EXPECT_EQ(axis->MinValue, -3.0);
    EXPECT_EQ(axis->MaxValue, 7.0);
    EXPECT_FALSE(axis->SetRange(2.0, 2.0, 0));
    EXPECT_EQ(axis->MinValue, -3.0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (auto [a, b] : {std::pair{0.0, inf}, {-inf, inf}, {nan, nan}, {0.0, nan}, {-1e308, 1e308}}) {
        SCOPED_TRACE(testing::Message() << a << " .. " << b);
        EXPECT_FALSE(axis->SetRange(a, b, 1));
        EXPECT_EQ(axis->MinValue, -3.0);
        EXPECT_EQ(axis->MaxValue, 7.0);
    }
}

TEST_F(YAxisTest, DegenerateRangesAndStepsEnd)
{
    Place(203);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Ranges stored directly (as a file's settings could) still end the step search.
    for (auto [a, b] : {std::pair{5.0, 5.0}, {nan, 1.0}, {0.0, inf}, {-inf, inf}}) {
        SCOPED_TRACE(testing::Message() << a << " .. " << b);
        axis->MinValue = a;
        axis->MaxValue = b;
        axis->TickAuto = true;
        axis->ComputeTicks();
        axis->Draw(wnd->GetDrawContext(), true);
    }
    // A manual step a million times the range: one step over the whole range, no wrapped row count.
    axis->SetRange(0.0, 10.0, 1);
    axis->SetTickWidth(1e7, false);
    EXPECT_FALSE(axis->TickAuto);
    EXPECT_EQ(axis->TickWidth, 10.0);
    EXPECT_EQ(axis->GetPixelsPerStep(), 200);
    EXPECT_EQ(axis->ValueToPixel(10.0), 11);
    // Unusable manual steps switch to automatic steps.
    for (double step : {0.0, -1.0, nan, 0.01}) {
        SCOPED_TRACE(step);
        axis->SetTickWidth(step, false);
        EXPECT_TRUE(axis->TickAuto);
        EXPECT_GT(axis->TickWidth, 0.01);
    }
}

TEST_F(YAxisTest, TitleFromPlotNames)
{
    CTVRChannel channels[5];
    for (int i = 0; i < 5; ++i) {
        channels[i].m_name.Format("Channel_%d", i + 1);
        auto plot = std::make_unique<CTVRPlot>(wnd.get());
        plot->Attach(&channels[i], wnd->GetXAxis(), axis);
        pane->AppendPlot(std::move(plot));
    }
    EXPECT_EQ(Text(axis->BuildLabelFromPlots()), "Channel_1, Channel_2, ...");
}

TEST_F(YAxisTest, AxisLinesAndBandFill)
{
    wnd->GetSettings().BackgroundColor = RGB(0, 0, 255);
    QImage image(200, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    tvr::platform::DeviceContext dc(&image);
    CTVRDrawContext context;
    context.SetDC(&dc);
    // Yellow stands out from the blue band (red would not, 2.1 to 1, and be drawn lighter).
    axis->SetColor(RGB(255, 255, 0));
    // An outer left axis draws its line along its inner edge; the innermost one has none.
    for (bool innermost : {false, true}) {
        SCOPED_TRACE(innermost);
        axis->m_bInnermost = innermost;
        Place(203);
        axis->SetRange(0.0, 10.0, 1);
        axis->Draw(context, false);
        const QRgb line = image.pixel(109, 30);
        EXPECT_EQ(line, innermost ? qRgb(0, 0, 255) : qRgb(255, 255, 0));
    }
    // A 3-pixel axis cannot be measured: asked to measure, it draws (fills its band).
    image.fill(Qt::white);
    axis->SetRects(CTVRRect(50, 10, 110, 13), CTVRRect(50, 10, 110, 13));
    axis->Draw(context, true);
    EXPECT_EQ(image.pixel(80, 11), qRgb(0, 0, 255));
    image.fill(Qt::white);
    Place(203);
    axis->Draw(context, true);
    EXPECT_EQ(image.pixel(80, 11), qRgb(255, 255, 255));
    EXPECT_GT(axis->GetAxisWidth(), 4);
    dc.Finish();
}

// An axis in a colour that barely stands out from its band (a light one on the light band, a dark one on
// a dark theme's band) is drawn in a shade of it that does, by 3 to 1 at least; one that stands out keeps
// its colour.
TEST_F(YAxisTest, AxisStandsOutFromItsBand)
{
    struct Case {
        COLORREF colour, band;
        bool kept;
    };
    const Case cases[] = {{RGB(255, 224, 0), RGB(240, 240, 240), false},
                          {RGB(0, 192, 0), RGB(240, 240, 240), false},
                          {RGB(0, 0, 128), RGB(43, 43, 43), false},
                          {RGB(192, 0, 0), RGB(240, 240, 240), true},
                          {RGB(255, 224, 0), RGB(43, 43, 43), true}};
    // WCAG's luminance contrast, worked out here from the pixels.
    const auto luminance = [](QRgb v) {
        const auto channel = [](int b) {
            const double s = b / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(v)) + 0.7152 * channel(qGreen(v)) + 0.0722 * channel(qBlue(v));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour << " on " << c.band);
        wnd->GetSettings().BackgroundColor = c.band;
        QImage image(200, 240, QImage::Format_RGB32);
        image.fill(Qt::white);
        tvr::platform::DeviceContext dc(&image);
        CTVRDrawContext context;
        context.SetDC(&dc);
        axis->SetColor(c.colour);
        axis->m_bInnermost = false;
        Place(203);
        axis->SetRange(0.0, 10.0, 1);
        axis->Draw(context, false);
        dc.Finish();
        const QRgb line = image.pixel(109, 30);
        const QRgb band = qRgb(GetRValue(c.band), GetGValue(c.band), GetBValue(c.band));
        ASSERT_NE(line, band) << "the line is drawn";
        const double a = luminance(line), b = luminance(band);
        EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 3.0);
        if (c.kept) {
            EXPECT_EQ(line, qRgb(GetRValue(c.colour), GetGValue(c.colour), GetBValue(c.colour)));
        } else {
            // The same hue: its strongest component stays the strongest.
            const auto strongest = [](int r, int g, int b) { return r >= g && r >= b ? 0 : g >= b ? 1 : 2; };
            EXPECT_EQ(strongest(qRed(line), qGreen(line), qBlue(line)),
                      strongest(GetRValue(c.colour), GetGValue(c.colour), GetBValue(c.colour)));
        }
    }
}

TEST_F(YAxisTest, ZoomHistoryOwnsItsStates)
{
    Place(203);
    axis->SetRange(0.0, 100.0, 1);
    axis->SetRangeSnapshot(*axis);
    axis->PushZoom(1);
    axis->SetRange(10.0, 20.0, 0);
    axis->PushZoom(2);
    axis->SetRange(12.0, 14.0, 0);
    EXPECT_EQ(axis->GetBaseMin(), 0.0);
    EXPECT_EQ(axis->GetZoomState(1)->MinValue, 10.0);
    {
        // The dialog's candidate: a copy of a zoomed axis, thrown away.
        CTVRYAxis candidate(wnd.get());
        candidate.CopyFrom(*axis);
        EXPECT_EQ(candidate.GetOlderState(), nullptr);
        ASSERT_NE(candidate.GetRangeSnapshot(), nullptr);
        EXPECT_NE(candidate.GetRangeSnapshot(), axis->GetRangeSnapshot());
    }
    // Rezoom reads the state it returns to, then pops; the snapshot stays readable.
    const CTVRYAxis* state = axis->GetZoomState(0);
    axis->SetRange(state->MinValue, state->MaxValue, 1);
    axis->PopZoom(0);
    EXPECT_EQ(axis->GetZoomLevel(), 0);
    EXPECT_EQ(axis->GetOlderState(), nullptr);
    ASSERT_NE(axis->GetRangeSnapshot(), nullptr);
    EXPECT_EQ(axis->GetRangeSnapshot()->MaxValue, 100.0);
    axis->PushZoom(1);
    axis->PopZoom(0);
}

}  // namespace
