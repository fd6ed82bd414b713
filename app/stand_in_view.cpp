/*
 * Keeps five pane switches and paints the names of the document's channels, one per text line from
 * the top. A pane command finds its switch by its position in kPaneSwitches. ShowPane ignores a
 * command that is not in that table, and IsPaneShown answers such a command as hidden. Every other
 * view service keeps the answers of the base host.
 */
#include "app/stand_in_view.h"

#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "model/channel.h"
#include "platform/qt/qstring_codec.h"

#include <QPainter>

#include <algorithm>
#include <iterator>

namespace tvr::app {

namespace {

// The command's position in kPaneSwitches, or -1 when it is not a pane switch.
int PaneIndex(std::uint32_t command)
{
    const auto* it = std::find(std::begin(kPaneSwitches), std::end(kPaneSwitches), command);
    return it == std::end(kPaneSwitches) ? -1 : static_cast<int>(it - std::begin(kPaneSwitches));
}

}  // namespace

CStandInView::CStandInView(CKalmoranApp& app, QWidget* parent) : QWidget(parent), m_app(app)
{
    // The record window takes the application's switches when it is made.
    const bool flags[] = {app.m_showTitle, app.m_showChTree, app.m_showValues, app.m_showVariables,
                          app.m_showComment};
    // m_shown is read by the command's position in kPaneSwitches, so the five flags are copied in
    // that order.
    std::copy(std::begin(flags), std::end(flags), std::begin(m_shown));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setMinimumSize(200, 150);
}

void CStandInView::ShowPane(std::uint32_t command, bool show)
{
    const int index = PaneIndex(command);
    // An unknown command changes no switch, but the widget still repaints.
    if (index >= 0) m_shown[index] = show;
    update();
}

bool CStandInView::IsPaneShown(std::uint32_t command) const
{
    const int index = PaneIndex(command);
    return index >= 0 && m_shown[index];
}

void CStandInView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CKalmoranDoc* document = m_app.GetDocument();
    // Without a document, only the white background that auto-fill paints is shown.
    if (document == nullptr) return;
    const CTVRChannelList& channels = document->GetRecord().GetChannels();
    const int line = fontMetrics().height();
    int y = line;
    // The first baseline sits one line height down, and drawing stops once a baseline reaches the
    // widget's height; a null channel leaves its line empty.
    for (std::uint32_t i = 0; i < channels.GetCount() && y < height(); ++i, y += line) {
        const CTVRChannel* channel = channels.GetAt(i);
        if (channel != nullptr) painter.drawText(8, y, tvr::platform::ToQString(channel->GetName().View()));
    }
}

}  // namespace tvr::app
