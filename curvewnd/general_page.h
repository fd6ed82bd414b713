// CTVRBackPage: the general page of the curve window's options sheet: legend style, grid, colours, fonts,
// the cursor read-out option and the background picture. The opener fills the public members before the
// sheet runs and reads them afterwards; the mapping of the list indexes to the curve window's codes is the
// opener's. Colour, font and file choosers go through CTVRBackPageDialogs, so tests answer them.
#pragma once

#include "controls/dialog_controls.h"
#include "foundation/font.h"
#include "foundation/pixmap.h"
#include "platform/types.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class CTVRCurveWnd;
class QCheckBox;
class QComboBox;
class QImage;

// The choosers the page opens. Texts are the program's Windows-1252 text.
class CTVRBackPageDialogs {
public:
    virtual ~CTVRBackPageDialogs() = default;
    // A colour chooser preset to `initial`: true with the chosen colour (0x00BBGGRR).
    virtual bool ChooseColor(QWidget* owner, COLORREF initial, COLORREF& chosen) = 0;
    // A font chooser preset to `initial`: true with the chosen font.
    virtual bool ChooseFont(QWidget* owner, const QFont& initial, QFont& chosen) = 0;
    // An open-file chooser for an existing file; `filter` in Qt's form. True with the chosen path.
    virtual bool ChooseOpenFile(QWidget* owner, const CTVRString& title, const QString& filter,
                                CTVRString& chosen) = 0;
};

class CTVRBackPage : public QWidget {
public:
    // Control ids.
    static constexpr std::int32_t kLegendStyleId = 9062;
    static constexpr std::int32_t kGridShownId = 9072;
    static constexpr std::int32_t kOrientationId = 9065;
    static constexpr std::int32_t kShowGroupId = 9077;
    static constexpr std::int32_t kColorGradientId = 9080;
    static constexpr std::int32_t kNameAtCursorId = 9076;
    static constexpr std::int32_t kPictureHorzId = 9064;
    static constexpr std::int32_t kPictureVertId = 9066;
    static constexpr std::int32_t kLegendColorId = 9086;
    static constexpr std::int32_t kGridColorId = 9068;
    static constexpr std::int32_t kDrawAreaColorId = 9073;
    static constexpr std::int32_t kAxisBackColorId = 9074;
    static constexpr std::int32_t kLegendFontId = 9099;
    static constexpr std::int32_t kAxesFontId = 9103;
    static constexpr std::int32_t kPreviewId = 9096;
    static constexpr std::int32_t kLoadPictureId = 9495;
    static constexpr std::int32_t kDeletePictureId = 9496;

    explicit CTVRBackPage(QWidget* parent = nullptr);
    ~CTVRBackPage() override;
    CTVRBackPage(const CTVRBackPage&) = delete;
    CTVRBackPage& operator=(const CTVRBackPage&) = delete;

    // The curve window (not owned) gives the language of the texts.
    void SetCurveWnd(CTVRCurveWnd* curveWnd) { m_pCurveWnd = curveWnd; }
    // Replaces the choosers (default: Qt's dialogs).
    void SetDialogs(std::shared_ptr<CTVRBackPageDialogs> dialogs) { m_pDialogs = std::move(dialogs); }

    // Texts and list items in the curve window's language; shows the members. Called once by the sheet
    // before the page is first shown.
    void OnInitDialog();
    // Members to the controls (save false) or back (save true).
    void UpdateData(bool save);

    // The buttons' handlers.
    void OnColorButton(std::int32_t id);
    void OnFontButton(std::int32_t id);
    void OnLoadPicture();
    void OnDeletePicture();

    // Paints an owner-drawn button (colour, font or preview) of the image's size in points into the image.
    void DrawItem(std::int32_t id, QImage& image);

    tvr::controls::DialogControls& Controls() { return m_Controls; }
    bool IsPreviewValid() const { return m_bPreviewValid; }

    // ---- members (list indexes -1: nothing chosen) ----
    std::int32_t m_nLegendStyle = -1;
    bool m_bGridShown = false;
    std::int32_t m_nOrientation = -1;
    bool m_bShowGroup = false;
    bool m_bColorGradient = false;
    bool m_bNameAtCursor = false;
    std::int32_t m_nPictureHorz = -1;
    std::int32_t m_nPictureVert = -1;
    COLORREF m_LegendColor = 0;
    COLORREF m_GridColor = 0;
    COLORREF m_DrawAreaColor = 0;
    COLORREF m_AxisBackColor = 0;
    CTVRFont m_LegendFont;
    CTVRFont m_AxesFont;
    CTVRPixmap m_Picture;

private:
    COLORREF* ColorMember(std::int32_t id);
    CTVRFont* FontMember(std::int32_t id);
    CTVRBackPageDialogs& Dialogs();
    std::int32_t Language() const;
    void Redraw();

    tvr::controls::DialogControls m_Controls;
    CTVRCurveWnd* m_pCurveWnd = nullptr;
    std::shared_ptr<CTVRBackPageDialogs> m_pDialogs;
    QComboBox* m_pLegendStyle = nullptr;
    QComboBox* m_pOrientation = nullptr;
    QComboBox* m_pPictureHorz = nullptr;
    QComboBox* m_pPictureVert = nullptr;
    QCheckBox* m_pGridShown = nullptr;
    QCheckBox* m_pShowGroup = nullptr;
    QCheckBox* m_pColorGradient = nullptr;
    QCheckBox* m_pNameAtCursor = nullptr;
    CTVRPixmap m_Preview;
    bool m_bPreviewValid = false;
};

// A font record from a font chosen in a dialog: face, size (as the pixel height of the screen's
// resolution), weight and italic from the choice; the effects (underline, strike-out) and the other fields
// stay those of `base`.
CTVRFont FontFromChosen(const CTVRFont& base, const QFont& chosen, std::int32_t dpiY);
