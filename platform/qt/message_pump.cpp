#include "platform/qt/message_pump.h"

#include "platform/window.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <mutex>

namespace tvr::platform {
namespace {

// The pump object is a child of the application object and lives on its thread. The mutex keeps it from
// being destroyed while another thread schedules a dispatch on it: its destroyed() handler takes the mutex.
std::mutex g_pumpMutex;
QObject* g_pump = nullptr;
std::atomic<bool> g_scheduled{false};

// One dispatch is scheduled at a time; a post during a dispatch schedules the next one.
void ScheduleDispatch()
{
    if (g_scheduled.exchange(true)) return;
    std::lock_guard<std::mutex> lock(g_pumpMutex);
    if (!g_pump) {
        g_scheduled = false;
        return;
    }
    QMetaObject::invokeMethod(
        g_pump,
        [] {
            g_scheduled = false;
            DispatchPostedMessages();
        },
        Qt::QueuedConnection);
}

}  // namespace

void InstallMessagePump()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    {
        std::lock_guard<std::mutex> lock(g_pumpMutex);
        if (g_pump) return;
        auto* pump = new QObject(application);
        QObject::connect(pump, &QObject::destroyed, [] {
            SetPostedMessageWakeup({});
            std::lock_guard<std::mutex> lock(g_pumpMutex);
            g_pump = nullptr;
        });
        g_pump = pump;
        g_scheduled = false;
    }
    SetPostedMessageWakeup(ScheduleDispatch);
    // Messages posted before the loop existed.
    if (GetPostedMessageCount() > 0) ScheduleDispatch();
}

void RemoveMessagePump()
{
    SetPostedMessageWakeup({});
    QObject* pump;
    {
        std::lock_guard<std::mutex> lock(g_pumpMutex);
        pump = g_pump;
    }
    delete pump;  // its destroyed() handler empties g_pump
}

}  // namespace tvr::platform
