// The shared X axis: whole-pixel ticks, label texts and layout, zoom history and cursor read-outs.
#include "curvewnd/x_axis.h"

#include "curvewnd/curve_wnd.h"
#include "curvewnd/flying_wnd.h"
#include "foundation/numeric.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"
#include "platform/qt/text_observer.h"

#include "tests/scoped_env.h"
#include "tests/text_recorder.h"
#include "tests/widget_application.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

// fontconfig keeps its configuration until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::string Text(const CTVRString& s) { return std::string(s.View()); }

class XAxisTest : public ::testing::Test {
protected:
    XAxisTest()
    {
        tvr::test::EnsureWidgetApplication();
        wnd = std::make_unique<CTVRCurveWnd>();
        axis = wnd->GetXAxis();
    }

    // Width of a text in the axes font on the window's measuring context.
    int MeasureWidth(const CTVRString& text, std::int16_t rotation = 0)
    {
        auto* dc = wnd->GetDrawContext().GetDC();
        CTVRFont font = wnd->GetSettings().AxesFontRecord;
        (void)rotation;
        HFONT previous = dc->SelectObject(font.GetFont());
        const int w = dc->GetTextExtent(text.View()).width();
        if (previous) dc->SelectObject(previous);
        return w;
    }

    std::vector<std::string> Labels() const
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < axis->GetTickCount(); ++i) out.push_back(Text(axis->GetTickLabel(i)));
        return out;
    }

    // Axis rect 0..width on rows 100..140.
    void Place(int width) { axis->SetRect(CTVRRect(0, 100, width, 140)); }

    std::unique_ptr<CTVRCurveWnd> wnd;
    CTVRXAxis* axis = nullptr;
};

TEST_F(XAxisTest, WholePixelTicksOnA500PixelAxis)
{
    Place(503);
    ASSERT_TRUE(axis->SetRange(0.0, 10.0, 1, true));
    EXPECT_EQ(axis->GetPixelWidth(), 500);
    EXPECT_EQ(axis->ValueToPixel(0.0), 1);
    EXPECT_EQ(axis->ValueToPixel(axis->GetMappedMax()), 501);
    EXPECT_GE(axis->GetMappedMax(), 10.0);
    const double step = axis->TickWidth;
    ASSERT_GT(step, 0.0);
    ASSERT_GE(axis->GetTickCount(), 2u);
    const int pps = axis->GetPixelsPerStep();
    for (int i = 0; i <= 10; ++i) {
        const double t = axis->GetFirstTick() + i * step;
        if (t > axis->GetMappedMax()) break;
        SCOPED_TRACE(t);
        EXPECT_EQ(axis->ValueToPixel(t), 1 + i * pps);            // equidistant columns
        EXPECT_EQ(axis->PixelToValue(axis->ValueToPixel(t)), t);  // the exact tick value back
    }
    // Columns between ticks read the linear value.
    const int column = 1 + pps / 2;
    EXPECT_DOUBLE_EQ(axis->PixelToValue(column), (column - 1) / axis->GetScale().Scale());

    // The step rule: the chosen step keeps more than 1.5 label widths between ticks, the next smaller
    // candidate would not.
    int widest = 0;
    for (std::size_t i = 0; i < axis->GetTickCount(); ++i)
        widest = std::max(widest, MeasureWidth(axis->GetTickLabel(i)));
    EXPECT_GT(pps, static_cast<int>(widest * 1.5));
    double smaller = step;
    for (int d = 1; smaller >= step; ++d) smaller = GetNiceStep(10.0 / d);
    CTVRXAxis probe(wnd.get());
    probe.SetRect(CTVRRect(0, 100, 503, 140));
    probe.SetRange(0.0, 10.0, 1, false);
    probe.SetTicks(smaller, false, false);
    int probeWidest = 0;
    for (std::size_t i = 0; i < probe.GetTickCount(); ++i)
        probeWidest = std::max(probeWidest, MeasureWidth(probe.GetTickLabel(i)));
    EXPECT_LE(probe.GetPixelsPerStep(), static_cast<int>(probeWidest * 1.5));
}

TEST_F(XAxisTest, UnitTypesScaleTheLabels)
{
    struct Row {
        int unitType;
        std::vector<std::string> labels;
        const char* unitLabel;
    } rows[] = {
        {3, {"0", "2", "4", "6", "8", "10"}, "kV"},
        {2, {"0", "2", "4", "6", "8", "10"}, "10^3 V"},
        {0, {"0", "2000", "4000", "6000", "8000", "10000"}, "V"},
    };
    Place(603);
    axis->SetUnit("V");
    axis->SetRange(0.0, 10000.0, 1, false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.unitType);
        axis->SetUnitType(row.unitType);
        axis->SetTicks(2000.0, false, false);
        axis->AutoTicks();
        EXPECT_EQ(Labels(), row.labels);
        EXPECT_EQ(Text(axis->GetUnitLabel()), row.unitLabel);
        axis->SetTicks(1.0, false, true);
    }
}

// Ticks stand whole pixels apart, and the pixels a whole number of steps leaves over lengthen the axis
// past the data. Over a sweep of widths the automatic step never lengthens it by a step or more: the last
// label stands within the data's last step, so a recording ending at 9 ms has no label 9.2 ms.
TEST_F(XAxisTest, AnAutomaticStepNeverRunsTheAxisAStepPastTheData)
{
    const struct {
        double max;
        const char* unit;
    } ranges[] = {{0.009, "s"}, {20.0, "s"}, {1.0, "V"}, {3000.0, "s"}};
    for (const auto& range : ranges) {
        axis->SetUnit(range.unit);
        for (int width = 300; width <= 2000; width += 3) {
            Place(width + 3);
            ASSERT_TRUE(axis->SetRange(0.0, range.max, 0, true));
            axis->AutoTicks();
            SCOPED_TRACE(testing::Message()
                         << range.max << " " << range.unit << " over " << width << " px: step "
                         << axis->TickWidth << ", " << axis->GetPixelsPerStep() << " px");
            ASSERT_GT(axis->GetPixelsPerStep(), 0);
            EXPECT_GE(axis->GetMappedMax(), range.max * (1.0 - 1e-12));
            EXPECT_LT(axis->GetMappedMax() - range.max, axis->TickWidth);
        }
    }
}

// An axis in seconds counts as long recordings are read: in seconds, minutes or hours by its tick step,
// never in kiloseconds; its read-outs name the same unit. Other units keep their prefixes.
TEST_F(XAxisTest, SecondsBecomeMinutesAndHoursAsTheSpanGrows)
{
    struct Row {
        double min, max;
        const char* unit;
        const char* unitLabel;
        double unitSeconds;  // the labels are the ticks' values in units of this many
    } const rows[] = {
        {0.0, 86400.0, "s", "h", 3600.0},   // a day
        {0.0, 3000.0, "s", "min", 60.0},    // fifty minutes
        {0.0, 30.0, "s", "s", 1.0},         // half a minute
        {7200.0, 7230.0, "s", "s", 1.0},    // half a minute two hours in: no "ks"
        {0.0, 0.05, "s", "ms", 0.001},      // fifty milliseconds
        {0.0, 86400.0, "m", "km", 1000.0},  // not time
    };
    for (const int width : {403, 1203}) {
        Place(width);
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message()
                         << width << ": " << row.min << " .. " << row.max << " " << row.unit);
            axis->SetUnit(row.unit);
            axis->SetUnitType(3);
            ASSERT_TRUE(axis->SetRange(row.min, row.max, 0, true));
            axis->AutoTicks();  // the unit alone does not search the step again
            EXPECT_EQ(Text(axis->GetUnitLabel()), row.unitLabel);
            const std::vector<std::string> labels = Labels();
            ASSERT_GE(labels.size(), 2u);
            for (std::size_t i = 0; i < labels.size(); ++i) {
                const double tick = axis->GetFirstTick() + static_cast<double>(i) * axis->TickWidth;
                EXPECT_NEAR(std::stod(labels[i]) * row.unitSeconds, tick, 1e-9 * (row.max - row.min))
                    << labels[i];
            }
            if (row.unitSeconds >= 60.0 && std::string(row.unit) == "s") {
                // Minutes and hours are whole ones.
                EXPECT_EQ(std::fmod(axis->TickWidth, row.unitSeconds), 0.0) << axis->TickWidth;
            }
            // The cursor's read-out in the middle of the axis names the axis' unit and counts in it.
            const std::int32_t middle = width / 2;
            CTVRString text, unit;
            axis->FormatValueAtPixel(middle, text, unit);
            EXPECT_EQ(Text(unit), row.unitLabel);
            const double value = axis->PixelToValue(middle);
            EXPECT_NEAR(text.ToDouble() * row.unitSeconds, value, 2.0 * (row.max - row.min) / width)
                << Text(text);
        }
    }
}

// Seconds, minutes and hours far from zero keep the nine-digit rule: past nine digits in the unit shown the
// labels carry the power of ten in the unit label, each label still its tick and one apart from the next.
TEST_F(XAxisTest, FarOffsetsInSecondsMinutesAndHoursCarryTheirPower)
{
    struct Row {
        double min, span;
        const char* unitLabel;
        double unitSeconds;
        int exponent;
    } const rows[] = {
        {1e12, 2000.0, "10^9 min", 60.0, 9},     // a counter started 1e12 s ago, half an hour of it
        {1e12, 30.0, "10^12 s", 1.0, 12},        // half a minute of it
        {1.7e9, 1e-3, "10^9 s", 1.0, 9},         // stamps in seconds since 1970
        {3.6e13, 86400.0, "10^9 h", 3600.0, 9},  // a day, 10^10 hours on
        {6e8, 30.0, "s", 1.0, 0},                // nine digits stay plain
    };
    for (const int width : {403, 1203}) {
        Place(width);
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << width << ": " << row.min << " + " << row.span);
            axis->SetUnit("s");
            axis->SetUnitType(3);
            ASSERT_TRUE(axis->SetRange(row.min, row.min + row.span, 0, true));
            axis->AutoTicks();
            EXPECT_EQ(Text(axis->GetUnitLabel()), row.unitLabel);
            const std::vector<std::string> labels = Labels();
            ASSERT_GE(labels.size(), 2u);
            for (std::size_t i = 0; i < labels.size(); ++i) {
                SCOPED_TRACE(labels[i]);
                const long double tick = static_cast<long double>(axis->GetFirstTick()) +
                                         static_cast<long double>(i) * axis->TickWidth;
                std::size_t used = 0;
                const long double shown =
                    std::stold(labels[i], &used) * row.unitSeconds * std::pow(10.0L, row.exponent);
                EXPECT_EQ(used, labels[i].size());
                EXPECT_LE(std::fabs(shown - tick), 1e-3L * axis->TickWidth);
                EXPECT_LE(labels[i].find('.') == std::string::npos ? labels[i].size() : labels[i].find('.'),
                          9u);
                if (i > 0) {
                    EXPECT_NE(labels[i], labels[i - 1]);
                }
            }
        }
    }
}

// Numbers of more than nine digits are written scaled, the power of ten standing in the unit label, whatever
// the unit or unit type would write unscaled; up to nine digits they stay plain.
TEST_F(XAxisTest, NumbersTooLongForAnAxisCarryTheirPowerInTheUnit)
{
    struct Row {
        double max;
        const char* unit;
        int unitType;
        const char* unitLabel;
        int exponent;
    } const rows[] = {
        {7.78e150, "%", 3, "10^150 %", 150},
        {8e12, "ms", 3, "10^12 ms", 12},
        {6e9, "m", 0, "10^9 m", 9},
        {6e8, "m", 0, "m", 0},
    };
    Place(603);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.max << " " << row.unit << " type " << row.unitType);
        axis->SetUnit(row.unit);
        axis->SetUnitType(row.unitType);
        axis->SetRange(0.0, row.max, 1, false);
        axis->SetTicks(row.max / 4, false, false);
        axis->AutoTicks();
        EXPECT_EQ(Text(axis->GetUnitLabel()), row.unitLabel);
        const std::vector<std::string> labels = Labels();
        ASSERT_EQ(labels.size(), 5u);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            SCOPED_TRACE(labels[i]);
            std::size_t used = 0;
            EXPECT_NEAR(std::stod(labels[i], &used) * std::pow(10.0, row.exponent), row.max / 4 * i,
                        row.max * 1e-9);
            EXPECT_EQ(used, labels[i].size());
            EXPECT_LE(labels[i].size(), 9u);
        }
        axis->SetTicks(1.0, false, true);
    }
}

// The automatic step search and the labels it lays out, over ranges as a moving view and other units give
// them: the chosen step keeps more than 1.5 label widths between ticks and the next smaller candidate does
// not; the layout is the one a manual step of that size gives; each label is its tick's value written with
// the decimals of the tick that needs the most.
TEST_F(XAxisTest, AutomaticStepsAndLabelsOverManyRanges)
{
    constexpr int kStandard = CTVRXAxis::kTypeStandard;
    struct Row {
        double min, max;
        const char* unit;
        int unitType;
        int type;
    } rows[] = {
        {0.0, 6000.0, "U", 2, kStandard},
        {30.0, 6030.0, "U", 2, kStandard},
        {4321.5, 10321.5, "U", 2, kStandard},
        {-3.7, 2.2, "V", 3, kStandard},
        {-0.0042, 0.0013, "V", 3, kStandard},
        {1e-7, 9e-7, "A", 1, kStandard},
        {0.0, 1e9, "Hz", 3, kStandard},
        {-5e5, -1e5, "", 2, kStandard},
        {0.125, 0.375, "mm", 3, kStandard},
        {99.95, 100.05, "%", 2, kStandard},
        {1234.0, 1290.0, "kg", 0, kStandard},
        {-1e-3, 1e-3, "m/s", 2, kStandard},
        {30.0, 6030.0, "s", 2, CTVRXAxis::kTypeRelativeTime},
        {-2.5, 7.25, "s", 2, CTVRXAxis::kTypeRelativeTime},
        {30.0, 6030.0, "s", 2, CTVRXAxis::kTypeAbsoluteTime},
        {0.5, 1.75, "s", 2, CTVRXAxis::kTypeAbsoluteTime},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.min) + " .. " + std::to_string(row.max) + " " + row.unit + " " +
                     std::to_string(row.type));
        axis->SetType(row.type);
        for (const int width : {603, 903}) {
            SCOPED_TRACE(width);
            Place(width);
            axis->SetUnit(row.unit);
            axis->SetUnitType(row.unitType);
            ASSERT_TRUE(axis->SetRange(row.min, row.max, 0, true));
            const double step = axis->TickWidth;
            ASSERT_GT(step, 0.0);

            const auto widestLabel = [&](const CTVRXAxis& a) {
                int widest = 0;
                for (std::size_t i = 0; i < a.GetTickCount(); ++i)
                    widest = std::max(widest, MeasureWidth(a.GetTickLabel(i)));
                return widest;
            };
            // The same axis with a step of its own.
            const auto fixedStep = [&](CTVRXAxis& a, double fixed) {
                a.SetType(row.type);
                a.SetStartTime(axis->GetStartTime());
                a.SetRect(CTVRRect(0, 100, width, 140));
                a.SetUnit(row.unit);
                a.SetUnitType(row.unitType);
                a.SetRange(row.min, row.max, 0, false);
                a.SetTicks(fixed, false, false);
            };
            EXPECT_GT(axis->GetPixelsPerStep(), static_cast<int>(widestLabel(*axis) * 1.5));
            const double span = row.max - row.min;
            double smaller = step;
            const bool time = row.type != kStandard;
            for (int d = 1; smaller >= step; ++d)
                smaller = time ? GetNiceTimeStep(span / d) : GetNiceStep(span / d);
            CTVRXAxis probe(wnd.get());
            fixedStep(probe, smaller);
            ASSERT_FALSE(probe.TickAuto);
            EXPECT_LE(probe.GetPixelsPerStep(), static_cast<int>(widestLabel(probe) * 1.5));

            CTVRXAxis manual(wnd.get());
            fixedStep(manual, step);
            ASSERT_EQ(manual.GetTickCount(), axis->GetTickCount());
            EXPECT_EQ(manual.GetAxisHeight(), axis->GetAxisHeight());
            for (std::size_t i = 0; i < axis->GetTickCount(); ++i) {
                EXPECT_EQ(Text(manual.GetTickLabel(i)), Text(axis->GetTickLabel(i))) << i;
                EXPECT_EQ(manual.GetTickColumn(i), axis->GetTickColumn(i)) << i;
                EXPECT_EQ(manual.GetLabelPosition(i), axis->GetLabelPosition(i)) << i;
            }
            EXPECT_EQ(Text(manual.GetUnitLabel()), Text(axis->GetUnitLabel()));
            if (!manual.GetUnitLabel().IsEmpty()) {
                EXPECT_EQ(manual.GetUnitLabelPosition(), axis->GetUnitLabelPosition());
            }
            if (time) continue;

            const std::int16_t exponent =
                GetEngineeringExponent(std::max(std::fabs(row.min), std::fabs(row.max)));
            std::vector<double> ticks;
            for (double v = axis->GetFirstTick(); v <= axis->GetMappedMax() + 1e-6 * step;
                 v = axis->GetFirstTick() + ticks.size() * step)
                ticks.push_back(v);
            int decimals = 0;
            CTVRString number, unitText;
            for (double v : ticks) {
                CTVRTools::FormatValue(v, 6, false, row.unit, exponent, row.unitType, number, unitText);
                decimals = std::max(decimals, CTVRTools::CountDecimals(number, false));
            }
            std::vector<std::string> expected;
            for (double v : ticks) {
                const int column = axis->ValueToPixel(v) + 1;
                if (column <= 0 || column > width) continue;
                CTVRTools::FormatValue(v, decimals, false, row.unit, exponent, row.unitType, number,
                                       unitText);
                expected.push_back(Text(number));
            }
            EXPECT_EQ(Labels(), expected);
            EXPECT_EQ(Text(axis->GetUnitLabel()), Text(unitText));
        }
    }
}

TEST_F(XAxisTest, RangeAndStepRules)
{
    Place(503);
    // More than 100 manual steps switch to automatic steps.
    axis->SetRange(0.0, 10.0, 1, false);
    axis->SetTicks(0.01, false, false);
    EXPECT_TRUE(axis->TickAuto);
    EXPECT_GT(axis->TickWidth, 0.01);

    EXPECT_TRUE(axis->SetRange(5.0, 5.0, 0, true));
    EXPECT_EQ(axis->MinValue, 0.0);
    EXPECT_EQ(axis->MaxValue, 10.0);
    EXPECT_TRUE(axis->SetRange(2.0, 3.0, 1, true));
    EXPECT_FALSE(axis->SetRange(5.0, 5.0, 1, true));
    EXPECT_EQ(axis->MinValue, 2.0);
    EXPECT_EQ(axis->MaxValue, 3.0);

    // Ends or a span that are not finite are refused and change nothing.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (auto [a, b] : {std::pair{0.0, inf}, {-inf, 0.0}, {nan, 1.0}, {0.0, nan}, {-1e308, 1e308}}) {
        SCOPED_TRACE(testing::Message() << a << " .. " << b);
        EXPECT_FALSE(axis->SetRange(a, b, 0, true));
        EXPECT_EQ(axis->MinValue, 2.0);
        EXPECT_EQ(axis->MaxValue, 3.0);
    }
    EXPECT_FALSE(axis->SetRangeValue(0.0, 2, false));
    EXPECT_TRUE(axis->SetRangeValue(60.0, 2, false));
}

TEST_F(XAxisTest, ManualStepsFromFilesNeverHang)
{
    Place(303);
    axis->SetRange(0.0, 10.0, 1, false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Unusable manual steps act as too many steps; a tiny automatic-looking one is never walked.
    for (double width : {0.0, -1.0, nan, 1e-9}) {
        SCOPED_TRACE(width);
        axis->SetTicks(width, false, false);
        EXPECT_TRUE(axis->TickAuto);
        EXPECT_GT(axis->TickWidth, 1e-3);
        axis->SetTicks(1.0, false, false);
    }
    // The scale on its own: pixel reads with such steps give linear values at once.
    for (double width : {0.0, -1.0, nan, 1e-9}) {
        SCOPED_TRACE(width);
        CTVRAxisScale s;
        s.minValue = 0.0;
        s.mappedMax = 10.0;
        s.pixelWidth = 300;
        s.tickWidth = width;
        EXPECT_DOUBLE_EQ(s.OffsetToValue(150), 5.0);
    }
    CTVRAxisScale flat;
    flat.minValue = 4.0;
    flat.mappedMax = 4.0;
    flat.pixelWidth = 0;
    EXPECT_EQ(flat.OffsetToValue(10), 4.0);
    // A manual hour step over 10 s: 108000 pixels per step do not wrap.
    axis->SetTicks(3600.0, false, false);
    EXPECT_FALSE(axis->TickAuto);
    EXPECT_EQ(axis->GetPixelsPerStep(), 108000);
    EXPECT_EQ(axis->ValueToPixel(1e300), 2147483647);
    EXPECT_EQ(axis->ValueToPixel(-1e300), -2147483646);
}

TEST_F(XAxisTest, StaleMappedMaximumLaysOutBoundedLabels)
{
    Place(303);
    axis->SetRange(0.0, 10.0, 1, true);
    // Shrink the range without recomputing: the mapped maximum stays at least 10 while the step is tiny.
    axis->SetRange(0.0, 1e-9, 1, false);
    axis->TickWidth = 1e-10;
    axis->LayoutLabels(wnd->GetDrawContext(), wnd->GetSettings().AxesFontRecord, true);
    EXPECT_LE(axis->GetTickCount(), 305u);
}

TEST_F(XAxisTest, AbsoluteTimeLabels)
{
    tvr::test::ScopedUserLocale locale("de_AT.UTF-8");
    Place(803);
    axis->SetType(CTVRXAxis::kTypeAbsoluteTime);
    axis->SetStartTime(CTVRTime(2026, 3, 7, 10, 17, 23.0));
    axis->SetRange(0.0, 3.0 * 3600.0, 1, false);
    axis->SetTicks(1800.0, false, false);
    ASSERT_FALSE(Labels().empty());
    EXPECT_EQ(Labels().front(), "10:30");
    struct Row {
        int language;
        double range;
        const char* unitLabel;
    } rows[] = {
        {0, 3.0 * 3600.0, "7.3.2026"},
        {1, 3.0 * 3600.0, "3/7/2026"},
        {0, 2.0 * 86400.0, "2026"},
        {0, 20000000.0, ""},
    };
    axis->SetTicks(1.0, false, true);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.language << " " << row.range);
        wnd->SetLanguageValue(row.language);
        axis->SetRange(0.0, row.range, 1, true);
        axis->AutoTicks();
        EXPECT_EQ(Text(axis->GetUnitLabel()), row.unitLabel);
        ASSERT_FALSE(Labels().empty());
        const std::string first = Labels().front();
        if (row.range > 43200.0) {
            // A date prefix before the time of day.
            EXPECT_NE(first.find('.'), std::string::npos) << first;
        } else {
            EXPECT_EQ(first.find('.'), std::string::npos) << first;
        }
        if (row.range > 15000000.0) {
            EXPECT_NE(first.find("2026"), std::string::npos) << first;
        }
    }
}

// Times of day without a date of their own: a view across midnight or the new year names the day (or year)
// at both ends, so a time after 00:00 is not read under the day before.
TEST_F(XAxisTest, AViewAcrossMidnightNamesBothDays)
{
    tvr::test::ScopedUserLocale locale("de_AT.UTF-8");
    Place(803);
    axis->SetType(CTVRXAxis::kTypeAbsoluteTime);
    axis->SetStartTime(CTVRTime(2023, 12, 31, 22, 0, 0.0));
    axis->SetTicks(1.0, false, true);
    struct Row {
        int language;
        double min;
        double max;
        const char* unitLabel;
    } const rows[] = {
        {0, 0.0, 3.0 * 3600.0, "31.12.2023 - 1.1.2024"}, {1, 0.0, 3.0 * 3600.0, "12/31/2023 - 1/1/2024"},
        {0, 0.0, 2.0 * 3600.0, "31.12.2023 - 1.1.2024"},  // ends on 00:00, a time of the new day
        {0, 0.0, 2.0 * 3600.0 - 0.5, "31.12.2023"},      {0, 2.0 * 3600.0, 5.0 * 3600.0, "1.1.2024"},
        {0, 0.0, 40.0 * 86400.0, "2023 - 2024"},         {0, -40.0 * 86400.0, 3600.0, "2023"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.language << " " << row.min << ".." << row.max);
        wnd->SetLanguageValue(row.language);
        axis->SetRange(row.min, row.max, 1, true);
        axis->AutoTicks();
        EXPECT_EQ(Text(axis->GetUnitLabel()), row.unitLabel);
    }
}

// A time label ("23:59:59.9999996", " 1d 00:00:00.0000004") in picoseconds from the start of its day count
// (day 0 without one); -1 for a text of another form.
long long LabelPicoseconds(const std::string& label)
{
    long long days = 0;
    std::size_t at = label.rfind(' ', 0) == 0 ? 1 : 0;  // the place of a duration's sign
    const std::size_t blank = label.find(' ', at);
    if (blank != std::string::npos && blank >= at + 2 &&
        (label[blank - 1] == 'd' || label[blank - 1] == 'T')) {
        days = std::stoll(label.substr(at, blank - 1 - at));
        at = blank + 1;
    }
    int h = 0, m = 0, s = 0, used = 0;
    if (std::sscanf(label.c_str() + at, "%2d:%2d:%2d%n", &h, &m, &s, &used) != 3) return -1;
    at += static_cast<std::size_t>(used);
    long long ps = (((days * 24 + h) * 60 + m) * 60 + s) * 1000000000000LL;
    if (at == label.size()) return ps;
    if (label[at] != '.' || label.size() - at - 1 > 12) return -1;
    long long scale = 100000000000LL;
    for (std::size_t i = at + 1; i < label.size(); ++i, scale /= 10) {
        if (label[i] < '0' || label[i] > '9') return -1;
        ps += (label[i] - '0') * scale;
    }
    return ps;
}

// Ticks of a few samples at MHz rates, a day's seconds from midnight or into a duration: every label is the
// exact time of its tick, a whole multiple of the step, so neighbours differ by the step to the picosecond.
TEST_F(XAxisTest, TimeLabelsOfFastRatesNameEveryTickExactly)
{
    tvr::test::ScopedUserLocale locale("de_AT.UTF-8");
    Place(803);
    struct Row {
        int type;
        double min;
        double width;
    } const rows[] = {
        {CTVRXAxis::kTypeAbsoluteTime, 0.0009992, 1.6e-6},  // 2.5 MHz, four samples across midnight
        {CTVRXAxis::kTypeAbsoluteTime, 0.0, 2e-3},
        {CTVRXAxis::kTypeAbsoluteTime, 0.0005, 4e-7},  // 10 MHz
        {CTVRXAxis::kTypeRelativeTime, 86399.9999992, 1.6e-6},
        {CTVRXAxis::kTypeRelativeTime, 3.0, 1e-6},
    };
    // 2023-12-31 23:59:59.999: the absolute rows count from midnight before the start.
    axis->SetStartTime(CTVRTime(2023, 12, 31, 23, 59, 59.999));
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << " " << row.min << " + " << row.width);
        const bool absolute = row.type == CTVRXAxis::kTypeAbsoluteTime;
        axis->SetType(row.type);
        axis->SetTicks(1.0, false, true);
        ASSERT_TRUE(axis->SetRange(row.min, row.min + row.width, 1, true));
        const std::vector<std::string> labels = Labels();
        std::string all;
        for (const std::string& label : labels) all += " | " + label;
        ASSERT_GE(labels.size(), 3u) << all;
        const long long step = std::llround(axis->TickWidth * 1e12);
        ASSERT_GT(step, 0);
        const long long origin = absolute ? 86399999000000000LL : 0;  // 23:59:59.999 in ps
        long long previous = -1;
        for (const std::string& label : labels) {
            long long ps = LabelPicoseconds(label);
            ASSERT_GE(ps, 0) << label << all;
            if (absolute && ps < 43200000000000000LL) ps += 86400000000000000LL;  // after midnight
            EXPECT_EQ(ps % step, 0) << label << " is no multiple of " << step << " ps" << all;
            const long long first = origin + std::llround(row.min * 1e12);
            EXPECT_GE(ps, first - step) << label << all;
            EXPECT_LE(ps, first + std::llround(row.width * 1e12) + 2 * step) << label << all;
            if (previous >= 0) {
                EXPECT_EQ(ps - previous, step) << label << all;
            }
            previous = ps;
        }
    }
}

TEST_F(XAxisTest, RelativeTimeCountsDays)
{
    Place(803);
    axis->SetType(CTVRXAxis::kTypeRelativeTime);
    for (auto [language, prefix] : {std::pair{0, "T "}, {1, "d "}}) {
        SCOPED_TRACE(language);
        wnd->SetLanguageValue(language);
        axis->SetRange(0.0, 4.0 * 86400.0, 1, true);
        axis->AutoTicks();
        bool found = false;
        for (const std::string& label : Labels()) found |= label.find(prefix) != std::string::npos;
        EXPECT_TRUE(found);
        EXPECT_TRUE(Text(axis->GetUnitLabel()).empty());
        axis->SetRange(0.0, 1.0, 1, true);
    }
}

TEST_F(XAxisTest, EndLabelsStayInside)
{
    Place(403);
    axis->SetUnit("V");
    axis->SetRange(-1000.0, 1000.0, 1, false);
    axis->SetTicks(500.0, false, false);
    ASSERT_GE(axis->GetTickCount(), 2u);
    for (std::size_t i = 0; i < axis->GetTickCount(); ++i) {
        SCOPED_TRACE(i);
        const int x = axis->GetLabelPosition(i).x;
        EXPECT_GE(x, 0);
        EXPECT_LE(x + MeasureWidth(axis->GetTickLabel(i)), 403);
        EXPECT_EQ(axis->GetLabelPosition(i).y, 100 + 4 + 1);
    }
    EXPECT_EQ(axis->GetTickColumn(0), 1);  // the tick at the left end
}

TEST_F(XAxisTest, TypeNoneHasNoHeightAndDrawsNoTicks)
{
    Place(203);
    axis->SetType(CTVRXAxis::kTypeNone);
    axis->Draw(wnd->GetDrawContext(), true);
    EXPECT_EQ(axis->GetAxisHeight(), 0);

    QImage image(220, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    tvr::platform::DeviceContext dc(&image);
    CTVRDrawContext context;
    context.SetDC(&dc);
    wnd->GetSettings().BackgroundColor = 0xFFFFFFFE;  // transparent band
    axis->Draw(context, false);
    dc.Finish();
    for (int x = 0; x < 220; ++x)
        for (int y = 0; y < 160; ++y) ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

TEST_F(XAxisTest, DrawsBandAndTicks)
{
    Place(203);
    wnd->GetSettings().BackgroundColor = RGB(0, 0, 255);
    wnd->GetSettings().XTextColor = RGB(255, 0, 0);
    axis->SetRange(0.0, 10.0, 1, false);
    axis->SetTicks(5.0, false, false);
    QImage image(220, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    tvr::platform::DeviceContext dc(&image);
    CTVRDrawContext context;
    context.SetDC(&dc);
    axis->Draw(context, false);
    dc.Finish();
    EXPECT_EQ(image.pixel(150, 139), qRgb(0, 0, 255));      // band fill
    EXPECT_EQ(image.pixel(150, 140), qRgb(255, 255, 255));  // bottom edge excluded
    ASSERT_EQ(axis->GetTickCount(), 3u);
    const int middle = axis->GetTickColumn(1);
    EXPECT_EQ(middle, 101);
    for (int y = 100; y < 104; ++y) EXPECT_EQ(image.pixel(middle, y), qRgb(255, 0, 0)) << y;
    EXPECT_EQ(image.pixel(middle, 104), qRgb(0, 0, 255));  // tick length 4, end pixel left out
    EXPECT_EQ(image.pixel(middle + 1, 100), qRgb(0, 0, 255));
}

TEST_F(XAxisTest, ChannelAsAxisTicksOnMultiples)
{
    // X channel: x 0..99, values x * 0.7 (integer parts 0, 0, 1, 2, 2, 3, 4, 4, 5, 6, 7, ...).
    CTVRChannel x;
    for (int i = 0; i < 100; ++i) x.AppendValue(i * 0.7, false, 1);
    wnd->SetXChannel(&x);
    Place(1003);
    axis->SetType(CTVRXAxis::kTypeChannel);
    axis->SetUnitType(0);  // channel labels are scaled by 10^3 otherwise
    axis->SetRange(0.0, 99.0, 1, false);
    axis->SetTicks(10.0, false, false);
    ASSERT_GE(axis->GetTickCount(), 3u);
    for (std::size_t i = 0; i < axis->GetTickCount(); ++i) {
        SCOPED_TRACE(i);
        const double value = std::stod(Text(axis->GetTickLabel(i)));
        EXPECT_EQ(std::fmod(std::trunc(value), 10.0), 0.0);  // the label of a multiple of the step
        const std::uint32_t k = x.FindNearestIndex(axis->PixelToValue(axis->GetTickColumn(i)));
        EXPECT_NEAR(x.GetValueAt(k), value, 1e-3);
    }
    // A narrow axis leaves out labels closer than 1.2 label widths to the previous one.
    Place(123);
    axis->SetTicks(1.0, false, false);
    axis->SetTicks(2.0, false, false);
    for (std::size_t i = 1; i < axis->GetTickCount(); ++i) {
        const int w = MeasureWidth(axis->GetTickLabel(i));
        EXPECT_GE(axis->GetTickColumn(i) - axis->GetTickColumn(i - 1), (w * 12) / 10) << i;
    }
    wnd->SetXChannel(nullptr);
}

TEST_F(XAxisTest, XYLabelPointsShowRoundValues)
{
    // XY display: x 0..100 maps to the X channel values 3.17 + x * 0.0913.
    CTVRChannel x;
    for (int i = 0; i <= 100; ++i) x.AppendValue(3.17 + i * 0.0913, false, 1);
    wnd->SetXChannel(&x);
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindXYChannel);
    Place(603);
    axis->SetRange(0.0, 100.0, 1, false);
    axis->SetTicks(20.0, false, false);
    ASSERT_GE(axis->GetTickCount(), 2u);
    for (std::size_t i = 0; i < axis->GetTickCount(); ++i) {
        SCOPED_TRACE(Text(axis->GetTickLabel(i)));
        const double value = std::stod(Text(axis->GetTickLabel(i)));
        // The roundest value within a tenth of a step around the tick.
        EXPECT_NEAR(value * 10.0, std::round(value * 10.0), 1e-9);
    }
    CTVRString text;
    CTVRString unit;
    axis->FormatValue(50.0, text, unit, -1);
    EXPECT_NEAR(std::stod(Text(text)), 3.17 + 50 * 0.0913, 0.01);

    // TicksAtPoints: labels only on samples.
    axis->SetTicks(20.0, true, false);
    for (std::size_t i = 0; i < axis->GetTickCount(); ++i) {
        std::uint32_t k = 0;
        EXPECT_TRUE(x.IsSampleAtX(axis->PixelToValue(axis->GetTickColumn(i)), 0.6, k)) << i;
    }
    wnd->SetXChannel(nullptr);
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindCurves);
}

TEST_F(XAxisTest, ConstantXChannelKeepsDecimalsBounded)
{
    CTVRChannel x;
    for (int i = 0; i < 10; ++i) x.AppendValue(2.5, false, 1);
    wnd->SetXChannel(&x);
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindXYChannel);
    Place(303);
    axis->SetRange(0.0, 9.0, 1, true);
    CTVRString text;
    CTVRString unit;
    axis->FormatValue(3.0, text, unit, -1);
    EXPECT_EQ(Text(text), "2.500000000000000");
    wnd->SetXChannel(nullptr);
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindCurves);
}

TEST_F(XAxisTest, RotatedLabelsTurnTheirBoxes)
{
    Place(603);
    axis->SetRange(0.0, 10000.0, 1, false);
    axis->SetUnit("m");
    axis->SetUnitType(0);
    axis->SetTicks(2000.0, false, false);
    axis->AutoTicks();
    const int flatHeight = axis->GetAxisHeight();
    axis->SetRotation(90);
    axis->AutoTicks();
    ASSERT_EQ(axis->GetTickCount(), 6u);
    auto* dc = wnd->GetDrawContext().GetDC();
    HFONT previous = dc->SelectObject(wnd->GetSettings().AxesFontRecord.GetFont());
    int longest = 0;
    int lowest = 0;  // the lowest row a turned label reaches
    for (std::size_t i = 0; i < axis->GetTickCount(); ++i) {
        SCOPED_TRACE(i);
        const QSize extent = dc->GetTextExtent(axis->GetTickLabel(i).View());
        longest = std::max(longest, extent.width());
        lowest = std::max(lowest, axis->GetLabelPosition(i).y);
        if (i == 0 || i + 1 == axis->GetTickCount()) continue;
        // The text runs upwards from its origin: the turned box is height wide and width high, and its
        // origin is the lower edge of the rows from one below the tick's end on.
        const int u = axis->GetTickColumn(i) + 1;
        EXPECT_EQ(axis->GetLabelPosition(i).x, u - extent.height() / 2);
        EXPECT_EQ(axis->GetLabelPosition(i).y, 100 + 4 + 1 + extent.width());
    }
    const int textHeight = dc->GetTextExtent("0").height();
    if (previous) dc->SelectObject(previous);
    // The band holds the turned labels (as high as the longest one is wide) and, under them, the unit.
    EXPECT_EQ(axis->GetAxisHeight(), flatHeight - textHeight + longest);
    EXPECT_EQ(Text(axis->GetUnitLabel()), "m");
    EXPECT_GE(axis->GetUnitLabelPosition().y, lowest);
    EXPECT_LE(axis->GetUnitLabelPosition().y + textHeight, 100 + axis->GetAxisHeight());
}

TEST_F(XAxisTest, TurnedLabelsStandOnTheColumnsAndRowsTheLayoutGivesThem)
{
    // The layout gives each label the columns centred on its tick (cx / 2 left of it), moved inside the
    // axis at its ends, and the rows from one below the tick's end on, the way it places a flat label.
    // Texts reading upwards are placed from their lower edge, reading downwards from their right edge:
    // with an odd length or line height they must still land on those columns and rows. Flat labels are
    // the control.
    auto* dc = wnd->GetDrawContext().GetDC();
    tvr::test::TextRecorder recorder(dc);
    std::vector<tvr::test::RecordedText>& drawn = recorder.texts;
    LOGFONT logFont;
    wnd->GetAxesFont().GetLogFont(logFont);
    const CTVRFont original = wnd->GetAxesFont();
    const int mainTick = wnd->GetSettings().MainTickLength;
    struct Case {
        std::int16_t rotation;
        std::int32_t fontHeight;
    } const cases[] = {
        {0, -8},   {0, -11},  {0, -14},   {0, -17},   {90, -8},   {90, -11}, {90, -14},
        {90, -19}, {270, -9}, {270, -12}, {270, -17}, {-90, -13}, {-90, -8},
    };
    std::map<int, int> oddLengths;  // labels seen with an odd length along the rows, by turn
    std::map<int, int> oddWidths;   // and with an odd width across the columns
    for (const Case& c : cases) {
        logFont.lfHeight = c.fontHeight;
        wnd->SetAxesFont(CTVRFont(logFont), false);
        const CTVRFont measureFont = wnd->GetAxesFont();
        axis->SetRotation(c.rotation);
        axis->SetUnit("V");
        const bool turned = c.rotation != 0;
        for (const double range : {37.0, 7.0, 1234.0, 5e5, 0.049, 0.3, 86.5})
            for (const int width : {131, 257, 603}) {
                SCOPED_TRACE(testing::Message() << "turn " << c.rotation << " font " << c.fontHeight
                                                << " range " << range << " width " << width);
                Place(width);
                axis->SetRange(-range / 3, range, 1, false);
                axis->AutoTicks();
                drawn.clear();
                axis->Draw(wnd->GetDrawContext(), false);
                const std::size_t count = axis->GetTickCount();
                // The labels in their order, then the unit label (flat, not checked here).
                ASSERT_GE(drawn.size(), count);
                for (std::size_t i = 0; i < count; ++i) {
                    const tvr::test::RecordedText& d = drawn[i];
                    SCOPED_TRACE(d.text);
                    ASSERT_EQ(d.text, Text(axis->GetTickLabel(i)));
                    const QSize e = tvr::test::TextExtentIn(dc, measureFont.GetFont(), d.text);
                    // Across the columns: the line height when turned, else the advance; along the
                    // rows the other.
                    const int across = turned ? e.height() : e.width();
                    const int along = turned ? e.width() : e.height();
                    ASSERT_EQ(d.box.width(), across);
                    ASSERT_EQ(d.box.height(), along);
                    oddWidths[c.rotation] += across % 2;
                    oddLengths[c.rotation] += along % 2;
                    const int u = axis->GetTickColumn(i) + 1;
                    int left = u - across / 2;
                    if (u - across / 2 < 0)
                        left = 0;
                    else if (u + across / 2 > width)
                        left = width - across;
                    EXPECT_EQ(d.box.left(), left) << "column " << u;
                    EXPECT_EQ(d.box.top(), 100 + mainTick + 1);
                }
            }
    }
    wnd->SetAxesFont(original, false);
    axis->SetRotation(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "turn " << c.rotation);
        EXPECT_GT(oddLengths[c.rotation], 0);
        EXPECT_GT(oddWidths[c.rotation], 0);
    }
}

TEST_F(XAxisTest, BandKeepsRoomForALabelWhenNonePlaced)
{
    // Channel as axis: every tick moves to the channel's last sample, left of the shown range, so no
    // label is placed; the band is still as high as a label.
    CTVRChannel x;
    for (int i = 0; i < 10; ++i) x.AppendValue(i * 0.7, false, 1);
    wnd->SetXChannel(&x);
    Place(603);
    axis->SetType(CTVRXAxis::kTypeChannel);
    axis->SetUnitType(0);
    axis->SetRange(50.0, 60.0, 1, false);
    axis->SetTicks(2.0, false, false);
    EXPECT_EQ(axis->GetTickCount(), 0u);
    auto* dc = wnd->GetDrawContext().GetDC();
    HFONT previous = dc->SelectObject(wnd->GetSettings().AxesFontRecord.GetFont());
    const int textHeight = dc->GetTextExtent("0").height();
    if (previous) dc->SelectObject(previous);
    EXPECT_GE(axis->GetAxisHeight(), textHeight + 2 + wnd->GetSettings().MainTickLength);
    wnd->SetXChannel(nullptr);
}

TEST_F(XAxisTest, XYTicksPastTheDataWriteNoLabelOfTheirOwn)
{
    // The axis ends where the data ends; the ticks laid out past it find no X value of their own.
    CTVRChannel x;
    for (int i = 0; i <= 100; ++i) x.AppendValue(3.17 + i * 0.0913, false, 1);
    wnd->SetXChannel(&x);
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindXYChannel);
    Place(603);
    for (const bool atPoints : {false, true}) {
        SCOPED_TRACE(atPoints);
        axis->SetRange(0.0, 100.0, 1, false);
        axis->SetTicks(20.0, atPoints, false);
        ASSERT_GE(axis->GetTickCount(), 2u);
        EXPECT_LE(axis->GetTickCount(), 6u);
        for (std::size_t i = 1; i < axis->GetTickCount(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_GT(axis->GetTickColumn(i), axis->GetTickColumn(i - 1));
            EXPECT_NE(Text(axis->GetTickLabel(i)), Text(axis->GetTickLabel(i - 1)));
        }
    }
    wnd->SetXChannel(nullptr);
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindCurves);
}

TEST_F(XAxisTest, RememberedStepSearchesAndLayoutsFollowWhatTheLabelsDependOn)
{
    // A window lays its axis out at two widths over and over, and the step searches and label layouts are
    // remembered. After each change the ticks and labels are those of a fresh axis given the same state at
    // once (nothing remembered).
    LOGFONT logFont;
    wnd->GetAxesFont().GetLogFont(logFont);
    logFont.lfHeight = -40;
    const CTVRFont big(logFont);
    logFont.lfHeight = -6;
    const CTVRFont narrow(logFont);
    struct Change {
        const char* name;
        void (*apply)(CTVRCurveWnd&, CTVRXAxis&, const CTVRFont&, const CTVRFont&);
    } const changes[] = {
        {"first layout", [](CTVRCurveWnd&, CTVRXAxis&, const CTVRFont&, const CTVRFont&) {}},
        {"range", [](CTVRCurveWnd&, CTVRXAxis& a, const CTVRFont&,
                     const CTVRFont&) { a.SetRange(0.0, 123456.0, 1, true); }},
        {"unit type",
         [](CTVRCurveWnd&, CTVRXAxis& a, const CTVRFont&, const CTVRFont&) { a.SetUnitType(0); }},
        {"unit", [](CTVRCurveWnd&, CTVRXAxis& a, const CTVRFont&, const CTVRFont&) { a.SetUnit("mV/s"); }},
        {"rotation",
         [](CTVRCurveWnd&, CTVRXAxis& a, const CTVRFont&, const CTVRFont&) { a.SetRotation(90); }},
        {"large font",
         [](CTVRCurveWnd& w, CTVRXAxis&, const CTVRFont& f, const CTVRFont&) { w.SetAxesFont(f, false); }},
        {"small font",
         [](CTVRCurveWnd& w, CTVRXAxis&, const CTVRFont&, const CTVRFont& f) { w.SetAxesFont(f, false); }},
        {"tick length", [](CTVRCurveWnd& w, CTVRXAxis&, const CTVRFont&,
                           const CTVRFont&) { w.GetSettings().MainTickLength = 9; }},
        {"range back", [](CTVRCurveWnd&, CTVRXAxis& a, const CTVRFont&,
                          const CTVRFont&) { a.SetRange(0.0, 10.0, 1, true); }},
    };
    const int widths[] = {603, 243};
    axis->SetRange(0.0, 10.0, 1, true);
    for (std::size_t done = 0; done < std::size(changes); ++done) {
        SCOPED_TRACE(changes[done].name);
        changes[done].apply(*wnd, *axis, big, narrow);
        for (int round = 0; round < 2; ++round) {
            for (const int width : widths) {
                SCOPED_TRACE(width);
                Place(width);
                CTVRCurveWnd fresh;
                CTVRXAxis* reference = fresh.GetXAxis();
                reference->SetRange(0.0, 10.0, 1, true);
                for (std::size_t k = 0; k <= done; ++k) changes[k].apply(fresh, *reference, big, narrow);
                reference->SetRect(CTVRRect(0, 100, width, 140));
                ASSERT_GT(reference->TickWidth, 0.0);
                EXPECT_EQ(axis->TickWidth, reference->TickWidth);
                EXPECT_EQ(axis->GetAxisHeight(), reference->GetAxisHeight());
                std::vector<std::string> expected;
                for (std::size_t i = 0; i < reference->GetTickCount(); ++i)
                    expected.push_back(Text(reference->GetTickLabel(i)));
                EXPECT_EQ(Labels(), expected);
                for (std::size_t i = 0; i < std::min(axis->GetTickCount(), reference->GetTickCount()); ++i) {
                    EXPECT_EQ(axis->GetTickColumn(i), reference->GetTickColumn(i)) << i;
                    EXPECT_EQ(axis->GetLabelPosition(i), reference->GetLabelPosition(i)) << i;
                }
                EXPECT_EQ(Text(axis->GetUnitLabel()), Text(reference->GetUnitLabel()));
                if (!reference->GetUnitLabel().IsEmpty()) {
                    EXPECT_EQ(axis->GetUnitLabelPosition(), reference->GetUnitLabelPosition());
                }
            }
        }
    }
}

TEST_F(XAxisTest, RememberedNumberTextsFollowExponentUnitModeAndValue)
{
    // Tick texts are remembered by value between layouts; after a layout of the first state, the second
    // one's labels are those of a fresh axis that only ever saw the second.
    struct State {
        double min, max;
        const char* unit;
        int unitType;
    };
    struct Row {
        const char* name;
        State first, second;
    } rows[] = {
        {"unit mode", {0.0, 6000.0, "V", 2}, {0.0, 6000.0, "V", 0}},
        {"prefixed unit", {0.0, 6000.0, "V", 3}, {0.0, 6000.0, "mV", 3}},
        {"exponent", {0.0, 900.0, "V", 2}, {0.0, 1200.0, "V", 2}},
        {"values", {0.0, 10.0, "V", 2}, {0.05, 1.05, "V", 2}},
    };
    static constexpr auto show = [](CTVRXAxis& a, const State& state) {
        a.SetRect(CTVRRect(0, 100, 603, 140));
        a.SetUnit(state.unit);
        a.SetUnitType(state.unitType);
        a.SetRange(state.min, state.max, 0, true);
        a.AutoTicks();  // a unit alone lays nothing out anew
    };
    // Nothing is laid out before the axis has its width: the reference sees the state alone.
    auto freshLabels = [](const State& state) {
        CTVRCurveWnd fresh;
        CTVRXAxis* reference = fresh.GetXAxis();
        reference->SetUnit(state.unit);
        reference->SetUnitType(state.unitType);
        reference->SetRange(state.min, state.max, 0, true);
        reference->SetRect(CTVRRect(0, 100, 603, 140));
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < reference->GetTickCount(); ++i)
            labels.push_back(Text(reference->GetTickLabel(i)));
        labels.push_back(Text(reference->GetUnitLabel()));
        return labels;
    };
    auto labels = [&] {
        std::vector<std::string> out = Labels();
        out.push_back(Text(axis->GetUnitLabel()));
        return out;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        show(*axis, row.first);
        const std::vector<std::string> before = labels();
        EXPECT_EQ(before, freshLabels(row.first));
        show(*axis, row.second);
        EXPECT_NE(labels(), before);
        EXPECT_EQ(labels(), freshLabels(row.second));
    }
}

TEST_F(XAxisTest, LiveEndAndZoomHistory)
{
    Place(503);
    axis->SetRange(0.0, 100.0, 2, true);
    axis->PushZoom(1);
    axis->SetRange(40.0, 50.0, 1, true);
    EXPECT_TRUE(axis->IsLiveRangeMode());
    wnd->SetDataMax(axis->GetMappedMax());
    EXPECT_TRUE(axis->IsAtLiveEnd());
    wnd->SetDataMax(axis->GetMappedMax() * (1 + 1e-7));
    EXPECT_TRUE(axis->IsAtLiveEnd());
    wnd->SetDataMax(axis->GetMappedMax() + 1.0);
    EXPECT_FALSE(axis->IsAtLiveEnd());

    axis->SetRangeSnapshot(*axis, 3);
    axis->PushZoom(2);
    axis->SetRange(42.0, 44.0, 1, true);
    EXPECT_EQ(axis->GetBaseMin(), 0.0);
    EXPECT_EQ(axis->GetBaseMax(), 100.0);
    EXPECT_EQ(axis->GetBaseAxisAuto(), 2);
    EXPECT_EQ(axis->GetZoomState(1)->MinValue, 40.0);
    EXPECT_EQ(axis->GetZoomState(0)->MinValue, 0.0);
    ASSERT_NE(axis->GetZoomState(1)->GetRangeSnapshot(), nullptr);
    EXPECT_EQ(axis->GetZoomState(1)->GetRangeSnapshot()->AxisAuto, 3);

    // A copy of a zoomed axis takes the values and its own snapshot, never the history.
    {
        CTVRXAxis copy(wnd.get());
        copy.CopyFrom(*axis);
        EXPECT_EQ(copy.MinValue, 42.0);
        EXPECT_EQ(copy.GetOlderState(), nullptr);
        ASSERT_NE(copy.GetRangeSnapshot(), nullptr);
        EXPECT_NE(copy.GetRangeSnapshot(), axis->GetRangeSnapshot());
    }
    axis->PopZoom(1);
    EXPECT_EQ(axis->GetZoomLevel(), 1);
    EXPECT_EQ(axis->GetZoomState(0)->MinValue, 0.0);
    axis->PopZoom(0);
    EXPECT_EQ(axis->GetZoomLevel(), 0);
    EXPECT_EQ(axis->GetOlderState(), nullptr);
    axis->PopZoom(0);  // nothing left to drop
    EXPECT_EQ(axis->GetZoomState(0), axis);
}

TEST_F(XAxisTest, CursorReadoutsFollowTheCursor)
{
    wnd->resize(600, 300);
    Place(503);
    axis->SetRange(0.0, 10.0, 1, true);
    CTVRRect rect;
    CTVRString text;
    CTVRString unit;
    axis->GetCursorReadoutRect(502, rect, text, unit);
    EXPECT_EQ(rect.right, 503);  // ends at the axis' right edge
    EXPECT_EQ(rect.bottom, 140);
    // The frame and a pixel of room on either side of the text.
    EXPECT_EQ(rect.right - rect.left, MeasureWidth(text) + 4);
    axis->GetCursorReadoutRect(0, rect, text, unit);
    EXPECT_EQ(rect.left, 0);

    axis->CreateCursorReadout(1, 250);
    CTVRFlyingWnd* readout = axis->GetCursorReadout(1);
    ASSERT_NE(readout, nullptr);
    EXPECT_EQ(readout->parentWidget(), wnd.get());
    axis->GetCursorReadoutRect(250, rect, text, unit);
    EXPECT_EQ(readout->geometry(), QRect(rect.left, rect.top, rect.Width(), rect.Height()));
    EXPECT_EQ(Text(readout->GetText()), Text(text));
    axis->UpdateCursorReadout(1, 400);
    axis->GetCursorReadoutRect(400, rect, text, unit);
    EXPECT_EQ(readout->geometry().left(), rect.left);
    EXPECT_EQ(Text(readout->GetText()), Text(text));
    axis->DestroyCursorReadout(1);
    EXPECT_EQ(axis->GetCursorReadout(1), nullptr);
    axis->CreateCursorReadout(2, 100);  // left for the destructor
    EXPECT_NE(axis->GetCursorReadout(2), nullptr);
}

TEST_F(XAxisTest, VerticalOrientationTurnsReadouts)
{
    wnd->SetOrientationValue(1);
    wnd->SetClientRect(CTVRRect(0, 0, 600, 300));
    Place(503);
    axis->SetRange(0.0, 10.0, 1, true);
    CTVRRect rect;
    CTVRString text;
    CTVRString unit;
    axis->GetCursorReadoutRect(250, rect, text, unit);
    // The logical rect (l, 140 - h - 2, l + w + 4, 140) turns to screen columns from 300 - 140 and rows l...
    const int w = MeasureWidth(text);
    EXPECT_EQ(rect.left, 160);
    EXPECT_EQ(rect.top, 250 - w / 2);
    EXPECT_EQ(rect.bottom - rect.top, w + 4);
    EXPECT_GT(rect.right, rect.left);
    axis->CreateCursorReadout(1, 250);
    EXPECT_EQ(axis->GetCursorReadout(1)->GetFontRecord().m_Escapement, -900);
}

// Both XY displays name the X channel's unit under the X axis, as every axis names its unit: an XY
// display with a time axis labelled by the X channel (kind 3) as well as one over the X channel (kind 1).
TEST_F(XAxisTest, XYDisplaysNameTheXChannelsUnitUnderTheAxis)
{
    struct Case {
        const char* name;
        std::int32_t kind;
        const char* unit;
        double first;  // the X channel rises from here by `step` a sample
        double step;
    };
    const Case cases[] = {
        {"speed over time", CTVRCurveWnd::kKindXYChannel, "1/min", 800.0, 11.0},
        {"temperature over time", CTVRCurveWnd::kKindXYChannel,
         "\xB0"
         "C",
         18.5, 0.05},
        {"travel over time", CTVRCurveWnd::kKindXYChannel, "mm", 0.0, 0.25},
        {"a unitless X channel", CTVRCurveWnd::kKindXYChannel, "", 0.0, 0.01},
        {"speed as the X axis", CTVRCurveWnd::kKindXY, "1/min", 800.0, 11.0},
        {"travel as the X axis", CTVRCurveWnd::kKindXY, "mm", 0.0, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRCurveWnd window;
        ASSERT_TRUE(window.Create("c", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 640, 400), nullptr));
        CTVRChannel pressure;
        pressure.m_name = "Druck";
        pressure.m_unit = "bar";
        CTVRChannel x;
        x.m_name = "Achse X";
        x.m_unit = c.unit;
        for (int i = 0; i < 200; ++i) {
            pressure.AppendValue(1.0 + 0.01 * i, false, 1);
            x.AppendValue(c.first + c.step * i, false, 1);
        }
        window.AddChannel(&pressure, 2, 2);
        window.AddChannel(&x, 2, 2);
        window.SetDisplayKind(c.kind, -1, "Achse X");
        ASSERT_EQ(window.GetDisplayKind(), c.kind);
        tvr::test::TextRecorder recorder(window.GetDrawContext().GetDC());
        window.Redraw();
        const CTVRRect band = window.GetXAxis()->GetRect().GetNormalized();
        std::vector<std::string> under;
        for (const tvr::test::RecordedText& t : recorder.texts)
            if (t.box.top() >= band.top && t.box.bottom() <= band.bottom) under.push_back(t.text);
        ASSERT_FALSE(under.empty());
        const std::string unit = c.unit;
        const std::string& last = under.back();
        if (unit.empty()) {
            EXPECT_EQ(Text(window.GetXAxis()->GetUnitLabel()), "");
        } else {
            // The unit label is drawn last, after the tick labels; a prefix may stand before the unit.
            EXPECT_TRUE(last.size() >= unit.size() &&
                        last.compare(last.size() - unit.size(), unit.size(), unit) == 0)
                << "the last text under the X axis is '" << last << "'";
        }
    }
}

}  // namespace
