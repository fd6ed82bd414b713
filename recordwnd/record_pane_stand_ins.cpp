/*
 * Simple Qt panes for the record window's title, comment, variable list and channel tree, each
 * filling itself with one child widget through a margin-less layout. The title and comment panes
 * keep the last stored text. When editing ends or the focus leaves, they compare it with the
 * edit's text. On a change they set m_bModified and send m_nNotifyMsg to m_pNotifyWnd. The
 * variable table and the channel tree are rebuilt whole from their lists whenever they are given a
 * new one or asked to refresh.
 */
#include "recordwnd/record_pane_stand_ins.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "foundation/variable.h"
#include "platform/qt/qstring_codec.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace tvr::recordwnd::standin {
namespace {

QString Q(const CTVRString& text) { return tvr::platform::ToQString(text.View()); }

CTVRString FromQ(const QString& text)
{
    return CTVRString(std::string_view(tvr::platform::FromQString(text)));
}

void FillLayout(QWidget* owner, QWidget* child)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

}  // namespace

CTVRTitleDialog::CTVRTitleDialog(QWidget* parent) : QWidget(parent), m_pEdit(new QLineEdit(this))
{
    FillLayout(this, m_pEdit);
    // editingFinished comes on Return and when the edit loses the focus, so both paths reach
    // OnEdited.
    QObject::connect(m_pEdit, &QLineEdit::editingFinished, this, [this] { OnEdited(); });
}

void CTVRTitleDialog::SetTitle(const CTVRString& title)
{
    m_Title = title;
    m_pEdit->setText(Q(title));
}

void CTVRTitleDialog::SetCreator(const CTVRString& name, const CTVRString& company)
{
    m_CreatorName = name;
    m_CreatorCompany = company;
}

CTVRString CTVRTitleDialog::GetTitle() const { return m_Title; }

void CTVRTitleDialog::Clear()
{
    // Going through SetTitle empties both the stored and the shown title; m_bModified is left as
    // it is.
    SetTitle(CTVRString());
    m_CreatorName = CTVRString();
    m_CreatorCompany = CTVRString();
}

void CTVRTitleDialog::SetReadOnly(bool readOnly)
{
    m_bReadOnly = readOnly;
    m_pEdit->setReadOnly(readOnly);
}

void CTVRTitleDialog::OnEdited()
{
    const CTVRString text = FromQ(m_pEdit->text());
    // Read-only or unchanged text changes nothing and sends nothing.
    if (m_bReadOnly || text == m_Title) return;
    m_Title = text;
    m_bModified = true;
    if (m_pNotifyWnd != nullptr) tvr::platform::SendMessage(m_pNotifyWnd, m_nNotifyMsg, 0, 0);
}

CTVRCommentDialog::CTVRCommentDialog(QWidget* parent) : QWidget(parent), m_pEdit(new QPlainTextEdit(this))
{
    FillLayout(this, m_pEdit);
    m_pEdit->installEventFilter(this);
}

void CTVRCommentDialog::SetText(const CTVRString& text)
{
    m_Text = text;
    m_pEdit->setPlainText(Q(text));
}

CTVRString CTVRCommentDialog::GetText()
{
    m_Text = FromQ(m_pEdit->toPlainText());
    return m_Text;
}

// The read-only state lives only in the edit, which the event filter consults.
void CTVRCommentDialog::SetReadOnly(bool readOnly) { m_pEdit->setReadOnly(readOnly); }

bool CTVRCommentDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only a changed text is worth telling the record window about.
    if (watched == m_pEdit && event->type() == QEvent::FocusOut && !m_pEdit->isReadOnly()) {
        // GetText overwrites m_Text, so the old text is copied first for the comparison.
        const CTVRString before = m_Text;
        if (GetText() != before) {
            m_bModified = true;
            if (m_pNotifyWnd != nullptr) tvr::platform::SendMessage(m_pNotifyWnd, m_nNotifyMsg, 0, 0);
        }
    }
    return QWidget::eventFilter(watched, event);
}

CTVRVariableDialog::CTVRVariableDialog(QWidget* parent) : QWidget(parent), m_pTable(new QTableWidget(this))
{
    FillLayout(this, m_pTable);
    m_pTable->setColumnCount(2);
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pTable->verticalHeader()->hide();
}

void CTVRVariableDialog::SetList(CTVRVariables* list)
{
    m_pList = list;
    Rebuild();
}

void CTVRVariableDialog::Rebuild()
{
    // Emptying first keeps a rebuild from adding rows twice; a null list leaves the table empty.
    m_pTable->setRowCount(0);
    if (m_pList == nullptr) return;
    for (std::int32_t i = 0; i < m_pList->GetCount(); ++i) {
        const CTVRVariable* variable = m_pList->GetAt(i);
        // Null and hidden variables get no row, so the table may have fewer rows than the list has
        // entries.
        if (variable == nullptr || variable->IsHidden()) continue;
        const int row = m_pTable->rowCount();
        m_pTable->insertRow(row);
        m_pTable->setItem(row, 0, new QTableWidgetItem(Q(variable->GetName())));
        m_pTable->setItem(row, 1, new QTableWidgetItem(Q(variable->GetStringValue())));
    }
}

std::int32_t CTVRVariableDialog::GetRowCount() const { return m_pTable->rowCount(); }

CTVRChannelTree::CTVRChannelTree(QWidget* parent) : QWidget(parent), m_pTree(new QTreeWidget(this))
{
    FillLayout(this, m_pTree);
    m_pTree->setHeaderHidden(true);
}

void CTVRChannelTree::SetSources(CTVRChannelList* channels, CTVRCurveWnd* /*curves*/,
                                 CTVRCurveWnd* /*spectra*/)
{
    m_pChannels = channels;
    Refresh();
}

void CTVRChannelTree::Refresh()
{
    // Counted even when there is no channel list.
    ++m_nRefreshCount;
    m_pTree->clear();
    if (m_pChannels == nullptr) return;
    std::map<std::string, QTreeWidgetItem*> groups;
    // Ungrouped channels are held back and added after the loop, while a group item joins the tree
    // as soon as its first channel is met: channels A in group G, B without a group and C in G end
    // up as G holding A and C, then B.
    std::vector<QTreeWidgetItem*> roots;
    for (std::uint32_t i = 0; i < m_pChannels->GetCount(); ++i) {
        const CTVRChannel* channel = m_pChannels->GetAt(i);
        if (channel == nullptr) continue;
        auto* item = new QTreeWidgetItem(QStringList{Q(channel->GetName())});
        const CTVRString group = channel->GetGroup();
        if (group.IsEmpty()) {
            roots.push_back(item);
            continue;
        }
        // The map is keyed by the group text, so every channel of one group lands under the same
        // item.
        QTreeWidgetItem*& groupItem = groups[std::string(group.View())];
        if (groupItem == nullptr) {
            groupItem = new QTreeWidgetItem(m_pTree, QStringList{Q(group)});
        }
        groupItem->addChild(item);
    }
    for (QTreeWidgetItem* item : roots) m_pTree->addTopLevelItem(item);
}

}  // namespace tvr::recordwnd::standin
