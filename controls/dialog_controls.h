// Control id -> widget for dialogs built in code, so that a step such as "set static 1049 to string 4051"
// reads the same in the dialog's code. Texts are set by string id in the dialog's current language
// (German at the id, English at id + 1000).
#pragma once

#include "foundation/string.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>

class QLayout;
class QToolButton;

namespace tvr::controls {

class DialogControls {
public:
    // Language 0 German, 1 English.
    explicit DialogControls(int language = 0) : m_language(language) {}

    // Remembers the widget under the control id (replacing an earlier one); returns the widget. The widget
    // stays owned by its Qt parent; a destroyed widget reads as missing.
    template <typename W>
    W* Add(std::int32_t id, W* widget)
    {
        m_controls[id] = widget;
        return widget;
    }
    // The widget, or nullptr when the id is unknown or the widget is gone.
    QWidget* Get(std::int32_t id) const;
    template <typename W>
    W* GetAs(std::int32_t id) const
    {
        return qobject_cast<W*>(Get(id));
    }
    // The id of a remembered widget, or -1.
    std::int32_t GetId(const QWidget* widget) const;

    void SetLanguage(int language) { m_language = language; }
    int GetLanguage() const { return m_language; }

    // Sets the text of a label, button, group box, line edit or plain text edit (any other widget: its
    // window title) to the string of `stringId` in the current language. False for an unknown control.
    bool SetTextById(std::int32_t controlId, std::int32_t stringId);
    bool SetText(std::int32_t controlId, const CTVRString& text);
    // The text as SetText sets it; empty for an unknown control.
    CTVRString GetText(std::int32_t controlId) const;
    // The window title of the dialog itself from the string table.
    void SetTitleById(QWidget* dialog, std::int32_t stringId) const;
    bool Enable(std::int32_t controlId, bool enable);
    bool Show(std::int32_t controlId, bool show);

    // The string of `stringId` in the current language.
    CTVRString LoadText(std::int32_t stringId) const;

private:
    int m_language;
    std::map<std::int32_t, QPointer<QWidget>> m_controls;
};

// The up-down control of a numeric edit: an up arrow button (object name "up") over a down arrow button
// ("down") in one widget as tall as the edit, to stand against the edit's right edge. The arrows carry no
// behaviour of their own: the dialog connects their clicks.
struct UpDownPair {
    QWidget* pair = nullptr;
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
};
UpDownPair MakeUpDownPair(QWidget* parent, const QWidget& edit);
// The edit with its pair right against it, for a dialog's layout.
QLayout* EditWithUpDown(QWidget* edit, QWidget* pair);
// Names the pair's arrows after the field they step (`field`: its label's text), in `language`: a screen
// reader otherwise hears two nameless buttons.
void NameUpDownPair(QWidget* pair, const QString& field, int language);

// Sets a widget's visible text (label, button, group box, line edit, plain text edit, else window title).
void SetWidgetText(QWidget* widget, const CTVRString& text);
CTVRString GetWidgetText(const QWidget* widget);

}  // namespace tvr::controls
