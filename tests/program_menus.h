// The main frame's menus and the curve window's context menu, reached as a user reaches them, for tests
// that drive the whole program.
#pragma once

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/y_axis.h"
#include "platform/qt/popup_menu.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <QTimer>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tvr::test {

// The item of a menu of the frame's menu bar that carries command id, or null.
inline QAction* FindMenuAction(const QMainWindow& frame, std::uint32_t id)
{
    for (QAction* top : frame.menuBar()->actions())
        if (top->menu() != nullptr)
            for (QAction* action : top->menu()->actions())
                if (!action->isSeparator() && action->data().toUInt() == id) return action;
    return nullptr;
}

// Chooses the frame's menu item as the user does: its menu opens (so the program updates its items), then
// the item is chosen. False, with nothing chosen, for an item that is not there or is greyed.
inline bool PickMenuItem(const QMainWindow& frame, std::uint32_t id)
{
    QAction* action = FindMenuAction(frame, id);
    if (action == nullptr) return false;
    for (QAction* top : frame.menuBar()->actions())
        if (top->menu() != nullptr && top->menu()->actions().contains(action))
            QMetaObject::invokeMethod(top->menu(), "aboutToShow");
    if (!action->isEnabled()) return false;
    action->trigger();
    return true;
}

// A right click in the middle of the curve window whose context menu is answered with command, as long as
// the menu offers it enabled (a user cannot choose a greyed item); otherwise the menu is dismissed. The
// menu may open only while settle() lets the events run, so the scripted answer stays in place until it
// returns: without it the real menu would open and wait for a user. True when the item was offered.
inline bool ChooseFromCurvesMenu(CTVRCurveWnd& curves, std::uint32_t command,
                                 const std::function<void()>& settle)
{
    bool offered = false;
    tvr::platform::ScopedPopupMenuRunner runner(
        [command, &offered](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>& items) {
            std::function<void(const std::vector<tvr::platform::PopupMenuItem>&)> find =
                [&](const auto& list) {
                    for (const tvr::platform::PopupMenuItem& item : list) {
                        if (item.command == command && item.enabled) offered = true;
                        find(item.children);
                    }
                };
            find(items);
            return offered ? command : 0u;
        });
    QTest::mouseClick(&curves, Qt::RightButton, {}, QPoint(curves.width() / 2, curves.height() / 2));
    settle();
    return offered;
}

// Looks for a modal dialog every 20 ms while it lives and hands each one it finds to `check` once it shows,
// one at a time; `seen` holds their titles. The check closes the dialog when it is done, or leaves it to the
// test.
class ModalDialogWatch {
public:
    explicit ModalDialogWatch(std::function<void(QDialog&)> check) : m_check(std::move(check))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible() || m_busy) return;
            m_busy = true;
            seen.push_back(dialog->windowTitle().toStdString());
            SCOPED_TRACE(seen.back());
            m_check(*dialog);
            m_busy = false;
        });
        m_timer.start(20);
    }

    std::vector<std::string> seen;

private:
    std::function<void(QDialog&)> m_check;
    bool m_busy = false;
    QTimer m_timer;
};

// The curve window's three dialogs of its own, opened as a user opens them: the options sheet and the size
// of a copied picture from the context menu, the Y axis by a double click on the first pane's axis.
inline void OpenCurveWindowDialogs(CTVRCurveWnd& curves, const std::function<void()>& settle)
{
    EXPECT_TRUE(ChooseFromCurvesMenu(curves, CTVRCurveWnd::kCmdWindowSettings, settle));
    EXPECT_TRUE(ChooseFromCurvesMenu(curves, CTVRCurveWnd::kCmdCopyToClipboard, settle));
    const CTVRRect axis = curves.GetPane(0)->GetYAxis(0)->GetRect().GetNormalized();
    QTest::mouseDClick(&curves, Qt::LeftButton, {},
                       QPoint((axis.left + axis.right) / 2, (axis.top + axis.bottom) / 2));
    settle();
}

}  // namespace tvr::test
