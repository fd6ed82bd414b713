// CTVRStatusBar: the main frame's status bar. Prompts arrive as numbers (the text of a set-text message or
// the prompt number of a hovered action) and are shown as the string prompt base + number in the bar's
// language. Owner-drawn panes show texts of the form "text colour|background|text" (names of
// CTVRTools::GetColorByName), painted through the device-context layer.
#pragma once

#include "foundation/rect.h"
#include "foundation/string.h"

#include <QStatusBar>

#include <cstdint>
#include <vector>

class QAction;
class QIcon;
class QLabel;
namespace tvr::platform {
class DeviceContext;
}

class CTVRStatusBar : public QStatusBar {
public:
    explicit CTVRStatusBar(QWidget* parent = nullptr);

    // Replaces the panes by one per indicator id, left to right; id 0 is the message pane, which stretches.
    void SetIndicators(const std::vector<std::uint32_t>& ids);
    std::int32_t CommandToIndex(std::uint32_t id) const;  // -1 when there is no such pane
    std::int32_t GetPaneCount() const { return static_cast<std::int32_t>(m_Panes.size()); }
    bool SetPaneText(std::int32_t index, const CTVRString& text);
    CTVRString GetPaneText(std::int32_t index) const;
    bool SetPaneIcon(std::int32_t index, const QIcon& icon);
    // The name assistive technology reads for a pane that shows an icon.
    bool SetPaneName(std::int32_t index, const QString& name);
    bool EnablePane(std::int32_t index, bool enable);
    bool SetPaneOwnerDraw(std::int32_t index, bool ownerDraw);
    bool SetPaneWidth(std::int32_t index, std::int32_t width);

    // The set-text message: `text` is a decimal prompt number (not a number reads as 0; null does nothing).
    // Shows prompt base + n in the message pane (empty for n < 0). 0 when shown, -1 without a message pane.
    std::intptr_t OnSetText(const char* text);
    // Stores the language (0 German, 1 English) and shows the last prompt again.
    void SetLanguage(int language);
    int GetLanguage() const { return m_nLanguage; }

    // Shows the action's prompt number while the pointer rests on it.
    void TrackActionPrompt(QAction* action, std::int32_t promptNumber);

    // Paints an owner-drawn pane text into the rectangle of a device context.
    static void DrawItem(tvr::platform::DeviceContext& dc, const CTVRRect& rect, const CTVRString& text);

    std::int32_t m_nPromptBase = 0;  // the main frame sets 4400
    std::int32_t m_nLastPrompt = 0;

private:
    struct Pane {
        std::uint32_t id = 0;
        QWidget* widget = nullptr;
        QLabel* label = nullptr;  // null for owner-drawn panes
        bool ownerDraw = false;
        CTVRString text;
    };
    void RebuildPaneWidget(Pane& pane);

    int m_nLanguage = 0;
    std::vector<Pane> m_Panes;
};
