/*
 * Supplies the Qt dialogs behind CTVRCurveDialogUi and the single shared slot that holds whichever
 * implementation is in use. Get fills an empty slot with the Qt version on first use. Set swaps in
 * another implementation, such as one a test provides, and hands back the previous one. Free
 * helpers convert between the program's text and QString, print doubles with fifteen significant
 * digits independent of locale, and paint the two dialog icons into a 32 x 32 pixmap.
 */
#include "curvewnd/curve_dialog_ui.h"

#include "curvewnd/cursor_values_dlg.h"
#include "platform/qt/file_chooser.h"
#include "platform/qt/qstring_codec.h"
#include "platform/text_codec.h"

#include <QDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <charconv>
#include <cmath>
#include <string>

namespace {

class QtCurveDialogUi : public CTVRCurveDialogUi {
public:
    bool GetSaveFileName(QWidget* owner, const CTVRString& title, CTVRString& chosen) override
    {
        // Our chooser: every name the system has can be seen and chosen.
        tvr::platform::FileChooser dialog(tvr::platform::FileChooser::Mode::Save, owner);
        dialog.setWindowTitle(tvr::curvewnd::ToQ(title));
        // The types in the language of the dialog that asks.
        const auto* cursors = dynamic_cast<const CTVRCursorDialog*>(owner);
        // Only a cursor dialog that reports language 0 gets the German type names. Any other
        // owner, including null or a widget of another class, gets the English ones.
        if (cursors != nullptr && cursors->GetLanguage() == 0)
            dialog.SetTypes({QStringLiteral("CSV-Dateien (*.csv)"), QStringLiteral("Alle Dateien (*)")});
        else
            dialog.SetTypes({QStringLiteral("CSV files (*.csv)"), QStringLiteral("All Files (*)")});
        dialog.SetDefaultSuffix(QStringLiteral("csv"));
        // Cancelling and accepting with an empty path both count as no choice, and chosen is left
        // untouched.
        if (dialog.exec() != QDialog::Accepted || dialog.ChosenPath().empty()) return false;
        chosen = CTVRString(tvr::platform::SystemPathToText(dialog.ChosenPath()));
        return true;
    }
    bool AskYesNo(QWidget* owner, const CTVRString& text, const CTVRString& caption) override
    {
        return QMessageBox::question(owner, tvr::curvewnd::ToQ(caption), tvr::curvewnd::ToQ(text),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    void ShowMessage(QWidget* owner, const CTVRString& text, const CTVRString& caption) override
    {
        QMessageBox::warning(owner, tvr::curvewnd::ToQ(caption), tvr::curvewnd::ToQ(text));
    }
};

// A function-local static, so the slot is built on first call and does not depend on the start-up
// order of globals in other files.
std::shared_ptr<CTVRCurveDialogUi>& Slot()
{
    static std::shared_ptr<CTVRCurveDialogUi> ui;
    return ui;
}

}  // namespace

CTVRCurveDialogUi& CTVRCurveDialogUi::Get()
{
    // Creates the Qt dialogs lazily, so after Set(nullptr) the next Get builds a fresh Qt
    // instance.
    if (!Slot()) Slot() = std::make_shared<QtCurveDialogUi>();
    return *Slot();
}

std::shared_ptr<CTVRCurveDialogUi> CTVRCurveDialogUi::Set(std::shared_ptr<CTVRCurveDialogUi> ui)
{
    // Moving out empties the slot before the new value goes in. The caller gets the replaced
    // object, or null when none had been made yet.
    std::shared_ptr<CTVRCurveDialogUi> old = std::move(Slot());
    Slot() = std::move(ui);
    return old;
}

namespace tvr::curvewnd {

QString ToQ(const CTVRString& text) { return tvr::platform::ToQString(text.View()); }

CTVRString FromQ(const QString& text) { return CTVRString(tvr::platform::FromQString(text)); }

CTVRString FormatNumber(double value)
{
    char buffer[64];
    // Precision 15 in general format gives printf's %.15g digits, for example 0.1 as "0.1" and
    // 1e20 as "1e+20". to_chars ignores the locale, so the decimal separator is a dot.
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    // On failure an empty text comes back rather than a partial one.
    if (ec != std::errc()) return CTVRString();
    return CTVRString(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

QIcon DialogIcon(int id)
{
    // Any other id gives a null QIcon, which callers can detect with isNull.
    if (id != kCursorDialogIcon && id != kValueTableIcon) return QIcon();
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(30, 60, 120));
    p.setBrush(QColor(235, 240, 250));
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 4, 4);
    if (id == kCursorDialogIcon) {
        // A curve between two measuring cursors.
        p.setPen(QPen(QColor(200, 30, 30), 2));
        QPainterPath curve;
        curve.moveTo(4, 22);
        curve.cubicTo(12, 4, 20, 28, 28, 10);
        p.drawPath(curve);
        p.setPen(QPen(QColor(0, 110, 0), 2));
        p.drawLine(QPointF(10, 5), QPointF(10, 27));
        p.drawLine(QPointF(22, 5), QPointF(22, 27));
    } else {
        // A table with a blue header row.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(192, 192, 192));
        p.drawRect(QRectF(5, 6, 22, 5));
        p.setPen(QPen(QColor(0, 0, 255), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(5, 6, 22, 20));
        for (const double y : {11.0, 16.0, 21.0}) p.drawLine(QPointF(5, y), QPointF(27, y));
        p.drawLine(QPointF(13, 6), QPointF(13, 26));
    }
    return QIcon(pixmap);
}

}  // namespace tvr::curvewnd
