// Where a user clicks on a tree item's check box or expand button, for tests that tick channels as the user
// does.
#pragma once

#include "controls/tree_ctrl.h"
#include "platform/qt/qstring_codec.h"

#include <QPoint>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

namespace tvr::test {

// A point on the item's check box or expand button (scrolled into view), found through the tree's own hit
// test.
inline QPoint TreePoint(CTVRTreeCtrl& tree, QTreeWidgetItem* item, CTVRTreeCtrl::HitZone zone)
{
    tree.scrollToItem(item);
    const int y = tree.visualItemRect(item).center().y();
    for (int x = 0; x < tree.viewport()->width(); ++x) {
        const CTVRTreeCtrl::HitResult hit = tree.HitTest(QPoint(x, y));
        if (hit.item == item && hit.zone == zone) return QPoint(x, y);
    }
    ADD_FAILURE() << "nothing to click on " << tvr::platform::FromQString(item->text(0));
    return QPoint();
}

}  // namespace tvr::test
