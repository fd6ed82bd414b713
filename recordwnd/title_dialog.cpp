/*
 * Draws the title strip and lets the user edit its title in place. Each setter stores its value
 * and calls BuildLines, which rebuilds the date and creator lines, sets the accessible name and
 * description, and schedules a repaint. paintEvent measures the right block, then draws the title
 * on the left, shortened to fit, and the two lines centred on the right. A left double click
 * inside the title's band opens a CTVREditCtrl that reports back through the strip's message
 * handle; WindowProc passes that message to OnEditEnd, which takes the new title and notifies the
 * record window.
 */
#include "recordwnd/title_dialog.h"

#include "curvewnd/readable_colour.h"

#include "controls/draw_context.h"
#include "foundation/tools.h"
#include "platform/locale_text.h"
#include "platform/qt/device_context.h"
#include "platform/qt/qstring_codec.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include <algorithm>
#include <memory>

namespace {

constexpr std::int32_t kStringDateTime = 10101;
constexpr std::int32_t kStringCreatedBy = 10102;

// Measures on a 1x1 memory context, so text widths are known outside a paint, as in a double click
// that comes before any repaint.
QSize Extent(const CTVRFont& font, const CTVRString& text)
{
    auto dc = tvr::platform::DeviceContext::CreateMemoryDC(1, 1);
    dc->SelectObject(font.GetFont());
    return dc->GetTextExtent(text.View());
}

// The strip to assistive technology: a label whose name is the title and whose description holds the
// date and creator lines.
class TitleAccessible : public QAccessibleWidget {
public:
    explicit TitleAccessible(QWidget* strip) : QAccessibleWidget(strip, QAccessible::StaticText) {}
};

QAccessibleInterface* TitleFactory(const QString& className, QObject* object)
{
    // Qt reports the class name it finds for the object; the dynamic_cast then narrows it to the
    // strip, and null lets Qt fall back to its own interfaces for every other widget.
    if (className != QLatin1String("QWidget") || object == nullptr) return nullptr;
    if (auto* strip = dynamic_cast<CTVRTitleDialog*>(object)) return new TitleAccessible(strip);
    return nullptr;
}

}  // namespace

// Language 1 when the user's language is not German, 0 otherwise; BuildLines picks the time locale
// by this value.
CTVRTitleDialog::CTVRTitleDialog(QWidget* parent)
    : QWidget(parent), m_nLanguage(CTVRTools::IsUserLanguageNotGerman() ? 1 : 0)
{
    // Messages sent to the strip's handle, the editor's end message among them, are routed to
    // WindowProc.
    m_Handle.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    m_TitleFont.m_FaceName = "Arial1";
    m_TitleFont.m_Height = -14;
    m_TitleFont.m_Weight = FW_BOLD;
    m_TitleFont.m_CharSet = 0;
    m_TitleFont.m_OutPrecision = 5;
    m_TitleFont.m_ClipPrecision = 2;
    m_TitleFont.m_Quality = 1;
    m_TitleFont.m_PitchAndFamily = 16;
    m_LineFont.m_FaceName = "Arial";
    m_LineFont.m_Height = -11;
    m_LineFont.m_Weight = FW_NORMAL;
    m_LineFont.m_CharSet = 0;
    m_LineFont.m_OutPrecision = 3;
    m_LineFont.m_ClipPrecision = 2;
    m_LineFont.m_Quality = 1;
    m_LineFont.m_PitchAndFamily = 34;
    // The pane behind the strip paints nothing, so the strip fills its own background before its texts;
    // otherwise a new title lands on the old one and a resized strip shows whatever was there before.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
    // A function-local static, so the factory is installed once per process however many strips
    // are made.
    static const bool installed = [] {
        QAccessible::installFactory(TitleFactory);
        return true;
    }();
    (void)installed;
}

CTVRTitleDialog::~CTVRTitleDialog()
{
    // The handle goes first so no message reaches WindowProc while the strip is being torn down;
    // the QPointer is null if the editor was already deleted.
    m_Handle.Destroy();
    if (!m_pEditor.isNull()) delete m_pEditor.data();
}

void CTVRTitleDialog::SetTitle(const CTVRString& title)
{
    m_Title = title;
    BuildLines();
}

void CTVRTitleDialog::SetTime(const CTVRTime& time)
{
    m_StartTime = time;
    BuildLines();
}

void CTVRTitleDialog::SetCreator(const CTVRString& name, const CTVRString& company)
{
    m_CreatorName = name;
    m_CreatorCompany = company;
    BuildLines();
}

void CTVRTitleDialog::SetLanguage(std::int32_t language)
{
    m_nLanguage = language;
    BuildLines();
}

void CTVRTitleDialog::Clear()
{
    m_Title.Empty();
    m_CreatorName.Empty();
    m_CreatorCompany.Empty();
    BuildLines();
}

void CTVRTitleDialog::BuildLines()
{
    m_CreatorLine.Empty();
    // The line is built when either part is set, so a name "A" with an empty company still gives
    // the label, then " A, ".
    if (!m_CreatorName.IsEmpty() || !m_CreatorCompany.IsEmpty()) {
        m_CreatorLine = CTVRTools::LoadLangString(kStringCreatedBy, m_nLanguage);
        m_CreatorLine += " ";
        m_CreatorLine += m_CreatorName;
        m_CreatorLine += ", ";
        m_CreatorLine += m_CreatorCompany;
    }
    // The date line's month names follow the strip's language.
    tvr::platform::SetCurrentTimeLocale(m_nLanguage == 0 ? "german-austrian" : "enu");
    m_DateLine.Empty();
    // A default-constructed time counts as no time, and the date line stays empty.
    if (m_StartTime != CTVRTime()) {
        m_DateLine = CTVRTools::LoadLangString(kStringDateTime, m_nLanguage);
        m_DateLine += " ";
        m_DateLine += m_StartTime.Format("%d %B %Y %H:%M:%S");
    }
    update();
    const QString title = tvr::platform::ToQString(m_Title.View());
    // An empty title falls back to a language string, so screen readers still have a name for the
    // strip.
    setAccessibleName(title.isEmpty()
                          ? tvr::platform::ToQString(CTVRTools::LoadLangString(80804, m_nLanguage).View())
                          : title);
    QStringList lines;
    if (!m_DateLine.IsEmpty()) lines << tvr::platform::ToQString(m_DateLine.View());
    if (!m_CreatorLine.IsEmpty()) lines << tvr::platform::ToQString(m_CreatorLine.View());
    // The lines are joined as "date. creator"; an empty line is left out, so no lone separator
    // remains.
    setAccessibleDescription(lines.join(QStringLiteral(". ")));
}

std::int32_t CTVRTitleDialog::MeasureRightBlock() const
{
    return std::max(Extent(m_LineFont, m_DateLine).width(), Extent(m_LineFont, m_CreatorLine).width());
}

void CTVRTitleDialog::paintEvent(QPaintEvent* /*event*/)
{
    tvr::platform::DeviceContext dc(this);
    const std::int32_t width = this->width();
    const std::int32_t height = this->height();
    dc.SetBkMode(TRANSPARENT);

    dc.SelectObject(m_LineFont.GetFont());
    const QSize dateExtent = dc.GetTextExtent(m_DateLine.View());
    const QSize creatorExtent = dc.GetTextExtent(m_CreatorLine.View());
    // Stored for the double-click hit test and for GetRightBlockWidth.
    m_nRightBlockWidth = std::max(dateExtent.width(), creatorExtent.width());

    // The recording's navy where it reads on the desktop's background; the desktop's text colour where
    // it would not (a dark theme).
    const QColor background = palette().color(backgroundRole());
    // A COLORREF keeps red in the low byte, green in the next byte and blue in bits 16 to 23.
    const COLORREF backgroundRef =
        static_cast<COLORREF>(background.red() | (background.green() << 8) | (background.blue() << 16));
    const QColor text = palette().color(foregroundRole());
    const COLORREF textRef = static_cast<COLORREF>(text.red() | (text.green() << 8) | (text.blue() << 16));
    const COLORREF titleColour =
        tvr::curvewnd::ContrastRatio(kTitleColor, backgroundRef) >= 4.5 ? kTitleColor : textRef;
    dc.SelectObject(m_TitleFont.GetFont());
    dc.SetTextColor(titleColour);
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    const QSize titleExtent = dc.GetTextExtent(m_Title.View());
    // A title longer than the room left of the lines ran under the date: it ends in "..." where the room
    // for editing it ends.
    const CTVRString shown =
        m_nRightBlockWidth > 0 ? FitTextToWidth(&dc, m_Title, width - m_nRightBlockWidth - 30 - 10) : m_Title;
    dc.TextOut(10, height / 2 - titleExtent.height() / 2, shown.View());

    dc.SelectObject(m_LineFont.GetFont());
    dc.SetTextColor(textRef);
    const std::int32_t x = width - m_nRightBlockWidth / 2 - 10;
    dc.SetTextAlign(TA_CENTER | TA_TOP);
    // The lines are centred at one third and two thirds of the height: height 60 puts them at y 20
    // and 40, each raised by half its own height.
    if (!m_DateLine.IsEmpty()) dc.TextOut(x, height / 6 * 2 - dateExtent.height() / 2, m_DateLine.View());
    if (!m_CreatorLine.IsEmpty()) {
        dc.TextOut(x, height / 6 * 4 - creatorExtent.height() / 2, m_CreatorLine.View());
    }
    dc.Finish();
    // The frame is drawn after Finish with a separate QPainter, and only when focus came from the
    // keyboard, so a mouse click shows no frame.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        QPainter frame(this);
        frame.setPen(QPen(palette().color(QPalette::Highlight), 2));
        frame.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void CTVRTitleDialog::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler runs afterwards, so default double-click handling still happens.
    if (event->button() == Qt::LeftButton) OnLButtonDblClk(event->position().toPoint());
    QWidget::mouseDoubleClickEvent(event);
}

void CTVRTitleDialog::OnLButtonDblClk(const QPoint& point)
{
    if (m_bReadOnly) return;
    // An empty title still gets a clickable band as tall as "XXX" in the title font.
    const CTVRString text = m_Title.IsEmpty() ? CTVRString("XXX") : m_Title;
    const QSize extent = Extent(m_TitleFont, text);
    const std::int32_t height = this->height();
    // The right block is measured now: the strip may not have painted since its lines changed.
    m_nRightBlockWidth = MeasureRightBlock();
    const std::int32_t right = width() - m_nRightBlockWidth - 30;
    const std::int32_t top = height / 2 - extent.height() / 2;
    const std::int32_t bottom = height / 2 + extent.height() / 2;
    // The hit box runs from x 10 to the title's right limit, and over a band the title's height
    // centred vertically; a click outside it does nothing.
    if (point.x() < 10 || point.x() > right || point.y() < top || point.y() > bottom) return;

    // An editor that is still open is scheduled for deletion, so only one editor stays live.
    if (!m_pEditor.isNull()) m_pEditor->deleteLater();
    auto* editor = new CTVREditCtrl(this, GetSafeHwnd());
    m_pEditor = editor;
    editor->m_nMessage = kEditEndMessage;
    editor->m_Text = m_Title;
    editor->m_TextColor = kTitleColor;
    editor->SetEditFont(m_TitleFont, false);
    const QPoint screen = mapToGlobal(QPoint(6, top));
    // The editor is placed in screen coordinates from x 6. Its width is at least 1, even when the
    // strip is narrower than its right block, and its height is the band plus 2.
    editor->SetEditRect(screen.x(), screen.y(), std::max(right - 6, 1), bottom + 2 - top);
    editor->Create();
}

LRESULT CTVRTitleDialog::WindowProc(std::uint32_t message, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    // Every other message is ignored and returns 0.
    if (message == kEditEndMessage) OnEditEnd();
    return 0;
}

void CTVRTitleDialog::OnEditEnd()
{
    if (m_pEditor.isNull()) return;
    const CTVRString text = m_pEditor->GetText();
    // An unchanged title leaves m_bModified as it is and sends nothing.
    if (text == m_Title) return;
    m_Title = text;
    m_bModified = true;
    BuildLines();
    // Notifying needs both a window and a nonzero message.
    if (m_hNotifyWnd != nullptr && m_nNotifyMessage != 0) {
        tvr::platform::SendMessage(m_hNotifyWnd, m_nNotifyMessage, 0, 0);
    }
}
