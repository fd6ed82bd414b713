// A top-level window's frame as the window manager drew it, and placing the whole frame on the screen. The
// frame is known only once the window manager has taken the shown window: before that a window's frame
// geometry is its client geometry, and a size fitted then leaves the borders and the title bar off the
// screen.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

#include <functional>

class QWidget;

namespace tvr::platform {

// The window manager's borders around a top-level window: zero while it has none (not yet shown, not yet
// framed, or no window manager at all).
QMargins WindowFrameMargins(const QWidget& window);

// How far `outer` must move to lie inside `area`: the far edges first, then the near ones, so a window
// larger than the area still shows its top-left corner (its title bar).
QPoint ShiftIntoArea(const QRect& outer, const QRect& area);

// The free area of the screen the window is on (the primary screen when it has none yet); invalid when
// there is no screen.
QRect AvailableArea(const QWidget& window);

// Calls `framed` once, when the window manager has put its frame around the window (the first move or
// resize after which the window's frame margins are not zero). Nothing is called when the window is never
// framed, or when it is destroyed first.
void CallOnceFramed(QWidget& window, std::function<void()> framed);

}  // namespace tvr::platform
