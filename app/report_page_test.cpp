#include "app/report_page.h"

#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "model/channel.h"
#include "model/record.h"
#include "platform/qt/device_context.h"
#include "tests/widget_application.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::app::PrintReportPage;
using tvr::app::ReportPageJob;

constexpr COLORREF kPlotColour = 0x0000FF;  // red
constexpr int kPageWidth = 800;
constexpr int kPageHeight = 1000;
constexpr double kPxPerMm = 4.0;

// A record of one channel (a sine of 0..100 s at 0.1 s) and a live window showing it in red.
class ReportPageTest : public ::testing::Test {
protected:
    ReportPageTest()
    {
        tvr::test::EnsureWidgetApplication();
        CTVRChannel& channel =
            *m_record.GetChannels().GetAt(static_cast<std::uint32_t>(m_record.GetChannels().AddNew()));
        channel.m_name = "Sine";
        channel.m_unit = "V";
        channel.m_dx = 0.1;
        for (int i = 0; i <= 1000; ++i) channel.AppendValue(std::sin(i * 0.05), false, 1);
        m_record.SetTitle("Run 7");
        m_live = std::make_unique<CTVRCurveWnd>();
        m_live->Create("Kurvenfenster", 0, CTVRRect(0, 0, 600, 400), nullptr);
        m_live->SetScreenDpi(96, 96);
        m_live->AddChannels(m_record.GetChannels());
        CTVRPlot* plot = m_live->GetPlot(0, true);
        plot->SetPlotStyle(4, false);  // thick line: its colour survives the shrinking
        plot->SetColor(static_cast<std::int32_t>(kPlotColour), true);
    }

    ReportPageJob Job(const CReportSettings& settings)
    {
        return ReportPageJob{nullptr, &m_record, m_live.get(), settings, 1};
    }

    static CReportSettings Settings()
    {
        CReportSettings settings;
        settings.PrintMode = CReportSettings::kModeReport;
        settings.From = 0.0;
        settings.To = 100.0;
        settings.XRangePerPage = 50.0;
        settings.PageCount = 2;
        settings.HeaderTemplate = "&[Title];;&[Page]";
        settings.FooterTemplate = "Page &[Page] of &[Pages]";
        return settings;
    }

    QImage Print(const ReportPageJob& job, std::int32_t page = 1)
    {
        QImage image(kPageWidth, kPageHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setDotsPerMeterX(static_cast<int>(kPxPerMm * 1000));
        image.setDotsPerMeterY(static_cast<int>(kPxPerMm * 1000));
        tvr::platform::DeviceContext dc(&image);
        PrintReportPage(&dc, CTVRRect(0, 0, kPageWidth, kPageHeight), kPxPerMm, kPxPerMm, job, page, 2);
        dc.Finish();
        return image;
    }

    // The bounding box of the pixels of the colour (or of anything not white), empty when none.
    static QRect Extent(const QImage& image, bool plotOnly)
    {
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y) & 0xFFFFFFu;
                const bool hit = plotOnly ? p == 0xFF0000u : p != 0xFFFFFFu;
                if (hit) box |= QRect(x, y, 1, 1);
            }
        }
        return box;
    }

    CTVRRecord m_record;
    std::unique_ptr<CTVRCurveWnd> m_live;
};

TEST_F(ReportPageTest, PictureStaysBetweenMarginsAndBands)
{
    // Margins 20/10/10/10 mm at 4 px/mm: 80, 40, 40, 40 px; each non-empty template takes a 40 px band.
    const QImage page = Print(Job(Settings()));
    const QRect plot = Extent(page, true);
    ASSERT_FALSE(plot.isEmpty());
    EXPECT_GE(plot.left(), 80);
    EXPECT_LT(plot.right(), kPageWidth - 40);
    EXPECT_GE(plot.top(), 40 + 40);
    EXPECT_LT(plot.bottom(), kPageHeight - 40 - 40);
    // Everything drawn, texts included, keeps the margins.
    const QRect all = Extent(page, false);
    EXPECT_GE(all.left(), 80);
    EXPECT_LT(all.right(), kPageWidth - 40);
    EXPECT_GE(all.top(), 40);
    EXPECT_LT(all.bottom(), kPageHeight - 40);
    // The live window's summaries came back to it (its curve still knows the sine's top).
    EXPECT_NEAR(m_live->GetPlot(0, true)->UpdateSummary().Whole().max, 1.0, 1e-3);
    // The footer text lies in its band, below the picture.
    bool footerInk = false;
    for (int y = kPageHeight - 80; y < kPageHeight - 40; ++y)
        for (int x = 80; x < kPageWidth - 40; ++x) footerInk |= (page.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu;
    EXPECT_TRUE(footerInk);
}

TEST_F(ReportPageTest, EmptyTemplatesReserveNoBand)
{
    CReportSettings settings = Settings();
    settings.FooterTemplate = "";
    const QImage page = Print(Job(settings));
    // The picture (its X axis texts) reaches into where the footer band would be.
    bool ink = false;
    for (int y = kPageHeight - 80; y < kPageHeight - 40; ++y)
        for (int x = 80; x < kPageWidth - 40; ++x) ink |= (page.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu;
    EXPECT_TRUE(ink);
    EXPECT_LT(Extent(page, false).bottom(), kPageHeight - 40);
}

TEST_F(ReportPageTest, BadMarginsAreClampedIntoThePage)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        double margin;
        bool picture;
    } rows[] = {
        {"negative", -50.0, true}, {"NaN", nan, true}, {"huge", 1e300, false}, {"infinite", inf, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CReportSettings settings = Settings();
        settings.MarginLeft = settings.MarginRight = settings.MarginTop = settings.MarginBottom = row.margin;
        const QImage page = Print(Job(settings));
        const QRect plot = Extent(page, true);
        EXPECT_EQ(!plot.isEmpty(), row.picture);
        if (row.picture) {
            EXPECT_LT(plot.left(), 40);
        }
    }
}

TEST_F(ReportPageTest, HeaderAndFooterFillAPageWithoutRoomForThePicture)
{
    // 120 mm of top and bottom margin on a 250 mm page leave 10 mm: both bands take it.
    CReportSettings settings = Settings();
    settings.MarginTop = settings.MarginBottom = 120.0;
    const QImage page = Print(Job(settings));
    EXPECT_TRUE(Extent(page, true).isEmpty());
}

TEST_F(ReportPageTest, ALongLeftPartEndsBeforeTheRightPart)
{
    m_record.SetTitle(
        "Endurance run of prototype B with a title long enough to reach the date on the right "
        "side of the header line and beyond the page");
    const CTVRRect rect(20, 20, kPageWidth - 20, kPageHeight - 20);
    auto header = [&](const char* templateText) {
        CReportSettings settings = Settings();
        settings.HeaderTemplate = templateText;
        settings.FooterTemplate = "";
        QImage image(kPageWidth, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        tvr::platform::DeviceContext dc(&image);
        tvr::app::DrawReportHeaderFooter(&dc, rect, Job(settings), 1, 2);
        dc.Finish();
        return image;
    };
    const QImage rightOnly = header(";;Page &[Page] of &[Pages]");
    const QImage both = header("&[Title];;Page &[Page] of &[Pages]");
    int rightStart = kPageWidth;
    for (int y = 0; y < rightOnly.height(); ++y)
        for (int x = 0; x < kPageWidth; ++x)
            if (qGray(rightOnly.pixel(x, y)) < 128) rightStart = std::min(rightStart, x);
    ASSERT_LT(rightStart, kPageWidth);
    // Right of where the right part begins, the page holds that part and nothing of the title.
    for (int y = 0; y < both.height(); ++y)
        for (int x = rightStart - 2; x < kPageWidth; ++x)
            ASSERT_EQ(both.pixel(x, y), rightOnly.pixel(x, y)) << "title over the page number at " << x;
    EXPECT_NE(both, rightOnly) << "the title is printed";
}

// The share of a line among its three parts, for every mix of empty, short, long and overlong parts on a
// wide and a narrow line: drawn where the page draws them (left part from the left edge, centre part centred
// on the middle, right part up to the right edge), no two overlap or come closer than the gap; each keeps
// what it needs when the line holds all three, and a part that is cut keeps at least what a third of the
// line gives it.
TEST(ReportLineShare, PartsNeverOverlapAndShareTheLineFairly)
{
    const std::int32_t needs[] = {0, 1, 40, 150, 333, 900, 5000};
    for (const std::int32_t width : {1000, 301, 40, 7, 0}) {
        const std::int32_t gap = 12;
        const std::int32_t middle = width / 2;
        for (const std::int32_t left : needs) {
            for (const std::int32_t centre : needs) {
                for (const std::int32_t right : needs) {
                    SCOPED_TRACE(testing::Message()
                                 << "line " << width << ", parts " << left << " " << centre << " " << right);
                    const tvr::app::ReportLineShare share =
                        tvr::app::ShareReportLine(width, gap, left, centre, right);
                    EXPECT_TRUE(share.left >= 0 && share.left <= left);
                    EXPECT_TRUE(share.centre >= 0 && share.centre <= centre);
                    EXPECT_TRUE(share.right >= 0 && share.right <= right);
                    // Where the texts stand (a centred text starts half its width left of the middle).
                    struct Span {
                        std::int64_t from, to;
                    };
                    std::vector<Span> spans;
                    if (share.left > 0) spans.push_back({0, share.left});
                    if (share.centre > 0)
                        spans.push_back(
                            {middle - share.centre / 2, middle - share.centre / 2 + share.centre});
                    if (share.right > 0) spans.push_back({width - share.right, width});
                    for (std::size_t i = 0; i < spans.size(); ++i) {
                        EXPECT_GE(spans[i].from, 0);
                        EXPECT_LE(spans[i].to, width);
                        if (i > 0) {
                            EXPECT_GE(spans[i].from, spans[i - 1].to + gap) << "part " << i;
                        }
                    }
                    // Everything fits when the three, centred as drawn, keep their gaps.
                    const std::int64_t half = (centre + 1) / 2;
                    const bool allFit =
                        (centre == 0 ? (left + right + (left > 0 && right > 0 ? gap : 0) <= width)
                                     : (left + (left > 0 ? gap : 0) + half <= middle &&
                                        right + (right > 0 ? gap : 0) + half <= width - middle));
                    if (allFit) {
                        EXPECT_EQ(share.left, left);
                        EXPECT_EQ(share.centre, centre);
                        EXPECT_EQ(share.right, right);
                    }
                    const std::int32_t third = std::max(0, (width - 2 * gap) / 3 - 1);
                    EXPECT_GE(share.left, std::min(left, third));
                    EXPECT_GE(share.centre, std::min(centre, third));
                    EXPECT_GE(share.right, std::min(right, third));
                }
            }
        }
    }
}

TEST(ReportPageSlice, SlicesRunFromTheStartOfTheRange)
{
    struct Row {
        double from, to, range;
        std::int32_t page;
        double min, max;
    } rows[] = {
        {0.0, 100.0, 30.0, 1, 0.0, 30.0},  {0.0, 100.0, 30.0, 2, 30.0, 60.0},
        {0.0, 100.0, 30.0, 3, 60.0, 90.0}, {100.0, 0.0, 30.0, 1, 70.0, 100.0},
        {100.0, 0.0, 30.0, 2, 40.0, 70.0}, {100.0, 0.0, 30.0, 3, 10.0, 40.0},
        {-5.0, -5.0, 2.0, 1, -5.0, -3.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " -> " << row.to << " page " << row.page);
        double min = 0.0;
        double max = 0.0;
        tvr::app::GetReportPageSlice(row.from, row.to, row.range, row.page, min, max);
        EXPECT_DOUBLE_EQ(min, row.min);
        EXPECT_DOUBLE_EQ(max, row.max);
    }
}

}  // namespace
