// Long work (writing a big export, reading a big recording) runs on a worker thread while the window's
// thread keeps every window painted. A job that takes longer than half a second gets a modal progress
// dialog with its fraction and a Cancel button; the dialog, and the user input held back before it
// appears, keep every command that could change the document out of reach until the job has ended.
//
//     CJobProgress            what the job sees: SetFraction (0..1), IsCancelled
//     RunLongJob(request, job) -> JobOutcome::Done / Cancelled / Failed
//
// The job returns true when it did its work and false when it did not (cancelled when the user asked
// for it, failed otherwise). An exception of the job is thrown again on the caller's thread once the
// worker has ended. Without a widget application (command-line tools, headless tests), or when called
// off the window's thread, the job runs on the calling thread without a dialog.
#pragma once

#include "foundation/string.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace tvr::app {

class CJobProgress {
public:
    // The job's side (any thread). The fraction is limited to 0..1.
    void SetFraction(double fraction);
    bool IsCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    // The window's side.
    double GetFraction() const { return m_fraction.load(std::memory_order_relaxed); }
    void Cancel() { m_cancelled.store(true, std::memory_order_relaxed); }

    // For tests that must catch a job in the middle: runs on the job's thread at every SetFraction
    // (empty: none). A hook that waits for IsCancelled holds the job until the user cancels.
    static void SetReportHook(std::function<void(CJobProgress&)> hook);

private:
    std::atomic<double> m_fraction{0.0};
    std::atomic<bool> m_cancelled{false};
};

enum class JobOutcome { Done, Cancelled, Failed };

struct LongJobRequest {
    CTVRString text;            // what the dialog says is being done (the program's text)
    std::int32_t language = 0;  // of the dialog's title and button: 0 German, 1 English
    int delayMs = 500;          // the dialog appears only when the job runs longer than this
};

using LongJob = std::function<bool(CJobProgress&)>;

JobOutcome RunLongJob(const LongJobRequest& request, const LongJob& job);

}  // namespace tvr::app
