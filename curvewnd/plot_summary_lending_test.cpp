// Summary lending: plots of a short-lived window draw from the min/max summaries of a live window's plots
// of the same channels, and every summary goes back to its lender whatever ends first.
#include "curvewnd/plot.h"

#include "curvewnd/curve_wnd.h"
#include "model/channel.h"
#include "model/channel_summary.h"

#include "tests/widget_application.h"

#include <gtest/gtest.h>

#include <memory>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Two channels whose summaries know a maximum of 5; afterwards the first channel's samples change behind
// the summaries' back (no new data version), so a summary made again would know 9 instead: the maximum a
// plot's summary reports tells whether it was lent or made anew.
class SummaryLendingTest : public ::testing::Test {
protected:
    SummaryLendingTest()
    {
        tvr::test::EnsureWidgetApplication();
        owner = std::make_unique<CTVRCurveWnd>();
        for (CTVRChannel* ch : {&first, &second})
            for (int i = 0; i < 1000; ++i) ch->AppendValue(i == 500 ? 5.0 : 1.0, false, 1);
        lender = Plot(&first);
        otherLender = Plot(&second);
        EXPECT_EQ(lender->UpdateSummary().Whole().max, 5.0);
        EXPECT_EQ(otherLender->UpdateSummary().Whole().max, 5.0);
        const_cast<double*>(first.GetYData())[500] = 9.0;
    }

    std::unique_ptr<CTVRPlot> Plot(CTVRChannel* channel)
    {
        auto plot = std::make_unique<CTVRPlot>(owner.get());
        plot->Attach(channel, nullptr, nullptr);
        return plot;
    }

    static double Max(CTVRPlot& plot) { return plot.UpdateSummary().Whole().max; }

    std::unique_ptr<CTVRCurveWnd> owner;
    CTVRChannel first;
    CTVRChannel second;
    std::unique_ptr<CTVRPlot> lender;
    std::unique_ptr<CTVRPlot> otherLender;
};

TEST_F(SummaryLendingTest, BorrowersDrawFromTheLendersSummaryWhichComesBack)
{
    std::unique_ptr<CTVRPlot> borrower;
    std::unique_ptr<CTVRPlot> second;
    {
        const CTVRPlot::SummaryLending lending({lender.get(), otherLender.get()});
        borrower = Plot(&first);
        EXPECT_EQ(Max(*borrower), 5.0);  // lent, not read again
        // One lender lends once: a second plot of the channel makes its own.
        second = Plot(&first);
        EXPECT_EQ(Max(*second), 9.0);
        // A lending inside a lending lends nothing.
        const CTVRPlot::SummaryLending inner({lender.get()});
        EXPECT_EQ(Max(*Plot(&first)), 9.0);
    }
    EXPECT_EQ(Max(*lender), 5.0);  // given back
    EXPECT_EQ(Max(*borrower), 9.0);
    EXPECT_EQ(Max(*otherLender), 5.0);
    // A real change reaches every summary.
    first.MarkDataChanged();
    EXPECT_EQ(Max(*lender), 9.0);
}

TEST_F(SummaryLendingTest, SummariesGoBackWhateverEndsFirst)
{
    enum class End {
        BorrowerDestroyed,
        BorrowerTakesAnotherChannel,
        BorrowerReleases,
        LenderDestroyed,
        LendingEnds
    };
    struct Row {
        End end;
        double lenderAfter;    // 0: no lender left
        double borrowerAfter;  // 0: no borrower left
    } rows[] = {{End::BorrowerDestroyed, 9.0, 0.0},
                {End::BorrowerTakesAnotherChannel, 9.0, 5.0},
                {End::BorrowerReleases, 9.0, 7.0},
                {End::LenderDestroyed, 0.0, 9.0},
                {End::LendingEnds, 9.0, 7.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.end));
        lender = Plot(&first);
        EXPECT_EQ(Max(*lender), 9.0);
        // From here on a summary made anew knows 7.
        const_cast<double*>(first.GetYData())[500] = 7.0;
        std::unique_ptr<CTVRPlot> borrower;
        {
            const CTVRPlot::SummaryLending lending({lender.get()});
            borrower = Plot(&first);
            EXPECT_EQ(Max(*borrower), 9.0);
            if (row.end == End::BorrowerDestroyed) borrower.reset();
            if (row.end == End::BorrowerTakesAnotherChannel) borrower->Attach(&second, nullptr, nullptr);
            if (row.end == End::BorrowerReleases) {
                // Rebuilding windows collect their plots' summaries: a borrowed one goes to its lender.
                const CTVRChannel* channel = nullptr;
                CTVRChannelSummary summary;
                EXPECT_FALSE(borrower->ReleaseSummary(channel, summary));
                EXPECT_EQ(Max(*lender), 9.0);
            }
            if (row.end == End::LenderDestroyed) lender.reset();
        }
        EXPECT_EQ(lender ? Max(*lender) : 0.0, row.lenderAfter);
        EXPECT_EQ(borrower ? Max(*borrower) : 0.0, row.borrowerAfter);
        const_cast<double*>(first.GetYData())[500] = 9.0;
    }
}

}  // namespace
