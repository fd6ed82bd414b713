// The message boxes and file choosers the curve window's dialogs ask, behind one small interface so that
// tests answer them without a display. Texts are the program's Windows-1252 text.
#pragma once

#include "foundation/string.h"

#include <QString>

#include <memory>

class QIcon;
class QWidget;

class CTVRCurveDialogUi {
public:
    virtual ~CTVRCurveDialogUi() = default;
    // A save-file dialog for CSV files: true with the chosen path (".csv" added when the name has no
    // suffix), false when cancelled. The chooser does not ask about existing files itself.
    virtual bool GetSaveFileName(QWidget* owner, const CTVRString& title, CTVRString& chosen) = 0;
    // A Yes/No question: true for Yes.
    virtual bool AskYesNo(QWidget* owner, const CTVRString& text, const CTVRString& caption) = 0;
    virtual void ShowMessage(QWidget* owner, const CTVRString& text, const CTVRString& caption) = 0;

    // The Qt dialogs unless a test put others in place.
    static CTVRCurveDialogUi& Get();
    // Null restores the Qt dialogs. Returns the one replaced.
    static std::shared_ptr<CTVRCurveDialogUi> Set(std::shared_ptr<CTVRCurveDialogUi> ui);
};

namespace tvr::curvewnd {

QString ToQ(const CTVRString& text);
CTVRString FromQ(const QString& text);
// "%.15g" without the locale.
CTVRString FormatNumber(double value);

// The window icons of the curve window's dialogs, painted in code.
inline constexpr int kCursorDialogIcon = 906;
inline constexpr int kValueTableIcon = 954;
// A null icon for an unknown id.
QIcon DialogIcon(int id);

}  // namespace tvr::curvewnd
