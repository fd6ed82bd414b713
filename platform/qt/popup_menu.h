// Context menus. A menu runs as a QMenu on the main thread (Qt widgets live there only); the command the
// user chose is then handed to the owner synchronously, the way a menu thread would send it back as a
// command message. The owner is watched while the menu is open: when it is destroyed meanwhile, nothing is
// delivered. Used by the grid, the curve window and the channel tree.
#pragma once

#include <QPoint>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace tvr::platform {

// One entry of a context menu. Texts are the program's Windows-1252 text; '&' marks the access key.
struct PopupMenuItem {
    std::string text;
    std::uint32_t command = 0;
    bool separator = false;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    std::vector<PopupMenuItem> children;  // not empty: a submenu named `text`
    // The key that gives the command without the menu, shown beside the text ("Ctrl+M"); empty for none.
    std::string shortcut;

    static PopupMenuItem Command(std::string text, std::uint32_t command)
    {
        PopupMenuItem item;
        item.text = std::move(text);
        item.command = command;
        return item;
    }
    static PopupMenuItem Separator()
    {
        PopupMenuItem item;
        item.separator = true;
        return item;
    }
    static PopupMenuItem Submenu(std::string text, std::vector<PopupMenuItem> children)
    {
        PopupMenuItem item;
        item.text = std::move(text);
        item.children = std::move(children);
        return item;
    }
};

// Shows the items at a screen point and returns the chosen command, 0 when the menu was dismissed.
using PopupMenuRunner = std::function<std::uint32_t(QWidget* owner, const QPoint& globalPos,
                                                    const std::vector<PopupMenuItem>& items)>;

// Runs the menu with the current runner (a QMenu unless a test replaced it). Main thread only; elsewhere
// it shows nothing and returns 0.
std::uint32_t TrackPopupMenu(QWidget* owner, const QPoint& globalPos,
                             const std::vector<PopupMenuItem>& items);

// Runs the menu, then calls `deliver` with the command (0 when dismissed) when the owner still exists.
// Returns whether `deliver` ran. A null owner or an empty menu delivers nothing.
bool RunPopupMenu(QWidget* owner, const QPoint& globalPos, const std::vector<PopupMenuItem>& items,
                  const std::function<void(std::uint32_t command)>& deliver);

// Replaces the runner (tests answer menus without a display); an empty function restores the QMenu.
// Returns the runner it replaces.
PopupMenuRunner SetPopupMenuRunner(PopupMenuRunner runner);

// Puts a runner in place for the lifetime of the object and restores the previous one afterwards.
class ScopedPopupMenuRunner {
public:
    explicit ScopedPopupMenuRunner(PopupMenuRunner runner) : m_previous(SetPopupMenuRunner(std::move(runner)))
    {
    }
    ~ScopedPopupMenuRunner() { SetPopupMenuRunner(std::move(m_previous)); }
    ScopedPopupMenuRunner(const ScopedPopupMenuRunner&) = delete;
    ScopedPopupMenuRunner& operator=(const ScopedPopupMenuRunner&) = delete;

private:
    PopupMenuRunner m_previous;
};

}  // namespace tvr::platform
