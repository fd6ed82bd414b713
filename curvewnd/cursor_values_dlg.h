// CTVRCursorDialog: the read-out table of differential measuring. For every curve shown at the cursors it
// lists the values at the left and right cursor and their difference, on request the minimum, maximum,
// mean and standard deviation between the cursors, and the X values of both cursors. It exports the table
// as CSV to a file or the clipboard and switches the cross cursor. The window is top-level and belongs to
// its curve window, which deletes it (deleteLater) when measuring ends.
#pragma once

#include "controls/spreadsheet.h"
#include "foundation/rect.h"
#include "foundation/string.h"

#include <QDialog>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <vector>

class CTVRCurveWnd;
class CTVRPlot;
class QAction;
class QMenuBar;

class CTVRCursorDialog : public QDialog {
public:
    static constexpr std::uint32_t kCommandStatistics = 49046;
    static constexpr std::uint32_t kCommandCrossCursor = 49047;
    static constexpr std::uint32_t kCommandCsvFile = 49048;
    static constexpr std::uint32_t kCommandCsvClipboard = 49049;

    // Language 0 German, 1 English. No parent: the dialog is a window of its own.
    CTVRCursorDialog(int language, CTVRCurveWnd* window);
    ~CTVRCursorDialog() override;

    // The curve window's way to refresh the table with the two cursor columns (either order).
    void Update(std::int32_t columnA, std::int32_t columnB, bool rebuild, bool place);
    void BuildTable();
    void FillValues();
    // The table as CSV: separator ";" in German ("," as decimal mark in number cells), "," in English;
    // every field followed by the separator, lines ended by CR LF. Fields holding the separator, a quote,
    // CR or LF are quoted with doubled quotes.
    CTVRString BuildCsvText() const;

    // Switches the caption, the menus, the headers and the CSV form to the language and refills the table
    // at the cursors it shows; the window stays where it is.
    void SetLanguage(int language);
    int GetLanguage() const { return m_nLanguage; }

    void OnInitDialog();
    void OnCommand49046();
    void OnCommand49047();
    void OnCommand49048();
    void OnCommand49049();

    // The cross cursor lives in the curve window; it wires these when it opens the dialog.
    std::function<bool()> m_IsCrossCursor;
    std::function<void(bool)> m_SetCrossCursor;

    CTVRSpreadsheet& Grid() { return m_Grid; }
    bool IsStatistics() const { return m_bStatistics; }
    QAction* GetAction(std::uint32_t command) const;
    QMenuBar* GetMenuBar() const { return m_pMenuBar; }
    std::int32_t GetLeftColumn() const { return m_nLeftColumn; }
    std::int32_t GetRightColumn() const { return m_nRightColumn; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void SetTexts();
    // Moves the whole window, frame included, to the anchor's top-right corner at the wanted size, inside
    // the screen's free area.
    void PlaceAt(const CTVRRect& anchor);
    // The two cursor lines of the curve window on the screen, widened by a few pixels; none without one.
    std::vector<QRect> CursorLinesOnScreen() const;
    // The outer rectangle itself when it covers no cursor, else the first free place beside or inside the
    // curve window on the screen's free area; the rectangle itself when there is none.
    QRect AwayFromCursors(const QRect& outer, const QRect& area) const;
    std::vector<CTVRPlot*> ListedPlots() const;
    std::int32_t LastColumn() const { return m_bStatistics ? 8 : 4; }

    CTVRCurveWnd* m_pWindow = nullptr;
    QPointer<QWidget> m_pWindowGuard;
    int m_nLanguage = 0;
    CTVRSpreadsheet m_Grid;
    QMenuBar* m_pMenuBar = nullptr;
    bool m_bInitialised = false;
    std::int32_t m_nWantedWidth = 0;
    std::int32_t m_nWantedHeight = 0;
    std::int32_t m_nLeftColumn = 0;
    std::int32_t m_nRightColumn = 0;
    CTVRRect m_ClientRect;
    CTVRRect m_PlacementRect;
    bool m_bFirstPlacement = true;
    bool m_bPlaceWhenFramed = false;
    bool m_bStatistics = false;
    CTVRFont m_HeaderFont;
};

namespace tvr::curvewnd {
// One CSV field: quoted (quotes doubled) when it holds the separator, a quote, CR or LF.
CTVRString CsvField(const CTVRString& text, char separator);
}  // namespace tvr::curvewnd
