/*
 * Keeps the panes as Pane records in a vector, each shown by a QLabel or by an OwnerDrawPane that
 * paints the stored text through DrawItem. SetIndicators builds the records, RebuildPaneWidget
 * makes their widgets, and the index-based setters change a record's text or widget. Prompt
 * numbers arrive as text through OnSetText, either directly or from a hovered action, and the
 * string at prompt base plus number fills the pane with id 0. The last number is kept for
 * SetLanguage.
 */
#include "controls/status_bar.h"

#include "foundation/tools.h"
#include "platform/qt/device_context.h"
#include "platform/qt/qstring_codec.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QSizePolicy>
#include <QPaintEvent>
#include <QPointer>

namespace {

// A pane whose text the status bar paints itself.
class OwnerDrawPane : public QWidget {
public:
    // Holds a pointer to the Pane's own text, so after SetPaneText a call to update is enough for
    // the next paint to show the new string.
    explicit OwnerDrawPane(const CTVRString* text, QWidget* parent) : QWidget(parent), m_pText(text)
    {
        setMinimumWidth(60);
    }

protected:
    // The widget's font and window colours are selected first, so a text without colour names
    // looks like the rest of the bar.
    void paintEvent(QPaintEvent*) override
    {
        tvr::platform::DeviceContext dc(this);
        dc.SelectObject(
            HFONT(std::make_shared<tvr::platform::FontObject>(tvr::platform::FontObject{font(), 0})));
        dc.SetBkColor(tvr::platform::FromQRgb(palette().color(QPalette::Window).rgb()));
        dc.SetTextColor(tvr::platform::FromQRgb(palette().color(QPalette::WindowText).rgb()));
        CTVRStatusBar::DrawItem(dc, CTVRRect(0, 0, width(), height()), *m_pText);
    }

private:
    const CTVRString* m_pText;
};

}  // namespace

CTVRStatusBar::CTVRStatusBar(QWidget* parent) : QStatusBar(parent)
{
    m_nLanguage = CTVRTools::IsUserLanguageNotGerman() ? 1 : 0;
}

void CTVRStatusBar::SetIndicators(const std::vector<std::uint32_t>& ids)
{
    // Old widgets are deleted, so a second call replaces the panes instead of adding to them; with
    // an empty list no pane remains and OnSetText returns -1.
    for (Pane& pane : m_Panes) {
        removeWidget(pane.widget);
        delete pane.widget;
    }
    m_Panes.clear();
    m_Panes.reserve(ids.size());  // owner-drawn panes keep a pointer to their text
    for (std::uint32_t id : ids) {
        Pane pane;
        pane.id = id;
        m_Panes.push_back(pane);
        // The widget is built for the element in the vector, not the local copy, so an owner-drawn
        // pane points at the stored text. Duplicate ids each get a pane, but CommandToIndex only
        // ever finds the first.
        RebuildPaneWidget(m_Panes.back());
    }
}

void CTVRStatusBar::RebuildPaneWidget(Pane& pane)
{
    if (pane.widget != nullptr) {
        removeWidget(pane.widget);
        delete pane.widget;
    }
    if (pane.ownerDraw) {
        pane.widget = new OwnerDrawPane(&pane.text, this);
        // A null label marks an owner-drawn pane, which SetPaneIcon and SetPaneName refuse.
        pane.label = nullptr;
    } else {
        pane.label = new QLabel(tvr::platform::ToQString(pane.text.View()), this);
        pane.widget = pane.label;
    }
    if (pane.id == 0) {
        // The message pane takes the room the window has: a long help text is cut, it never widens the
        // window past the screen.
        pane.widget->setSizePolicy(QSizePolicy::Ignored, pane.widget->sizePolicy().verticalPolicy());
        // Index 0 puts the message pane first among the normal widgets, and stretch 1 gives it the
        // spare width.
        insertWidget(0, pane.widget, 1);
    } else {
        addPermanentWidget(pane.widget);
    }
}

std::int32_t CTVRStatusBar::CommandToIndex(std::uint32_t id) const
{
    for (std::size_t i = 0; i < m_Panes.size(); ++i) {
        if (m_Panes[i].id == id) return static_cast<std::int32_t>(i);
    }
    return -1;
}

bool CTVRStatusBar::SetPaneText(std::int32_t index, const CTVRString& text)
{
    if (index < 0 || index >= GetPaneCount()) return false;
    Pane& pane = m_Panes[static_cast<std::size_t>(index)];
    // The text is stored in both modes, so GetPaneText returns it even while a label shows an
    // icon.
    pane.text = text;
    if (pane.label != nullptr) pane.label->setText(tvr::platform::ToQString(text.View()));
    pane.widget->update();
    return true;
}

CTVRString CTVRStatusBar::GetPaneText(std::int32_t index) const
{
    if (index < 0 || index >= GetPaneCount()) return CTVRString();
    return m_Panes[static_cast<std::size_t>(index)].text;
}

bool CTVRStatusBar::SetPaneIcon(std::int32_t index, const QIcon& icon)
{
    if (index < 0 || index >= GetPaneCount()) return false;
    Pane& pane = m_Panes[static_cast<std::size_t>(index)];
    if (pane.label == nullptr) return false;
    // The icon is scaled to a square of the label's line height, e.g. 16 by 16 pixels for a
    // 16-pixel font. The label then shows the pixmap in place of its text.
    const int side = pane.label->fontMetrics().height();
    pane.label->setPixmap(icon.pixmap(side, side));
    return true;
}

bool CTVRStatusBar::SetPaneName(std::int32_t index, const QString& name)
{
    if (index < 0 || index >= GetPaneCount()) return false;
    Pane& pane = m_Panes[static_cast<std::size_t>(index)];
    if (pane.label == nullptr) return false;
    pane.label->setAccessibleName(name);
    return true;
}

bool CTVRStatusBar::EnablePane(std::int32_t index, bool enable)
{
    if (index < 0 || index >= GetPaneCount()) return false;
    m_Panes[static_cast<std::size_t>(index)].widget->setEnabled(enable);
    return true;
}

bool CTVRStatusBar::SetPaneOwnerDraw(std::int32_t index, bool ownerDraw)
{
    if (index < 0 || index >= GetPaneCount()) return false;
    Pane& pane = m_Panes[static_cast<std::size_t>(index)];
    // Only a real change rebuilds; the new widget has none of the old one's icon, accessible name,
    // width or enabled state.
    if (pane.ownerDraw != ownerDraw) {
        pane.ownerDraw = ownerDraw;
        RebuildPaneWidget(pane);
    }
    return true;
}

bool CTVRStatusBar::SetPaneWidth(std::int32_t index, std::int32_t width)
{
    if (index < 0 || index >= GetPaneCount()) return false;
    m_Panes[static_cast<std::size_t>(index)].widget->setMinimumWidth(std::max(0, width));
    return true;
}

std::intptr_t CTVRStatusBar::OnSetText(const char* text)
{
    if (text == nullptr) return -1;
    const CTVRString number(text);
    m_nLastPrompt = number.ToLong();  // no number reads as 0
    CTVRString shown;
    // With base 4400 and text "1", string 4401 is loaded in the current language; a negative
    // number clears the pane.
    if (m_nLastPrompt >= 0) {
        // The sum is formed in 64 bits, so a large base plus a large number cannot wrap; a sum
        // past INT32_MAX also clears the pane.
        const std::int64_t id = static_cast<std::int64_t>(m_nPromptBase) + m_nLastPrompt;
        if (id <= INT32_MAX) shown = CTVRTools::LoadLangString(static_cast<int>(id), m_nLanguage);
    }
    const std::int32_t index = CommandToIndex(0);
    if (index < 0) return -1;
    return SetPaneText(index, shown) ? 0 : -1;
}

void CTVRStatusBar::SetLanguage(int language)
{
    // The last number goes through OnSetText again as text, so the message pane is reloaded in the
    // new language.
    m_nLanguage = language;
    CTVRString number;
    number += m_nLastPrompt;
    OnSetText(number);
}

void CTVRStatusBar::TrackActionPrompt(QAction* action, std::int32_t promptNumber)
{
    if (action == nullptr) return;
    QPointer<CTVRStatusBar> self(this);
    QObject::connect(action, &QAction::hovered, this, [self, promptNumber] {
        if (self.isNull()) return;
        CTVRString number;
        number += promptNumber;
        self->OnSetText(number);
    });
}

void CTVRStatusBar::DrawItem(tvr::platform::DeviceContext& dc, const CTVRRect& rect, const CTVRString& text)
{
    // At most two leading parts are consumed, and only ones that end in a bar and are not empty:
    // the first sets the text colour, the second fills the pane. "RED|YELLOW|Locked" draws Locked
    // in red on yellow. "GREEN|on" draws on in green over the unchanged background. "|text" has
    // its bar at 0, so nothing is consumed and the whole string is drawn.
    CTVRString rest = text;
    std::int32_t bar = rest.Find('|');
    if (bar > 0) {
        dc.SetTextColor(CTVRTools::GetColorByName(rest.Left(bar)));
        rest.Delete(0, bar + 1);
    }
    HBRUSH previous;
    bool brushSelected = false;
    bar = rest.Find('|');
    if (bar > 0) {
        // The fill covers the whole normalised rectangle, and transparent mode keeps the text from
        // painting its own background over it.
        previous = dc.SelectObject(CreateSolidBrush(CTVRTools::GetColorByName(rest.Left(bar))));
        brushSelected = true;
        const CTVRRect area = rect.GetNormalized();
        dc.PatBlt(area.left, area.top, area.right - area.left, area.bottom - area.top, PATCOPY);
        dc.SetBkMode(TRANSPARENT);
        rest.Delete(0, bar + 1);
    }
    // Text starts at the rectangle's top-left corner, with no vertical centring.
    dc.TextOut(rect.left, rect.top, rest.View());
    // Opaque mode is set again in every case; the earlier brush is put back only when this call
    // selected one.
    dc.SetBkMode(OPAQUE);
    if (brushSelected) dc.SelectObject(previous);
}
