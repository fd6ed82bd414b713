// Legends: entries, wrapping, the fold button, grey hidden plots and hit tests across panes.
#include "controls/draw_context.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "model/channel.h"
#include "platform/qt/text_observer.h"

#include "tests/widget_application.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <set>
#include <string>
#include <vector>

namespace {

class LegendTest : public ::testing::Test {
protected:
    LegendTest() : image(400, 100, QImage::Format_RGB32), dc(&image)
    {
        tvr::test::EnsureWidgetApplication();
        wnd = std::make_unique<CTVRCurveWnd>();
        wnd->GetSettings().BackgroundColor = RGB(255, 255, 255);
        wnd->GetSettings().LegendTextColor = RGB(0, 0, 0);
        context.SetDC(&dc);
        image.fill(Qt::white);
        legend = std::make_unique<CTVRLegend>(wnd.get());
    }

    CTVRPlot* Add(int pane, const char* name, COLORREF colour)
    {
        auto ch = std::make_unique<CTVRChannel>();
        ch->m_name = name;
        ch->AppendValue(1.0, false, 1);
        while (wnd->GetPaneCount() <= pane) wnd->AddPane();
        CTVRCurvePane* p = wnd->GetPane(pane);
        CTVRPlot* plot = p->GetPlot(p->AddPlotAuto(ch.get(), wnd->GetXAxis(), 0, false));
        plot->SetColor(static_cast<std::int32_t>(colour), false);
        channels.push_back(std::move(ch));
        return plot;
    }

    // Draws the main legend and returns where each text went.
    std::vector<tvr::platform::DrawnText> DrawWatched()
    {
        std::vector<tvr::platform::DrawnText> texts;
        held.clear();
        tvr::platform::SetTextObserver(&dc, [&](const tvr::platform::DrawnText& t) {
            texts.push_back(t);
            texts.back().text = held.emplace_back(t.text);
        });
        legend->Draw(context, true, false);
        tvr::platform::SetTextObserver(&dc, nullptr);
        return texts;
    }

    int TextWidth(const char* text)
    {
        HFONT previous = dc.SelectObject(wnd->GetLegendFont().GetFont());
        const int w = dc.GetTextExtent(text).width();
        if (previous) dc.SelectObject(previous);
        return w;
    }

    QImage image;
    tvr::platform::DeviceContext dc;
    CTVRDrawContext context;
    std::unique_ptr<CTVRCurveWnd> wnd;
    std::unique_ptr<CTVRLegend> legend;
    std::vector<std::unique_ptr<CTVRChannel>> channels;
    std::deque<std::string> held;  // the texts the watched drawing wrote
};

TEST_F(LegendTest, EntriesWrapAndFold)
{
    CTVRPlot* a = Add(0, "alpha", RGB(255, 0, 0));
    Add(0, "b", RGB(0, 0, 255));
    Add(1, "gamma", RGB(0, 128, 0));
    const int w = std::max(TextWidth("gamma"), TextWidth("alpha"));
    const CTVRRect rect(10, 10, 10 + 3 + (w + 28) + 20 + w + 5, 90);  // room for two columns
    legend->SetRects(rect, rect);
    legend->Draw(context, true, false);
    ASSERT_EQ(legend->GetEntryCount(), 3u);
    // Columns W + 28 apart; the third entry wraps into a second row.
    EXPECT_EQ(legend->GetEntryRect(0).left, rect.left);  // 5 px before the line, kept inside
    EXPECT_EQ(legend->GetEntryRect(1).left, rect.left + 3 + (w + 28) - 5);
    EXPECT_GT(legend->GetEntryRect(2).top, legend->GetEntryRect(0).top);
    // The 15-pixel line of the first entry in its colour, 3 pixels thick without a symbol.
    const int ly = legend->GetEntryRect(0).top + (legend->GetEntryRect(0).Height()) / 2;
    EXPECT_EQ(image.pixel(10 + 3 + 7, ly), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(10 + 3 + 19, ly), qRgb(255, 255, 255));
    // Hits across panes.
    EXPECT_EQ(legend->HitTest(CTVRPoint{legend->GetEntryRect(0).left + 2, legend->GetEntryRect(0).top + 2}),
              a);
    EXPECT_EQ(legend->HitTest(CTVRPoint{legend->GetEntryRect(2).left + 2, legend->GetEntryRect(2).top + 2}),
              wnd->GetPane(1)->GetPlot(0));
    EXPECT_EQ(legend->HitTest(CTVRPoint{0, 0}), nullptr);

    // The fold button: a minus when expanded, a plus when folded; folded height 12.
    const CTVRRect button = legend->GetToggleRect();
    EXPECT_EQ(button, CTVRRect(rect.right - 9, 10, rect.right, 19));
    EXPECT_EQ(image.pixel(rect.right - 5, 14), qRgb(0, 128, 0));
    EXPECT_EQ(image.pixel(rect.right - 5, 12), qRgb(255, 255, 255));
    legend->SetExpanded(false, false);
    image.fill(Qt::white);
    legend->Draw(context, true, false);
    EXPECT_EQ(legend->GetHeight(), 12);
    EXPECT_EQ(legend->GetEntryCount(), 0u);
    EXPECT_EQ(image.pixel(rect.right - 5, 12), qRgb(0, 128, 0));
}

// A legend made for the next recording takes over the text widths the one before measured: in the same
// font its entries stand where a legend measuring them itself puts them, and in another font (the next
// recording's settings) the widths of the old one are not taken for the new.
TEST_F(LegendTest, TextWidthsTakenOverServeTheirFontOnly)
{
    Add(0, "alpha", RGB(255, 0, 0));
    Add(0, "b", RGB(0, 0, 255));
    Add(1, "a much longer name", RGB(0, 128, 0));
    const CTVRRect rect(10, 10, 390, 90);
    const auto entries = [&](CTVRLegend& l) {
        l.SetRects(rect, rect);
        l.Draw(context, true, false);
        std::vector<CTVRRect> rects;
        for (std::size_t i = 0; i < l.GetEntryCount(); ++i) rects.push_back(l.GetEntryRect(i));
        return rects;
    };
    CTVRFont large;
    large.SetPointFont(180, "DejaVu Sans");
    for (const bool fontChanged : {false, true}) {
        SCOPED_TRACE(fontChanged ? "another font" : "the same font");
        CTVRLegend before(wnd.get());
        const std::vector<CTVRRect> measuredBefore = entries(before);
        if (fontChanged) wnd->SetLegendFont(large, false);
        CTVRLegend next(wnd.get());
        next.TakeTextWidthsFrom(before);
        CTVRLegend fresh(wnd.get());
        const std::vector<CTVRRect> own = entries(fresh);
        ASSERT_EQ(own.size(), 3u);
        EXPECT_EQ(entries(next), own);
        EXPECT_EQ(own != measuredBefore, fontChanged);
    }
}

// A sample is drawn in the colour its curve is drawn in: a yellow that barely shows on the white window
// gets the curve's deeper shade, and both yellow plots their own, as their curves have; red keeps its own.
TEST_F(LegendTest, SamplesShowTheirCurvesColours)
{
    const CTVRPlot* plots[] = {Add(0, "a", RGB(255, 255, 0)), Add(0, "b", RGB(255, 255, 0)),
                               Add(0, "c", RGB(255, 0, 0))};
    const CTVRRect rect(10, 10, 390, 90);
    legend->SetRects(rect, rect);
    legend->Draw(context, true, false);
    ASSERT_EQ(legend->GetEntryCount(), 3u);
    std::set<QRgb> seen;
    for (std::size_t i = 0; i < 3; ++i) {
        const CTVRRect entry = legend->GetEntryRect(i);
        const QRgb sample = image.pixel(entry.left + 5 + 7, entry.top + entry.Height() / 2);
        EXPECT_EQ(sample, tvr::platform::ToQRgb(wnd->GetUniquePlotColor(plots[i]))) << i;
        seen.insert(sample);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.count(qRgb(255, 0, 0)), 1u);
}

// A recording of thousands of channels: the legend reaches far below the picture. Every entry keeps its
// place for hit tests, and every entry that reaches into the picture is written.
TEST_F(LegendTest, LongLegendsKeepEveryEntryAndWriteTheVisibleOnes)
{
    constexpr int kEntries = 1000;
    std::vector<std::string> names;
    for (int i = 0; i < kEntries; ++i) names.push_back("Sensor " + std::to_string(i));
    for (const std::string& name : names) Add(0, name.c_str(), RGB(255, 0, 0));
    const CTVRRect rect(0, 0, 400, 100000);
    legend->SetRects(rect, rect);
    const std::vector<tvr::platform::DrawnText> texts = DrawWatched();
    ASSERT_EQ(legend->GetEntryCount(), static_cast<std::size_t>(kEntries));
    std::set<std::string> written;
    for (const auto& t : texts) written.insert(std::string(t.text));
    int visible = 0;
    for (int i = 0; i < kEntries; ++i) {
        const CTVRRect entry = legend->GetEntryRect(static_cast<std::size_t>(i));
        const CTVRPoint inside{entry.left + 6, entry.top + 1};
        EXPECT_EQ(legend->HitTest(inside), wnd->GetPlot(i, true)) << names[i];
        if (entry.top < image.height()) {
            ++visible;
            EXPECT_EQ(written.count(names[i]), 1u) << names[i];
        }
    }
    EXPECT_GT(visible, 0);
    EXPECT_GT(legend->GetEntryRect(kEntries - 1).top, image.height());
}

TEST_F(LegendTest, HiddenPlotsGreyAndNoButtonWithoutEntries)
{
    CTVRPlot* plot = Add(0, "hidden", RGB(255, 0, 0));
    plot->SetVisible(0, false);
    const CTVRRect rect(10, 10, 300, 60);
    legend->SetRects(rect, rect);
    legend->Draw(context, true, false);
    ASSERT_EQ(legend->GetEntryCount(), 1u);
    const int ly = legend->GetEntryRect(0).top + legend->GetEntryRect(0).Height() / 2;
    EXPECT_EQ(image.pixel(10 + 3 + 7, ly), qRgb(128, 128, 128));
    // Excluded plots (Visible 3 or 4) have no entry; without entries there is no button.
    plot->SetVisible(3, false);
    image.fill(Qt::white);
    legend->Draw(context, true, false);
    EXPECT_EQ(legend->GetEntryCount(), 0u);
    EXPECT_EQ(legend->GetToggleRect(), CTVRRect());
    EXPECT_EQ(image.pixel(300 - 5, 14), qRgb(255, 255, 255));
}

// The entries of plots whose panes lie outside the scrolled stack (most of them at thousands of channels)
// are written as the others are; only their sample is dotted. Inverted or boxed, they read as selected.
TEST_F(LegendTest, EntriesOfPanesOutOfSightDoNotLookSelected)
{
    const CTVRPlot* plots[] = {Add(0, "Kanal", RGB(255, 0, 0)), Add(1, "Kanal", RGB(255, 0, 0))};
    wnd->GetPane(1)->SetShown(false);
    const CTVRRect rect(10, 10, 300, 60);
    legend->SetRects(rect, rect);
    legend->Draw(context, false, false);
    ASSERT_EQ(legend->GetEntryCount(), 2u);
    struct Seen {
        int textInk = 0;    // pixels not white right of the sample
        int sampleInk = 0;  // pixels of the plot's curve colour on the sample's row
    };
    Seen seen[2];
    for (int i = 0; i < 2; ++i) {
        const CTVRRect e = legend->GetEntryRect(static_cast<std::size_t>(i));
        for (int y = e.top; y < e.bottom; ++y)
            for (int x = e.left + 25; x < e.right; ++x)
                seen[i].textInk += image.pixel(x, y) != qRgb(255, 255, 255);
        const int ly = e.top + e.Height() / 2;
        const QRgb colour = tvr::platform::ToQRgb(wnd->GetUniquePlotColor(plots[i]));
        for (int x = e.left; x < e.left + 25; ++x) seen[i].sampleInk += image.pixel(x, ly) == colour;
    }
    EXPECT_GT(seen[0].textInk, 0);
    // The same text written the same way, on no box (the place in the row shifts its edges a little).
    EXPECT_GT(seen[1].textInk, seen[0].textInk * 3 / 4);
    EXPECT_LT(seen[1].textInk, seen[0].textInk * 5 / 4);
    EXPECT_GT(seen[1].sampleInk, 0);
    EXPECT_LT(seen[1].sampleInk, seen[0].sampleInk) << "a dotted sample";
}

TEST_F(LegendTest, TextEqualToTheBackgroundIsInverted)
{
    wnd->GetSettings().LegendTextColor = RGB(255, 255, 255);
    Add(0, "WWWW", RGB(255, 0, 0));
    const CTVRRect rect(10, 10, 300, 60);
    legend->SetRects(rect, rect);
    legend->Draw(context, false, false);
    const CTVRRect e = legend->GetEntryRect(0);
    bool black = false;
    for (int y = e.top; y < e.bottom && !black; ++y)
        for (int x = e.left + 25; x < e.right && !black; ++x) black = image.pixel(x, y) == qRgb(0, 0, 0);
    EXPECT_TRUE(black);
}

TEST_F(LegendTest, BarAndMeterNamesStandSideBySideInTheirAlignment)
{
    Add(0, "alpha", RGB(255, 0, 0));
    Add(1, "beta", RGB(0, 0, 255));
    Add(2, "gamma", RGB(0, 128, 0));
    const CTVRRect rect(10, 10, 390, 60);
    legend->SetRects(rect, rect);
    for (const std::int32_t kind : {CTVRCurveWnd::kKindBars, CTVRCurveWnd::kKindMeter})
        for (const std::int32_t align : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " align " << align);
            wnd->SetDisplayKindValue(kind);
            wnd->GetSettings().LegendAlign = align;
            image.fill(Qt::white);
            const auto texts = DrawWatched();
            ASSERT_EQ(texts.size(), 3u);
            for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
                EXPECT_LE(texts[i].box.right(), texts[i + 1].box.left());  // in order, none over another
                EXPECT_FALSE(texts[i].box.intersects(texts[i + 1].box));
            }
            const int left = texts.front().box.left() - rect.left;
            const int right = rect.right - 1 - texts.back().box.right();
            if (align == 0) {
                EXPECT_EQ(left, 0);
            }
            if (align == 1) {
                EXPECT_EQ(right, 0);
            }
            if (align == 2) {
                EXPECT_LE(std::abs(left - right), 2);
            }
            // Each entry's rect holds its text, so that a click on a name finds its plot.
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const CTVRRect e = legend->GetEntryRect(i);
                EXPECT_LE(e.left, texts[i].box.left());
                EXPECT_GE(e.right, texts[i].box.right() + 1);
            }
        }
    // One name alone stands where the alignment puts it.
    wnd->GetSettings().LegendAlign = 1;
    auto only = std::make_unique<CTVRLegend>(wnd.get());
    legend.swap(only);
    wnd->GetPane(1)->GetPlot(0)->SetVisible(3, false);
    wnd->GetPane(2)->GetPlot(0)->SetVisible(3, false);
    legend->SetRects(rect, rect);
    const auto texts = DrawWatched();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].box.right(), rect.right - 1);
}

TEST_F(LegendTest, EntriesOfPanesOutOfViewStayReadable)
{
    CTVRPlot* shown = Add(0, "shown", RGB(255, 0, 0));
    Add(1, "scrolled away", RGB(0, 0, 255));
    wnd->GetPane(1)->SetShown(false);
    (void)shown;
    const CTVRRect rect(10, 10, 390, 60);
    struct Row {
        COLORREF background;
        COLORREF text;
    } const rows[] = {{RGB(240, 240, 240), RGB(0, 0, 0)},
                      {RGB(255, 255, 255), RGB(0, 0, 0)},
                      {RGB(0, 0, 0), RGB(255, 255, 255)},
                      {RGB(128, 128, 128), RGB(0, 0, 160)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.text << " on " << row.background);
        wnd->GetSettings().BackgroundColor = row.background;
        wnd->GetSettings().LegendTextColor = row.text;
        image.fill(QColor(qRed(row.background), qGreen(row.background), qBlue(row.background)));
        legend->SetRects(rect, rect);
        const auto texts = DrawWatched();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].colour, row.text);
        // Written as the others are, without a box: an inverted or boxed entry reads as selected.
        const auto& away = texts[1];
        EXPECT_EQ(away.colour, row.text);
        EXPECT_FALSE(away.opaque);
        const COLORREF under = row.background;
        const auto luminance = [](COLORREF c) {
            return 0.2126 * (c & 0xFF) + 0.7152 * ((c >> 8) & 0xFF) + 0.0722 * ((c >> 16) & 0xFF);
        };
        EXPECT_GE(std::abs(luminance(away.colour) - luminance(under)), 100.0);
    }
}

TEST_F(LegendTest, HoverFrameOnTheScreenOnly)
{
    Add(0, "alpha", RGB(255, 0, 0));
    const CTVRRect rect(10, 10, 300, 60);
    legend->SetRects(rect, rect);
    legend->Draw(context, true, false);
    const CTVRRect e = legend->GetEntryRect(0);
    const QPoint frame(e.right - 1, e.top + e.Height() / 2);  // the frame's right edge, after the text
    EXPECT_EQ(image.pixel(frame), qRgb(255, 255, 255));
    EXPECT_TRUE(legend->TrackHover(context, true, CTVRPoint{e.left + 2, e.top + 2}));
    EXPECT_EQ(image.pixel(frame), qRgb(0, 0, 0));
    EXPECT_FALSE(legend->TrackHover(context, true, CTVRPoint{e.left + 2, e.top + 2}));
    // Drawn without the fold button (a printer, the clipboard picture): no frame where the pointer is.
    legend->Draw(context, false, false);
    EXPECT_EQ(image.pixel(frame), qRgb(255, 255, 255));
}

}  // namespace
