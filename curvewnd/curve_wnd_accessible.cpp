// The curve window to assistive technology: a chart named in the window's language whose description
// says what the picture shows, the X range, each shown curve with its Y range and, while measuring, the
// values at the cursors, so that a screen reader user reads what a sighted user sees.
#include "curvewnd/curve_wnd_accessible.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "foundation/tools.h"
#include "platform/qt/qstring_codec.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>

namespace {

QString Q(const CTVRString& text) { return tvr::platform::ToQString(text.View()); }

QString Text(int id, int language) { return Q(CTVRTools::LoadLangString(id, language)); }

QString WithUnit(const CTVRString& value, const CTVRString& unit)
{
    return unit.IsEmpty() ? Q(value) : Q(value) + QLatin1Char(' ') + Q(unit);
}

class CurveWndAccessible : public QAccessibleWidget {
public:
    explicit CurveWndAccessible(CTVRCurveWnd* window) : QAccessibleWidget(window, QAccessible::Chart) {}

    QString text(QAccessible::Text t) const override
    {
        const auto* window = static_cast<CTVRCurveWnd*>(widget());
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return Text(80800, window->GetLanguage());
        if (t == QAccessible::Description) return tvr::curvewnd::DescribeCurveWindow(*window);
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* CurveWndFactory(const QString& className, QObject* object)
{
    // The window has no meta-object of its own: it is asked for under its base's name.
    if (className != QLatin1String("QWidget") || object == nullptr) return nullptr;
    if (auto* window = dynamic_cast<CTVRCurveWnd*>(object)) return new CurveWndAccessible(window);
    return nullptr;
}

}  // namespace

namespace tvr::curvewnd {

void InstallCurveWndAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(CurveWndFactory);
        return true;
    }();
    (void)installed;
}

QString DescribeCurveWindow(const CTVRCurveWnd& window)
{
    const int language = window.GetLanguage();
    const QString range = Text(80802, language);
    QStringList parts;
    CTVRXAxis* xAxis = window.GetXAxis();
    if (xAxis == nullptr || window.IsEmpty()) return QString();
    const CTVRRect xRect = xAxis->GetRect().GetNormalized();
    CTVRString from, to, unit, unused;
    xAxis->FormatValueAtPixel(xRect.left, from, unit);
    xAxis->FormatValueAtPixel(xRect.right, to, unused);
    parts << QStringLiteral("X: ") + range.arg(Q(from), WithUnit(to, unit));

    std::vector<const CTVRPlot*> shown;
    for (const CTVRPlot* plot : window.GetPlotsInOrder(false)) {
        if (plot->Visible != 1) continue;
        shown.push_back(plot);
        const CTVRYAxis* axis = plot->GetYAxis();
        if (axis == nullptr) {
            parts << Q(plot->GetDisplayName());
            continue;
        }
        CTVRString low, high, yUnit, ignored;
        plot->FormatValueText(axis->MinValue, low, yUnit);
        plot->FormatValueText(axis->GetMappedMax(), high, ignored);
        parts << Q(plot->GetDisplayName()) + QStringLiteral(": ") + range.arg(Q(low), WithUnit(high, yUnit));
    }

    const std::int32_t mode = window.GetMeasureMode();
    if (mode == 1 || mode == 2) {
        const std::int32_t columns[] = {window.GetCursor1Column(), window.GetCursor2Column()};
        for (int c = 0; c < mode; ++c) {
            CTVRString at, atUnit;
            xAxis->FormatValueAtPixel(columns[c], at, atUnit);
            QString line = Text(80803, language).arg(c + 1).arg(WithUnit(at, atUnit));
            for (const CTVRPlot* plot : shown) {
                double x = 0.0;
                double y = 0.0;
                const bool has = plot->GetValueAtPixel(columns[c], x, y);
                CTVRString value, valueUnit;
                plot->FormatValueText(y, value, valueUnit);
                if (!has) value.Empty();  // inside a gap of the line
                line += QStringLiteral("; ") + Q(plot->GetDisplayName()) + QStringLiteral(" = ") +
                        WithUnit(value, valueUnit);
            }
            parts << line;
        }
    }
    return parts.join(QStringLiteral(". "));
}

void AnnounceCurveWindowChange(CTVRCurveWnd& window)
{
    if (!QAccessible::isActive() || window.m_bDescriptionCheckQueued) return;
    // After the step that changed the window has ended (a zoom lays the axes out before it paints), once
    // for a burst of steps: a held key would otherwise be read out at every pixel.
    window.m_bDescriptionCheckQueued = true;
    QPointer<CTVRCurveWnd> guarded(&window);
    QTimer::singleShot(0, &window, [guarded] {
        if (!guarded) return;
        guarded->m_bDescriptionCheckQueued = false;
        const QString now = DescribeCurveWindow(*guarded);
        if (now == guarded->m_AnnouncedDescription) return;
        guarded->m_AnnouncedDescription = now;
        QAccessibleEvent event(guarded.data(), QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    });
}

}  // namespace tvr::curvewnd
