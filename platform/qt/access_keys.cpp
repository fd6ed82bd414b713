#include "platform/qt/access_keys.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace tvr::platform {

namespace {

// The part of a menu text before its shortcut column.
qsizetype LabelEnd(const QString& text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    return tab < 0 ? text.size() : tab;
}

QString WithoutMark(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        QString plain = text;
        plain.remove(i, 1);
        return plain;
    }
    return text;
}

bool IsInputField(const QWidget* widget)
{
    if (widget == nullptr || qobject_cast<const QLabel*>(widget) != nullptr) return false;
    if (qobject_cast<const QAbstractButton*>(widget) != nullptr) return false;
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QAbstractScrollArea*>(widget) != nullptr;
}

// The layout item beside the label in `layout` or one of its inner layouts (the field of its row in a
// form, the next cell of its grid row, the next item of its box); null when there is none.
QLayoutItem* ItemBeside(QLayout* layout, QLabel* label, bool& found)
{
    if (layout == nullptr) return nullptr;
    const int index = layout->indexOf(label);
    if (index >= 0) {
        found = true;
        if (auto* form = qobject_cast<QFormLayout*>(layout)) {
            int row = 0;
            QFormLayout::ItemRole role = QFormLayout::LabelRole;
            form->getWidgetPosition(label, &row, &role);
            return role == QFormLayout::LabelRole ? form->itemAt(row, QFormLayout::FieldRole) : nullptr;
        }
        if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            QLayoutItem* beside = grid->itemAtPosition(row, column + columnSpan);
            // A label over its field, as over a list or a picture: the cell below (beside it may stand the
            // label of the next column's field).
            if (beside == nullptr || qobject_cast<QLabel*>(beside->widget()) != nullptr)
                return grid->itemAtPosition(row + rowSpan, column);
            return beside;
        }
        return layout->itemAt(index + 1);
    }
    for (int i = 0; i < layout->count() && !found; ++i) {
        if (QLayout* inner = layout->itemAt(i)->layout()) {
            if (QLayoutItem* item = ItemBeside(inner, label, found)) return item;
        }
    }
    return nullptr;
}

// The text a reader hears for a label: without its access key mark.
QString Plain(const QString& text)
{
    QString plain = WithoutMark(text);
    plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return plain.trimmed();
}

// A button that shows a picture in place of a text (a colour or a font sample): the label beside it says
// what it is for.
bool IsPictureButton(const QWidget* widget)
{
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    return button != nullptr && button->text().isEmpty();
}

// Every field the item holds, in layout order.
void FieldsOf(QLayoutItem* item, std::vector<QWidget*>& fields)
{
    if (item == nullptr) return;
    if (QWidget* widget = item->widget()) {
        if (IsInputField(widget) || IsPictureButton(widget)) fields.push_back(widget);
        return;
    }
    if (QLayout* inner = item->layout()) {
        for (int i = 0; i < inner->count(); ++i) FieldsOf(inner->itemAt(i), fields);
    }
}

// A drop-down list is named by what it is for, as every other field; the framework's own interface on
// this desktop names it by the entry it shows.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override
    {
        const auto* combo = static_cast<QComboBox*>(widget());
        if (t == QAccessible::Value) return combo->currentText();
        if (t == QAccessible::Name && combo->accessibleName().isEmpty()) {
            for (QLabel* label : combo->window()->findChildren<QLabel*>())
                if (label->buddy() == combo) return Plain(label->text());
            return combo->currentText();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* ComboFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QComboBox") || object == nullptr) return nullptr;
    auto* combo = qobject_cast<QComboBox*>(object);
    return combo != nullptr ? new ComboAccessible(combo) : nullptr;
}

void StopsInLayoutOrder(QLayout* layout, std::vector<QWidget*>& stops);

// The stops of a page of tabs: the fields inside a scrolled page, not its frame.
void StopsOfPage(QWidget* page, std::vector<QWidget*>& stops)
{
    if (auto* scroll = qobject_cast<QScrollArea*>(page)) page = scroll->widget();
    if (page != nullptr) StopsInLayoutOrder(page->layout(), stops);
}

// The window's focus stops in the order its layouts hold them: the order they are read in.
void StopsInLayoutOrder(QLayout* layout, std::vector<QWidget*>& stops)
{
    if (layout == nullptr) return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QLayout* inner = item->layout()) {
            StopsInLayoutOrder(inner, stops);
            continue;
        }
        // Hidden fields take their place too: a dialog shows them when a choice asks for them, and Tab passes
        // over them while they are hidden.
        QWidget* widget = item->widget();
        if (widget == nullptr) continue;
        if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            // The tabs, then each page as it is read: Tab passes over the stops of the pages not shown.
            if ((tabs->tabBar()->focusPolicy() & Qt::TabFocus) != 0) stops.push_back(tabs->tabBar());
            for (int page = 0; page < tabs->count(); ++page) StopsOfPage(tabs->widget(page), stops);
            continue;
        }
        const bool stop = (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->focusProxy() == nullptr;
        if (stop) stops.push_back(widget);
        if (qobject_cast<QScrollArea*>(widget) != nullptr) {
            StopsOfPage(widget, stops);
        } else if (qobject_cast<QComboBox*>(widget) != nullptr ||
                   qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
                   qobject_cast<QAbstractScrollArea*>(widget) != nullptr) {
            // One stop: what is inside is the control's own.
        } else if (widget->layout() != nullptr) {
            StopsInLayoutOrder(widget->layout(), stops);
        } else if (!stop) {
            // A compound window that places its children itself: they are read in the order it made them.
            for (QWidget* child : widget->findChildren<QWidget*>()) {
                if (!child->isHidden() && (child->focusPolicy() & Qt::TabFocus) != 0 &&
                    child->focusProxy() == nullptr && child->window() == widget->window())
                    stops.push_back(child);
            }
        }
    }
}

// Gives every text a key of its own: marks taken twice lose the later ones, then the unmarked get new
// ones. `texts` are changed in place.
void AssignUnique(std::vector<QString>& texts)
{
    std::set<QChar> used;
    std::vector<bool> open(texts.size(), false);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QChar key = MarkedAccessKey(texts[i]);
        if (key.isNull() || used.count(key) != 0) {
            if (!key.isNull()) texts[i] = WithoutMark(texts[i]);
            open[i] = true;
        } else {
            used.insert(key);
        }
    }
    // Texts of few letters first: a short "Colour:" beside a long "Colour Gradient" would otherwise find its
    // letters taken.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (open[i]) order.push_back(i);
    const auto letters = [&texts](std::size_t i) {
        std::set<QChar> distinct;
        const QString& text = texts[i];
        for (qsizetype k = 0; k < LabelEnd(text); ++k)
            if (text[k].isLetterOrNumber()) distinct.insert(text[k].toLower());
        return distinct.size();
    };
    std::stable_sort(order.begin(), order.end(),
                     [&letters](std::size_t a, std::size_t b) { return letters(a) < letters(b); });
    for (const std::size_t i : order) texts[i] = WithAccessKey(texts[i], used);
}

// The texts of labels and buttons with keys unique among them; those that mark one already keep it where
// no earlier one took it.
void MarkUnique(const std::vector<QWidget*>& widgets)
{
    std::vector<QString> texts;
    for (QWidget* widget : widgets) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts.push_back(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts.push_back(button->text());
    }
    AssignUnique(texts);
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        if (auto* label = qobject_cast<QLabel*>(widgets[i])) {
            if (label->text() != texts[i]) label->setText(texts[i]);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widgets[i])) {
            if (button->text() != texts[i]) button->setText(texts[i]);
        }
    }
}

}  // namespace

QChar MarkedAccessKey(const QString& text)
{
    const qsizetype end = LabelEnd(text);
    for (qsizetype i = 0; i + 1 < end; ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return QChar();
}

QString WithAccessKey(const QString& text, std::set<QChar>& used)
{
    const QChar marked = MarkedAccessKey(text);
    if (!marked.isNull()) {
        used.insert(marked);
        return text;
    }
    const qsizetype end = LabelEnd(text);
    auto free = [&](qsizetype i) {
        return text[i].isLetterOrNumber() && used.count(text[i].toLower()) == 0 &&
               (i == 0 || text[i - 1] != QLatin1Char('&'));
    };
    qsizetype chosen = -1;
    // Word starts first: a key that begins a word is the one a reader guesses.
    for (qsizetype i = 0; i < end && chosen < 0; ++i) {
        const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
        if (wordStart && free(i)) chosen = i;
    }
    for (qsizetype i = 0; i < end && chosen < 0; ++i) {
        if (free(i)) chosen = i;
    }
    if (chosen < 0) return text;
    used.insert(text[chosen].toLower());
    QString keyed = text;
    keyed.insert(chosen, QLatin1Char('&'));
    return keyed;
}

void AssignAccessKeys(QMenu& menu)
{
    std::vector<QAction*> actions;
    std::vector<QString> texts;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() || action->text().isEmpty()) continue;
        actions.push_back(action);
        texts.push_back(action->text());
    }
    AssignUnique(texts);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (actions[i]->text() != texts[i]) actions[i]->setText(texts[i]);
    }
}

void InstallFieldAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(ComboFactory);
        return true;
    }();
    (void)installed;
}

void FollowReadingOrder(QWidget& window)
{
    std::vector<QWidget*> stops;
    StopsInLayoutOrder(window.layout(), stops);
    for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void LinkLabelsAndAccessKeys(QWidget& window)
{
    InstallFieldAccessibility();
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->buddy() != nullptr || label->text().trimmed().isEmpty() ||
            label->parentWidget() == nullptr)
            continue;
        if (label->textFormat() == Qt::RichText) continue;
        bool found = false;
        std::vector<QWidget*> fields;
        FieldsOf(ItemBeside(label->parentWidget()->layout(), label, found), fields);
        if (fields.empty()) continue;
        label->setBuddy(fields.front());
        if (IsPictureButton(fields.front()) && fields.front()->accessibleName().isEmpty())
            fields.front()->setAccessibleName(Plain(label->text()));
        // A label before a row of fields (a date and its time parts) names each of them.
        for (std::size_t i = 1; i < fields.size(); ++i)
            if (fields[i]->accessibleName().isEmpty()) fields[i]->setAccessibleName(Plain(label->text()));
    }
    // Fields with no label of their own are named by the group they stand in.
    for (QWidget* field : window.findChildren<QWidget*>()) {
        if (!IsInputField(field) || !field->accessibleName().isEmpty()) continue;
        bool labelled = false;
        for (QLabel* label : window.findChildren<QLabel*>()) labelled = labelled || label->buddy() == field;
        if (labelled) continue;
        auto* group = qobject_cast<QGroupBox*>(field->parentWidget());
        if (group != nullptr && !group->title().isEmpty()) field->setAccessibleName(Plain(group->title()));
    }
    // The keys are unique among what can be seen at once: the window's own controls, and each page of its
    // tabs with them (a key on a hidden page does nothing).
    std::vector<QWidget*> pages;
    for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
        if (tabs->window() == &window)
            for (int i = 0; i < tabs->count(); ++i) pages.push_back(tabs->widget(i));
    const auto pageOf = [&pages](QWidget* widget) -> QWidget* {
        for (QWidget* page : pages)
            if (page->isAncestorOf(widget)) return page;
        return nullptr;
    };
    std::vector<QWidget*> common;
    std::vector<std::vector<QWidget*>> onPage(pages.size());
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->window() != &window) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->buddy() == nullptr) continue;
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (button->text().isEmpty()) continue;
        } else {
            continue;
        }
        QWidget* page = pageOf(widget);
        if (page == nullptr) {
            common.push_back(widget);
        } else {
            const auto at = std::find(pages.begin(), pages.end(), page) - pages.begin();
            onPage[static_cast<std::size_t>(at)].push_back(widget);
        }
    }
    MarkUnique(common);
    for (const std::vector<QWidget*>& page : onPage) {
        std::vector<QWidget*> shown = common;
        shown.insert(shown.end(), page.begin(), page.end());
        MarkUnique(shown);
    }
}

}  // namespace tvr::platform
