// Checks that a window shows everything it holds, as a user sees it: every child inside the window,
// no text of a label, check box, radio button, push button or group box cut, every grid column as wide
// as the texts it shows, and every text in the session's language. Each check returns one line per
// problem found, naming the widget and its text, so a failing test says what a user would have seen.
#pragma once

#include "controls/spreadsheet.h"
#include "platform/qt/qstring_codec.h"
#include "res/string_table.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tvr::test {

inline std::string Describe(const QWidget* widget, const QString& text = QString())
{
    std::string name = widget->metaObject()->className();
    if (!text.isEmpty()) name += " '" + text.toStdString() + "'";
    return name;
}

// The window's visible descendants, outermost first. Compound controls (scroll areas, combo boxes, edits,
// spin boxes) count as one: their insides are Qt's.
inline void ForEachShownChild(QWidget& window, const std::function<void(QWidget&)>& visit)
{
    std::function<void(QWidget&)> walk = [&](QWidget& parent) {
        for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() || !child->isVisibleTo(&window)) continue;
            visit(*child);
            if (qobject_cast<QAbstractScrollArea*>(child) != nullptr ||
                qobject_cast<QComboBox*>(child) != nullptr || qobject_cast<QLineEdit*>(child) != nullptr ||
                qobject_cast<QAbstractSpinBox*>(child) != nullptr ||
                qobject_cast<QMenuBar*>(child) != nullptr)
                continue;
            walk(*child);
        }
    };
    walk(window);
}

// Every shown child lies inside its parent (and so inside the window), and no text-bearing control is
// narrower than it needs to show its text.
inline std::vector<std::string> FitProblems(QWidget& window)
{
    std::vector<std::string> problems;
    ForEachShownChild(window, [&](QWidget& child) {
        const QRect inParent = child.geometry();
        const QRect parentArea = child.parentWidget()->rect();
        if (!parentArea.contains(inParent)) {
            const QRect r(child.mapTo(&window, QPoint(0, 0)), child.size());
            problems.push_back(Describe(&child) + " at " + std::to_string(r.x()) + "," +
                               std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                               std::to_string(r.height()) + " lies outside its parent " +
                               Describe(child.parentWidget()));
        }
        auto narrow = [&](const QString& text, int needed, int high) {
            if (child.width() < needed)
                problems.push_back(Describe(&child, text) + " is " + std::to_string(child.width()) +
                                   " wide, its text needs " + std::to_string(needed));
            // Squeezed rows cut a text as well as narrow columns do.
            if (child.height() < high)
                problems.push_back(Describe(&child, text) + " is " + std::to_string(child.height()) +
                                   " high, its text needs " + std::to_string(high));
        };
        if (auto* label = qobject_cast<QLabel*>(&child)) {
            if (label->wordWrap()) {
                if (label->hasHeightForWidth() && child.height() < label->heightForWidth(child.width()))
                    problems.push_back(Describe(&child, label->text()) + " is " +
                                       std::to_string(child.height()) + " high, its wrapped text needs " +
                                       std::to_string(label->heightForWidth(child.width())));
            } else {
                narrow(label->text(), label->sizeHint().width(), label->sizeHint().height());
            }
        } else if (auto* push = qobject_cast<QPushButton*>(&child)) {
            // The size hint of a push button holds the style's smallest button width too; a narrower button
            // (a "..." button) still shows its whole text when the text and the margins fit.
            QString text = push->text();
            text.remove(QLatin1Char('&'));
            int needed = push->fontMetrics().horizontalAdvance(text) +
                         2 * push->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push);
            if (!push->icon().isNull()) needed += push->iconSize().width() + 4;
            narrow(push->text(), std::min(needed, push->sizeHint().width()), push->sizeHint().height());
        } else if (auto* button = qobject_cast<QAbstractButton*>(&child)) {
            // An arrow-only button (the halves of an up-down pair) has no text to cut.
            if (!button->text().isEmpty() || !button->icon().isNull())
                narrow(button->text(), button->sizeHint().width(), button->sizeHint().height());
        } else if (auto* group = qobject_cast<QGroupBox*>(&child)) {
            narrow(group->title(), group->minimumSizeHint().width(), group->minimumSizeHint().height());
        }
    });
    return problems;
}

// Every column is at least as wide as its title and the cell texts it shows, drawn in their fonts at their
// offsets (the rows on screen; in virtual mode the rows the grid holds for the screen).
inline std::vector<std::string> GridColumnProblems(CTVRSpreadsheet& grid)
{
    std::vector<std::string> problems;
    auto textWidth = [&grid](const CTVRString& text, const CTVRFont* font) {
        return std::max(grid.MeasureText(text, font) - 10, 0);  // MeasureText adds a 10-pixel margin
    };
    std::int64_t first = 0;
    std::int64_t last = -1;
    if (grid.IsVirtualMode()) {
        last = grid.GetShownRows() - 1;
    } else {
        first = std::max<std::int64_t>(grid.GetVisibleRange().firstRow, 0);
        last = std::min<std::int64_t>(grid.GetVisibleRange().lastRow, grid.GetRowCount() - 1);
    }
    for (std::int32_t c = 0; c < grid.GetColumnCount(); ++c) {
        const CTVRSpreadsheetColumn& column = *grid.GetColumn(c);
        auto check = [&](const CTVRString& text, int needed, const char* what) {
            if (column.width < needed)
                problems.push_back("column " + std::to_string(c) + " '" + std::string(column.title.View()) +
                                   "' is " + std::to_string(column.width) + " wide, its " + what + " '" +
                                   std::string(text.View()) + "' needs " + std::to_string(needed));
        };
        check(column.title, textWidth(column.title, column.headerFont), "title");
        for (std::int64_t r = first; r <= last; ++r) {
            const CTVRSpreadsheetCell* cell = grid.GetCell(c, static_cast<std::int32_t>(r));
            if (cell == nullptr || cell->text.IsEmpty()) continue;
            check(cell->text, textWidth(cell->text, cell->font) + std::abs(column.xOffset), "text");
        }
    }
    return problems;
}

// The cell area of the grid's last row lies whole inside its viewport at the grid's present scrolling.
inline bool LastRowInView(const CTVRSpreadsheet& grid)
{
    const CTVRGridGeometry g = grid.Geometry();
    const std::int64_t last = g.rowCount - 1;
    if (last < 0) return true;
    const std::int64_t first = g.FirstVisibleRow();
    if (last < first) return false;
    const std::int64_t bottom = g.BodyTop() + (last - first) * g.Pitch() + g.Shift() + g.RowHeightUsed();
    return bottom <= grid.viewport()->height();
}

// Clicks a part of a scroll bar once, as a user does: the arrow at its end (SC_ScrollBarAddLine) or the
// track after the thumb (SC_ScrollBarAddPage).
inline void ClickScrollBar(QScrollBar& bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = bar.orientation();
    if (bar.orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    const QRect area = bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, area.center());
}

// Every row of the grid can be reached: rows that do not fit show the vertical scroll bar, and clicking
// its down arrow brings the last row whole into view. With `sizedToTable` (a window sized to its table)
// the columns fill the grid's width: no strip beside the last column that reads as an empty column.
inline std::vector<std::string> GridReachProblems(CTVRSpreadsheet& grid, bool sizedToTable)
{
    std::vector<std::string> problems;
    const CTVRGridGeometry::Extent extent = grid.GetTableExtent(true);
    QScrollBar* bar = grid.verticalScrollBar();
    const bool overflow = extent.height > grid.viewport()->height();
    const bool barShown = bar != nullptr && bar->isVisibleTo(&grid) && bar->isEnabled();
    if (overflow && !barShown) {
        problems.push_back("the table is " + std::to_string(extent.height) + " high in a grid " +
                           std::to_string(grid.viewport()->height()) +
                           " high, and no vertical scroll bar shows");
    } else if (barShown) {
        // Pages first, then rows, each for as long as the view moves.
        for (const QStyle::SubControl part : {QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarAddLine}) {
            while (!LastRowInView(grid)) {
                const std::int64_t before = grid.Geometry().verticalOffset;
                ClickScrollBar(*bar, part);
                if (grid.Geometry().verticalOffset == before) break;
            }
        }
    }
    if (!LastRowInView(grid))
        problems.push_back("the last row '" +
                           std::string(grid.GetCellText(0, grid.GetRowCount() - 1).View()) +
                           "' cannot be brought into view");
    if (sizedToTable && grid.viewport()->width() > extent.width + 3)
        problems.push_back("the grid is " + std::to_string(grid.viewport()->width()) + " wide for a table " +
                           std::to_string(extent.width) +
                           " wide: an empty column stands beside the last one");
    return problems;
}

// The texts of the string table that only one of the two languages uses (mnemonic marks removed).
struct OneLanguageTexts {
    std::set<QString> german;
    std::set<QString> english;
};

inline QString PlainText(QString text)
{
    text.remove(QLatin1Char('&'));
    return text.trimmed();
}

inline const OneLanguageTexts& LanguageTexts()
{
    static const OneLanguageTexts texts = [] {
        OneLanguageTexts t;
        std::set<QString> german, english;
        const auto& table = tvr::res::ProgramStrings().Texts();
        for (const auto& [id, text] : table) {
            // German at the id, English at id + 1000, in the program's, the library's and our own block.
            const bool germanId =
                (id >= 4000 && id < 5000) || (id >= 10000 && id < 11000) || (id >= 80000 && id < 81000);
            const auto english_ = table.find(id + 1000);
            if (!germanId || english_ == table.end() || text == english_->second) continue;
            german.insert(PlainText(tvr::platform::ToQString(text)));
            english.insert(PlainText(tvr::platform::ToQString(english_->second)));
        }
        for (const QString& g : german)
            if (english.count(g) == 0 && !g.isEmpty()) t.german.insert(g);
        for (const QString& e : english)
            if (german.count(e) == 0 && !e.isEmpty()) t.english.insert(e);
        return t;
    }();
    return texts;
}

// Every visible text of the window (title, labels, buttons, group boxes, list items and headings, menus,
// grid titles) that belongs to the other language only. language: 0 German, 1 English.
inline std::vector<std::string> LanguageProblems(QWidget& window, int language)
{
    const std::set<QString>& foreign = language == 0 ? LanguageTexts().english : LanguageTexts().german;
    std::vector<std::string> problems;
    auto check = [&](const QWidget* widget, const QString& shown) {
        const QString text = PlainText(shown);
        if (text.isEmpty()) return;
        // A caption or a label may carry a name after ": ".
        const QString head = text.section(QStringLiteral(": "), 0, 0).trimmed();
        if (foreign.count(text) != 0 || foreign.count(head) != 0)
            problems.push_back(Describe(widget, shown) + " is in the other language");
    };
    auto checkMenu = [&](const QWidget* owner, const QList<QAction*>& actions) {
        for (QAction* action : actions) {
            check(owner, action->text());
            if (action->menu() != nullptr)
                for (QAction* item : action->menu()->actions()) check(owner, item->text());
        }
    };
    check(&window, window.windowTitle());
    ForEachShownChild(window, [&](QWidget& child) {
        if (auto* label = qobject_cast<QLabel*>(&child)) check(&child, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(&child)) check(&child, button->text());
        if (auto* group = qobject_cast<QGroupBox*>(&child)) check(&child, group->title());
        if (auto* combo = qobject_cast<QComboBox*>(&child))
            for (int i = 0; i < combo->count(); ++i) check(&child, combo->itemText(i));
        if (auto* tree = qobject_cast<QTreeWidget*>(&child)) {
            if (QTreeWidgetItem* header = tree->headerItem())
                for (int c = 0; c < tree->columnCount(); ++c) check(&child, header->text(c));
        }
        if (auto* menuBar = qobject_cast<QMenuBar*>(&child)) checkMenu(&child, menuBar->actions());
        if (auto* grid = dynamic_cast<CTVRSpreadsheet*>(&child)) {
            for (std::int32_t c = 0; c < grid->GetColumnCount(); ++c)
                check(&child, tvr::platform::ToQString(grid->GetColumn(c)->title.View()));
        }
    });
    return problems;
}

}  // namespace tvr::test
