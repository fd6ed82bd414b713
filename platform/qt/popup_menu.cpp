/*
 * Builds context menus from PopupMenuItem trees and runs them. TrackPopupMenu shows nothing off
 * the main thread or for an empty list. Otherwise it calls the runner stored by
 * SetPopupMenuRunner, and without one it builds a QMenu through AddItems, but only when the
 * application object is a QApplication. RunPopupMenu wraps TrackPopupMenu with a QPointer on the
 * owner, so `deliver` runs only if the owner outlived the menu's own event loop.
 */
#include "platform/qt/popup_menu.h"

#include "platform/qt/access_keys.h"
#include "platform/qt/qstring_codec.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <mutex>

namespace tvr::platform {
namespace {

std::mutex g_runnerMutex;
// Empty until SetPopupMenuRunner stores a runner; guarded by g_runnerMutex.
PopupMenuRunner g_runner;

void AddItems(QMenu& menu, const std::vector<PopupMenuItem>& items)
{
    for (const PopupMenuItem& item : items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        if (!item.children.empty()) {
            QMenu* sub = menu.addMenu(ToQString(item.text));
            sub->setEnabled(item.enabled);
            AddItems(*sub, item.children);
            continue;
        }
        QString text = ToQString(item.text);
        if (!item.shortcut.empty()) text += QLatin1Char('\t') + QString::fromLatin1(item.shortcut);
        QAction* action = menu.addAction(text);
        // RunQMenu reads the command back with toUInt.
        action->setData(static_cast<uint>(item.command));
        action->setEnabled(item.enabled);
        // An action that is not checkable ignores setChecked, so a checked item is made checkable
        // to show its mark.
        action->setCheckable(item.checkable || item.checked);
        action->setChecked(item.checked);
    }
    // Every entry can be chosen by a letter, in either language.
    AssignAccessKeys(menu);
}

std::uint32_t RunQMenu(QWidget* owner, const QPoint& globalPos, const std::vector<PopupMenuItem>& items)
{
    // The owner may be destroyed while the menu runs, and the menu with it: never a menu on the stack.
    QPointer<QMenu> menu = new QMenu(owner);
    AddItems(*menu, items);
    QAction* chosen = menu->exec(globalPos);
    // The owner was deleted during exec and took the menu with it, so `chosen` may point at a
    // freed action.
    if (menu.isNull()) return 0;
    const std::uint32_t command = chosen != nullptr ? chosen->data().toUInt() : 0;
    delete menu.data();
    return command;
}

bool OnMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace

PopupMenuRunner SetPopupMenuRunner(PopupMenuRunner runner)
{
    std::lock_guard lock(g_runnerMutex);
    PopupMenuRunner previous = std::move(g_runner);
    g_runner = std::move(runner);
    return previous;
}

std::uint32_t TrackPopupMenu(QWidget* owner, const QPoint& globalPos, const std::vector<PopupMenuItem>& items)
{
    if (items.empty() || !OnMainThread()) return 0;
    PopupMenuRunner runner;
    {
        std::lock_guard lock(g_runnerMutex);
        // Copied out under the lock and called without it, so a runner that calls
        // SetPopupMenuRunner does not deadlock on the non-recursive mutex.
        runner = g_runner;
    }
    if (runner) return runner(owner, globalPos, items);
    // Widgets need a QApplication; a plain QCoreApplication gets 0 and no menu.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;
    return RunQMenu(owner, globalPos, items);
}

bool RunPopupMenu(QWidget* owner, const QPoint& globalPos, const std::vector<PopupMenuItem>& items,
                  const std::function<void(std::uint32_t command)>& deliver)
{
    if (owner == nullptr || items.empty() || !OnMainThread()) return false;
    // The menu runs an event loop of its own: the owner may be closed and destroyed before it returns.
    QPointer<QWidget> guard(owner);
    const std::uint32_t command = TrackPopupMenu(owner, globalPos, items);
    if (guard.isNull()) return false;
    if (deliver) deliver(command);
    return true;
}

}  // namespace tvr::platform
