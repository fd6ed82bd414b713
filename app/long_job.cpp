#include "app/long_job.h"

#include "foundation/tools.h"
#include "platform/qt/qstring_codec.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

namespace tvr::app {

namespace {

constexpr std::int32_t kTitleId = 4001;        // the program's name
constexpr std::int32_t kCancelId = 4004;       // "Abbrechen" / "Cancel"
constexpr std::int32_t kCancellingId = 80971;  // said once the user asked to cancel
constexpr int kBarSteps = 1000;
constexpr int kPollMs = 50;

std::mutex g_hookMutex;
std::function<void(CJobProgress&)> g_reportHook;

QString Text(std::int32_t id, std::int32_t language)
{
    return tvr::platform::ToQString(CTVRTools::LoadLangString(id, language).View());
}

// The dialog closes only when the job has ended: Cancel, Escape and the window's close button ask the
// job to stop, and the dialog waits for it, so nothing of the document is touched while the job runs.
class CLongJobDialog : public QDialog {
public:
    CLongJobDialog(const LongJobRequest& request, CJobProgress& progress, QWidget* parent)
        : QDialog(parent), m_progress(progress), m_language(request.language)
    {
        setObjectName("longJobDialog");
        setWindowTitle(Text(kTitleId, request.language));
        setWindowModality(Qt::ApplicationModal);
        m_label = new QLabel(tvr::platform::ToQString(request.text.View()), this);
        m_bar = new QProgressBar(this);
        m_bar->setRange(0, kBarSteps);
        m_bar->setMinimumWidth(320);
        m_cancel = new QPushButton(Text(kCancelId, request.language), this);
        m_cancel->setObjectName("cancelButton");
        connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(m_cancel);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        layout->addLayout(buttons);
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] { ShowFraction(); });
        poll->start(kPollMs);
        ShowFraction();
    }

    void reject() override
    {
        if (m_progress.IsCancelled()) return;
        m_progress.Cancel();
        m_cancel->setEnabled(false);
        m_label->setText(Text(kCancellingId, m_language));
    }

    void Finish() { QDialog::done(QDialog::Accepted); }

private:
    void ShowFraction() { m_bar->setValue(static_cast<int>(m_progress.GetFraction() * kBarSteps)); }

    CJobProgress& m_progress;
    std::int32_t m_language;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};

JobOutcome OutcomeOf(bool ok, const CJobProgress& progress)
{
    if (ok) return JobOutcome::Done;
    return progress.IsCancelled() ? JobOutcome::Cancelled : JobOutcome::Failed;
}

}  // namespace

void CJobProgress::SetFraction(double fraction)
{
    m_fraction.store(std::clamp(fraction, 0.0, 1.0), std::memory_order_relaxed);
    std::function<void(CJobProgress&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_reportHook;
    }
    if (hook) hook(*this);
}

void CJobProgress::SetReportHook(std::function<void(CJobProgress&)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_reportHook = std::move(hook);
}

JobOutcome RunLongJob(const LongJobRequest& request, const LongJob& job)
{
    CJobProgress progress;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread())
        return OutcomeOf(job(progress), progress);

    bool ok = false;
    std::exception_ptr error;
    bool finished = false;  // read and written on this thread only
    QEventLoop waiting;
    CLongJobDialog* dialog = nullptr;
    QObject notifier;
    auto onFinished = [&] {
        finished = true;
        waiting.quit();
        if (dialog != nullptr) dialog->Finish();
    };

    std::thread worker([&] {
        try {
            ok = job(progress);
        } catch (...) {
            error = std::current_exception();
        }
        // Delivered by this thread's event loop; dropped with the notifier if nothing ran it.
        QMetaObject::invokeMethod(&notifier, onFinished, Qt::QueuedConnection);
    });

    // Before the dialog appears the windows keep painting, while clicks and keys wait: they reach the
    // windows only after the job (or, held back by its modality, never pass the dialog).
    QTimer delay;
    delay.setSingleShot(true);
    QObject::connect(&delay, &QTimer::timeout, &waiting, &QEventLoop::quit);
    delay.start(std::max(0, request.delayMs));
    waiting.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        CLongJobDialog shown(request, progress, QApplication::activeWindow());
        dialog = &shown;
        while (!finished) shown.exec();
        dialog = nullptr;
    }
    worker.join();
    if (error) std::rethrow_exception(error);
    return OutcomeOf(ok, progress);
}

}  // namespace tvr::app
