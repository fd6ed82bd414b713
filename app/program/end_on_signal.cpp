#include "app/program/end_on_signal.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace tvr::app {

namespace {

int g_signalPipe[2] = {-1, -1};

void OnEndSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Ends every popup menu and every modal box or dialog that stands, as Escape would.
void DismissModalWindows()
{
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close()) break;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !window->isModal()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        else
            window->close();
    }
}

}  // namespace

CEndOnSignal::CEndOnSignal()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        OnSignal();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A signal the program was started to ignore stays ignored: `nohup` keeps it running when the
        // terminal closes, and a job started in the background of a script is not meant for Ctrl+C.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
        m_handled.push_back(signal);
    }
}

CEndOnSignal::~CEndOnSignal()
{
    // A late signal still ends the program, now without a loop to run the way out.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : m_handled) sigaction(signal, &action, nullptr);
}

void CEndOnSignal::OnSignal()
{
    if (!m_requested) {
        m_requested = true;
        // Boxes that open on the way out (the save question of the close) are dismissed as they come,
        // and a close refused meanwhile is tried again.
        m_steps = new QTimer(this);
        connect(m_steps, &QTimer::timeout, this, [this] { Step(); });
        m_steps->start(50);
    }
    Step();
}

bool CEndOnSignal::MayClose() const
{
    // Inside a dialog's loop the main window is not closed: the code that opened the dialog (a close
    // asking about the changes, a load showing its error) goes on when the dialog has ended, and would then
    // work on a closed window. Its loop ends with the dismissal; a later step runs at the loop's own level.
    return m_window != nullptr && m_window->isVisible() && QThread::currentThread()->loopLevel() <= 1;
}

void CEndOnSignal::Step()
{
    DismissModalWindows();
    if (!MayClose() || m_closeQueued) return;
    // The close runs as an event of its own: its question about the changes opens a loop of its own, in
    // which the steps must go on dismissing, and a timer does not fire again inside its own call.
    m_closeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_closeQueued = false;
            if (MayClose()) m_window->close();
        },
        Qt::QueuedConnection);
}

}  // namespace tvr::app
