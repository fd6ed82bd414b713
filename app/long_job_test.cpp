#include "app/long_job.h"

#include "platform/qt/qstring_codec.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

using namespace tvr::app;

// Fonts are realised through fontconfig, whose caches live until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Waits on the job's thread until pred holds; false after a minute (a hang in the code under test must
// fail the test, not stall the suite).
template <typename Pred>
bool WaitFor(Pred pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs `act` with the progress dialog once it is open (from the window's thread).
// The looking ends with `scope`, whose end also ends a test that never saw the dialog.
void WhenDialogOpens(QObject& scope, const std::function<void(QDialog&)>& act)
{
    QTimer::singleShot(10, &scope, [&scope, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog->objectName() != "longJobDialog") {
            WhenDialogOpens(scope, act);
            return;
        }
        act(*dialog);
    });
}

TEST(LongJob, OutcomeFollowsWhatTheJobReturns)
{
    tvr::test::EnsureWidgetApplication();
    struct Row {
        const char* name;
        bool result;
        JobOutcome expected;
    };
    for (const Row& row : {Row{"done", true, JobOutcome::Done}, Row{"failed", false, JobOutcome::Failed}}) {
        SCOPED_TRACE(row.name);
        std::thread::id jobThread;
        const JobOutcome outcome = RunLongJob({}, [&](CJobProgress& progress) {
            jobThread = std::this_thread::get_id();
            progress.SetFraction(1.0);
            return row.result;
        });
        EXPECT_EQ(outcome, row.expected);
        // The window's thread stays free for painting while the job runs.
        EXPECT_NE(jobThread, std::this_thread::get_id());
    }
}

TEST(LongJob, AnExceptionOfTheJobReachesTheCaller)
{
    tvr::test::EnsureWidgetApplication();
    EXPECT_THROW(RunLongJob({}, [](CJobProgress&) -> bool { throw std::runtime_error("disk gone"); }),
                 std::runtime_error);
}

TEST(LongJob, WindowsStayLiveWhileTheJobRuns)
{
    tvr::test::EnsureWidgetApplication();
    // Both before the dialog appears and while it is shown, the window's thread runs its timers (and so
    // its paints): the job waits for a timer's tick of each phase.
    std::atomic<int> ticks{0};
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    bool sawTicks = false;
    const JobOutcome outcome = RunLongJob({CTVRString("work"), 1, 200}, [&](CJobProgress&) {
        sawTicks = WaitFor([&] { return ticks.load() >= 3; });
        const int before = ticks.load();
        // Well after the delay the dialog is up; the ticks go on under it.
        sawTicks = sawTicks && WaitFor([&] { return ticks.load() >= before + 60; });
        return true;
    });
    EXPECT_EQ(outcome, JobOutcome::Done);
    EXPECT_TRUE(sawTicks);
}

TEST(LongJob, ALongJobShowsItsProgressAndStopsOnCancel)
{
    tvr::test::EnsureWidgetApplication();
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Escape" : "Cancel button");
        std::atomic<bool> seen{false};
        std::atomic<bool> jobEnded{false};
        bool shownWhileRunning = false;
        int barValue = -1;
        QString title, button, label;
        QObject scope;
        WhenDialogOpens(scope, [&](QDialog& dialog) {
            auto* bar = dialog.findChild<QProgressBar*>();
            auto* cancel = dialog.findChild<QPushButton*>("cancelButton");
            ASSERT_NE(bar, nullptr);
            ASSERT_NE(cancel, nullptr);
            // The dialog shows the fraction the job reported.
            barValue = bar->value();
            title = dialog.windowTitle();
            button = cancel->text();
            shownWhileRunning = !jobEnded.load();
            if (byKey)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(cancel, Qt::LeftButton);
            // Asked to stop, the dialog stays until the job has ended and says so.
            EXPECT_FALSE(cancel->isEnabled());
            label = dialog.findChild<QLabel*>()->text();
            seen = true;
        });
        const JobOutcome outcome = RunLongJob({CTVRString("Writing"), 1, 100}, [&](CJobProgress& progress) {
            progress.SetFraction(0.25);
            const bool cancelled = WaitFor([&] { return progress.IsCancelled(); });
            jobEnded = true;
            return !cancelled;
        });
        EXPECT_TRUE(seen.load());
        EXPECT_EQ(outcome, JobOutcome::Cancelled);
        EXPECT_TRUE(shownWhileRunning);
        EXPECT_EQ(barValue, 250);
        EXPECT_EQ(title.toStdString(), "Kalmoran - Reader");
        EXPECT_EQ(button.toStdString(), "Cancel");
        EXPECT_EQ(label.toStdString(), "Cancelling...");
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(LongJob, TheDialogSpeaksGerman)
{
    tvr::test::EnsureWidgetApplication();
    QString button;
    QObject scope;
    WhenDialogOpens(scope, [&](QDialog& dialog) {
        button = dialog.findChild<QPushButton*>("cancelButton")->text();
        QTest::mouseClick(dialog.findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    });
    const JobOutcome outcome = RunLongJob({CTVRString("Schreiben"), 0, 0}, [](CJobProgress& progress) {
        return !WaitFor([&] { return progress.IsCancelled(); });
    });
    EXPECT_EQ(outcome, JobOutcome::Cancelled);
    EXPECT_EQ(button.toStdString(), "Abbrechen");
}

}  // namespace
