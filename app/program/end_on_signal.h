// The end of the program by a signal: SIGTERM (the session ends, `kill`), SIGINT (Ctrl+C in the terminal)
// and SIGHUP (the terminal closed) all end it as the user's Quit would, whatever stands on the screen:
// every modal box, chooser and popup menu is dismissed as with Escape, and once nothing of them is left on
// the stack the main window closes through its own close road, so the options are written and the
// program ends with 0. A signal the program was started to ignore (nohup) stays ignored.
#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QTimer;
class QWidget;

namespace tvr::app {

class CEndOnSignal : public QObject {
public:
    // Installs the handlers for SIGTERM, SIGINT and SIGHUP. Needs the application object.
    CEndOnSignal();
    ~CEndOnSignal() override;
    CEndOnSignal(const CEndOnSignal&) = delete;
    CEndOnSignal& operator=(const CEndOnSignal&) = delete;

    // Whether one of the signals came.
    bool Requested() const { return m_requested; }
    // The main window to close, from the moment the start-up is done (null before).
    void SetMainWindow(QWidget* window) { m_window = window; }

private:
    void OnSignal();
    // One step on the way out: dismisses what stands; closes the main window when the event loop runs at
    // its own level, that is, no dialog's loop and no close under way below this call.
    void Step();
    bool MayClose() const;

    QPointer<QWidget> m_window;
    QTimer* m_steps = nullptr;
    bool m_requested = false;
    bool m_closeQueued = false;
    std::vector<int> m_handled;  // the signals whose handler is ours
};

}  // namespace tvr::app
