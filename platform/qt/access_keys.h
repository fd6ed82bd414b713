// Access keys (the underlined letter that Alt, or the letter alone inside an open menu, chooses) for
// menus and dialogs, given to every entry that has none yet, so that no two entries of one menu or one
// dialog share a key; and the labels of a dialog tied to the fields they stand beside, so that a label's
// key moves the focus to its field and assistive technology names the field by the label.
#pragma once

#include <QString>

#include <set>

class QMenu;
class QWidget;

namespace tvr::platform {

// The key a text marks with '&' (lower case), or a null character when it marks none ("&&" is a plain
// '&').
QChar MarkedAccessKey(const QString& text);

// The text with a key not in `used` marked, preferring the first letter of a word; the text as it is
// when it marks one already or when no letter or digit of it is free. The key taken is added to `used`.
QString WithAccessKey(const QString& text, std::set<QChar>& used);

// Marks a key on every action of the menu (not its submenus' actions) that has none; a key marked twice
// keeps its first entry and the others are given new ones.
void AssignAccessKeys(QMenu& menu);

// Ties every label without a buddy to the input field beside it in its layout (the field of its row in a
// form, the next cell of its grid row or the next item of its box), then marks keys on the tied labels,
// the buttons, check boxes and radio buttons of the window, unique in the window (in a window of tabs:
// unique among its own controls and those of each page). Safe to call again.
// Fields without a label beside them are named by the title of the group box they stand in.
void LinkLabelsAndAccessKeys(QWidget& window);

// Sets the Tab order of the window to the order its layouts hold its focus stops: top to bottom, and
// inside a row from left to right, as the window is read.
void FollowReadingOrder(QWidget& window);

// Names drop-down lists by their label for assistive technology; safe to call more than once.
void InstallFieldAccessibility();

}  // namespace tvr::platform
