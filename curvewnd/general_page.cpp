/*
 * A settings page for the curve window's display options: legend, drawing area, axes, cursor text
 * and a background picture. The constructor builds grouped controls and registers each one under a
 * numeric id in m_Controls. OnInitDialog loads their texts in the owner's language, fills the
 * lists and pushes the member values into the controls; UpdateData(true) reads the controls back
 * into the members. The colour, font and preview buttons are drawn by DrawItem from the members.
 * Button clicks open choosers through Dialogs(), store the result, save the other controls and
 * repaint, and loading or deleting the picture invalidates the cached preview.
 */
#include "curvewnd/general_page.h"

#include "controls/draw_context.h"
#include "curvewnd/curve_wnd.h"
#include "foundation/picture_file.h"
#include "foundation/tools.h"
#include "platform/qt/device_context.h"
#include "platform/qt/file_chooser.h"
#include "platform/qt/qstring_codec.h"
#include "platform/text_codec.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <functional>

using tvr::platform::FromQString;
using tvr::platform::ToQString;

namespace {

// A button whose face the page paints, as an owner-drawn button of a dialog template.
class OwnerDrawButton : public QAbstractButton {
public:
    // The vertical policy is fixed, so the button keeps the hint's height while the layout may
    // widen it.
    OwnerDrawButton(QWidget* parent, std::function<void(QImage&)> draw, QSize hint)
        : QAbstractButton(parent), m_Draw(std::move(draw)), m_Hint(hint)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return m_Hint; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        // At the screen's own pixels: a sample of a font drawn at logical pixels and scaled up is blurred.
        const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
        // The image is built in device pixels: a 60 by 22 button at ratio 1.5 gives a 90 by 33
        // image, and ceil keeps a partial pixel.
        QImage image(static_cast<int>(std::ceil(width() * ratio)),
                     static_cast<int>(std::ceil(height() * ratio)), QImage::Format_RGB32);
        // With the ratio set, the painter places the 90 by 33 image over 60 by 22 logical pixels.
        image.setDevicePixelRatio(ratio);
        // An id that DrawItem does not fill (for example the preview with no picture) stays white
        // inside the frame.
        image.fill(Qt::white);
        m_Draw(image);
        QPainter painter(this);
        painter.drawImage(0, 0, image);
    }

private:
    std::function<void(QImage&)> m_Draw;
    QSize m_Hint;
};

class QtBackPageDialogs : public CTVRBackPageDialogs {
public:
    // A cancelled dialog gives an invalid colour: the result is false and `chosen` is left
    // unchanged.
    bool ChooseColor(QWidget* owner, COLORREF initial, COLORREF& chosen) override
    {
        const QColor colour = QColorDialog::getColor(tvr::platform::ToQColor(initial), owner);
        if (!colour.isValid()) return false;
        chosen = tvr::platform::FromQRgb(colour.rgb());
        return true;
    }
    bool ChooseFont(QWidget* owner, const QFont& initial, QFont& chosen) override
    {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, initial, owner);
        // On cancel `chosen` keeps its previous value.
        if (ok) chosen = font;
        return ok;
    }
    bool ChooseOpenFile(QWidget* owner, const CTVRString& title, const QString& filter,
                        CTVRString& chosen) override
    {
        // Our chooser: every name the system has can be seen and chosen.
        tvr::platform::FileChooser dialog(tvr::platform::FileChooser::Mode::Open, owner);
        dialog.setWindowTitle(ToQString(title.View()));
        // The types are split at ";;" and empty parts dropped; the picture filter gives two
        // entries.
        dialog.SetTypes(filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts));
        // A cancel, or an accept with no path, counts as no choice.
        if (dialog.exec() != QDialog::Accepted || dialog.ChosenPath().empty()) return false;
        chosen = CTVRString(tvr::platform::SystemPathToText(dialog.ChosenPath()));
        return true;
    }
};

QComboBox* AddList(tvr::controls::DialogControls& controls, std::int32_t id, QWidget* parent)
{
    auto* list = new QComboBox(parent);
    // As wide as its longest entry in either language, whenever the page is measured.
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The list is registered under its id so that it can be found and given texts like any other
    // control.
    return controls.Add(id, list);
}

void FillList(QComboBox* list, const tvr::controls::DialogControls& controls,
              std::initializer_list<std::int32_t> ids)
{
    // The list is cleared first, so loading it again (as in a new OnInitDialog) does not duplicate
    // entries.
    list->clear();
    // Entry i holds the text of the i-th id, and UpdateData stores only that index.
    for (const std::int32_t id : ids) list->addItem(ToQString(controls.LoadText(id).View()));
}

}  // namespace

// All fields not set below come from `base`; the height is stored negative, as a character height
// in pixels.
CTVRFont FontFromChosen(const CTVRFont& base, const QFont& chosen, std::int32_t dpiY)
{
    CTVRFont font = base;
    font.m_FaceName = CTVRString(FromQString(chosen.family()).c_str());
    if (chosen.pixelSize() > 0) {
        font.m_Height = -chosen.pixelSize();
    } else {
        // A point size is converted at the screen's dpi: 9 pt at 96 dpi gives 9 * 96 / 72 = 12, so
        // the height is -12.
        font.m_Height = -static_cast<std::int32_t>(std::lround(chosen.pointSizeF() * dpiY / 72.0));
    }
    font.m_Width = 0;
    font.m_PointSize = -1;
    font.m_Weight = chosen.weight();
    font.m_Italic = chosen.italic() ? 1 : 0;
    return font;
}

CTVRBackPage::CTVRBackPage(QWidget* parent) : QWidget(parent)
{
    auto& c = m_Controls;
    auto label = [this](std::int32_t id, QWidget* parent) { return m_Controls.Add(id, new QLabel(parent)); };
    // Each owner-drawn button paints itself through DrawItem with its own id, so the drawing is
    // chosen by id.
    auto ownerDrawn = [this](std::int32_t id, QWidget* parent, QSize hint) {
        return m_Controls.Add(id, new OwnerDrawButton(
                                      parent, [this, id](QImage& image) { DrawItem(id, image); }, hint));
    };
    // The colour and font swatch buttons share this size hint.
    const QSize swatch(60, 22);

    // The group box is registered under an id so that OnInitDialog can set its title from the
    // texts table.
    auto* legend = c.Add(9406, new QGroupBox(this));
    m_pLegendStyle = AddList(c, kLegendStyleId, legend);
    m_pShowGroup = c.Add(kShowGroupId, new QCheckBox(legend));
    auto* legendGrid = new QGridLayout(legend);
    legendGrid->addWidget(label(9078, legend), 0, 0);
    legendGrid->addWidget(m_pLegendStyle, 0, 1);
    legendGrid->addWidget(m_pShowGroup, 1, 0, 1, 2);
    legendGrid->addWidget(label(9093, legend), 2, 0);
    legendGrid->addWidget(ownerDrawn(kLegendFontId, legend, swatch), 2, 1);
    legendGrid->addWidget(label(9081, legend), 3, 0);
    legendGrid->addWidget(ownerDrawn(kLegendColorId, legend, swatch), 3, 1);

    auto* area = c.Add(9407, new QGroupBox(this));
    m_pOrientation = AddList(c, kOrientationId, area);
    m_pGridShown = c.Add(kGridShownId, new QCheckBox(area));
    m_pColorGradient = c.Add(kColorGradientId, new QCheckBox(area));
    auto* areaGrid = new QGridLayout(area);
    areaGrid->addWidget(label(9090, area), 0, 0);
    areaGrid->addWidget(m_pOrientation, 0, 1);
    areaGrid->addWidget(m_pGridShown, 1, 0, 1, 2);
    areaGrid->addWidget(label(9089, area), 2, 0);
    areaGrid->addWidget(ownerDrawn(kGridColorId, area, swatch), 2, 1);
    areaGrid->addWidget(label(9082, area), 3, 0);
    areaGrid->addWidget(ownerDrawn(kDrawAreaColorId, area, swatch), 3, 1);
    areaGrid->addWidget(m_pColorGradient, 4, 0, 1, 2);

    auto* axes = c.Add(9408, new QGroupBox(this));
    auto* axesGrid = new QGridLayout(axes);
    axesGrid->addWidget(label(9101, axes), 0, 0);
    axesGrid->addWidget(ownerDrawn(kAxesFontId, axes, swatch), 0, 1);
    axesGrid->addWidget(label(9083, axes), 1, 0);
    axesGrid->addWidget(ownerDrawn(kAxisBackColorId, axes, swatch), 1, 1);

    auto* cursor = c.Add(9409, new QGroupBox(this));
    m_pNameAtCursor = c.Add(kNameAtCursorId, new QCheckBox(cursor));
    auto* cursorGrid = new QGridLayout(cursor);
    cursorGrid->addWidget(m_pNameAtCursor, 0, 0);

    auto* picture = c.Add(9411, new QGroupBox(this));
    m_pPictureHorz = AddList(c, kPictureHorzId, picture);
    m_pPictureVert = AddList(c, kPictureVertId, picture);
    auto* preview = ownerDrawn(kPreviewId, picture, QSize(96, 72));
    // The preview grows with the page; DrawItem rebuilds the scaled picture whenever the size
    // changes.
    preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* load = c.Add(kLoadPictureId, new QPushButton(picture));
    auto* remove = c.Add(kDeletePictureId, new QPushButton(picture));
    // With auto-default off, Enter in the surrounding dialog does not trigger these buttons.
    load->setAutoDefault(false);
    remove->setAutoDefault(false);
    auto* pictureGrid = new QGridLayout(picture);
    pictureGrid->addWidget(label(9085, picture), 0, 0);
    pictureGrid->addWidget(preview, 1, 0, 4, 1);
    pictureGrid->addWidget(label(9088, picture), 0, 1);
    pictureGrid->addWidget(m_pPictureHorz, 1, 1);
    pictureGrid->addWidget(label(9092, picture), 2, 1);
    pictureGrid->addWidget(m_pPictureVert, 3, 1);
    pictureGrid->addWidget(load, 4, 1);
    pictureGrid->addWidget(remove, 5, 1);
    // Column 0, where the preview sits, takes the spare width of the picture group.
    pictureGrid->setColumnStretch(0, 1);

    auto* layout = new QGridLayout(this);
    layout->addWidget(legend, 0, 0);
    layout->addWidget(area, 0, 1);
    layout->addWidget(axes, 1, 0);
    layout->addWidget(cursor, 1, 1);
    layout->addWidget(picture, 2, 0, 1, 2);
    // The picture row takes the page's spare height.
    layout->setRowStretch(2, 1);

    for (const std::int32_t id : {kLegendColorId, kGridColorId, kDrawAreaColorId, kAxisBackColorId}) {
        // The cast holds because these ids were registered as OwnerDrawButton.
        connect(static_cast<QAbstractButton*>(c.Get(id)), &QAbstractButton::clicked, this,
                [this, id] { OnColorButton(id); });
    }
    for (const std::int32_t id : {kLegendFontId, kAxesFontId}) {
        connect(static_cast<QAbstractButton*>(c.Get(id)), &QAbstractButton::clicked, this,
                [this, id] { OnFontButton(id); });
    }
    connect(load, &QPushButton::clicked, this, [this] { OnLoadPicture(); });
    connect(remove, &QPushButton::clicked, this, [this] { OnDeletePicture(); });
}

CTVRBackPage::~CTVRBackPage() = default;

std::int32_t CTVRBackPage::Language() const
{
    // With no curve window, language 0 is used.
    return m_pCurveWnd != nullptr ? m_pCurveWnd->GetLanguage() : 0;
}

CTVRBackPageDialogs& CTVRBackPage::Dialogs()
{
    // The Qt choosers are created on first use; if m_pDialogs already holds an object, that object
    // is used instead.
    if (!m_pDialogs) m_pDialogs = std::make_shared<QtBackPageDialogs>();
    return *m_pDialogs;
}

void CTVRBackPage::OnInitDialog()
{
    auto& c = m_Controls;
    // The language has to be set before any text below is loaded.
    c.SetLanguage(Language());
    const std::pair<std::int32_t, std::int32_t> texts[] = {
        {9078, 10021},
        {9081, 10024},
        {9082, 10025},
        {9083, 10026},
        {9089, 10024},
        {9093, 10035},
        {9101, 10036},
        {9090, 10475},
        {9085, 10104},
        {9088, 10105},
        {9092, 10106},
        {9406, 10044},
        {9407, 10045},
        {9408, 10046},
        {9409, 10047},
        {9411, 10103},
        {kGridShownId, 10023},
        {kShowGroupId, 10020},
        {kColorGradientId, 10041},
        {kNameAtCursorId, 10048},
        {kLoadPictureId, 10148},
        {kDeletePictureId, 10149},
    };
    for (const auto& [control, text] : texts) c.SetTextById(control, text);
    FillList(m_pLegendStyle, c, {10028, 10029, 10030});
    FillList(m_pOrientation, c, {10476, 10477});
    FillList(m_pPictureHorz, c, {10107, 10108, 10109});
    FillList(m_pPictureVert, c, {10145, 10146, 10147});
    // Forces the preview to be scaled again on its next paint.
    m_bPreviewValid = false;
    // Pushes the member values into the freshly filled lists and boxes.
    UpdateData(false);
}

void CTVRBackPage::UpdateData(bool save)
{
    const std::pair<QComboBox*, std::int32_t*> lists[] = {{m_pLegendStyle, &m_nLegendStyle},
                                                          {m_pOrientation, &m_nOrientation},
                                                          {m_pPictureHorz, &m_nPictureHorz},
                                                          {m_pPictureVert, &m_nPictureVert}};
    const std::pair<QCheckBox*, bool*> checks[] = {{m_pGridShown, &m_bGridShown},
                                                   {m_pShowGroup, &m_bShowGroup},
                                                   {m_pColorGradient, &m_bColorGradient},
                                                   {m_pNameAtCursor, &m_bNameAtCursor}};
    for (const auto& [list, member] : lists) {
        if (save) {
            *member = list->currentIndex();
        } else {
            // An index beyond the entries (for example 2 in the two-entry orientation list)
            // selects nothing instead of failing.
            list->setCurrentIndex(*member < list->count() ? *member : -1);
        }
    }
    for (const auto& [check, member] : checks) {
        if (save) {
            *member = check->isChecked();
        } else {
            check->setChecked(*member);
        }
    }
}

// Paints at once rather than scheduling, so the buttons show the new members right away.
void CTVRBackPage::Redraw() { repaint(); }

COLORREF* CTVRBackPage::ColorMember(std::int32_t id)
{
    // Ids other than the four colour buttons give null; DrawItem uses this to tell swatches from
    // other buttons.
    switch (id) {
        case kLegendColorId:
            return &m_LegendColor;
        case kGridColorId:
            return &m_GridColor;
        case kDrawAreaColorId:
            return &m_DrawAreaColor;
        case kAxisBackColorId:
            return &m_AxisBackColor;
        default:
            return nullptr;
    }
}

CTVRFont* CTVRBackPage::FontMember(std::int32_t id)
{
    if (id == kLegendFontId) return &m_LegendFont;
    if (id == kAxesFontId) return &m_AxesFont;
    return nullptr;
}

void CTVRBackPage::OnColorButton(std::int32_t id)
{
    COLORREF* member = ColorMember(id);
    if (member == nullptr) return;
    // The chooser starts at the current colour, and on cancel the member stays as it was.
    COLORREF chosen = *member;
    if (!Dialogs().ChooseColor(this, *member, chosen)) return;
    *member = chosen;
    // This also saves the current list and check states into the members before the repaint.
    UpdateData(true);
    Redraw();
}

void CTVRBackPage::OnFontButton(std::int32_t id)
{
    CTVRFont* member = FontMember(id);
    if (member == nullptr) return;
    QFont chosen;
    // The chooser starts from the member's own font.
    if (!Dialogs().ChooseFont(this, member->GetFont()->font, chosen)) return;
    const QScreen* screen = this->screen();
    // 96 dpi is used when the page is not on a screen.
    const std::int32_t dpi =
        screen != nullptr ? static_cast<std::int32_t>(std::lround(screen->logicalDotsPerInchY())) : 96;
    *member = FontFromChosen(*member, chosen, dpi);
    UpdateData(true);
    Redraw();
}

void CTVRBackPage::OnLoadPicture()
{
    // File names on this system are case-sensitive: the upper-case endings are offered as well.
    const QString filter =
        Language() == 1
            ? QStringLiteral(
                  "Image files (.bmp,.jpg,.gif) (*.bmp *.jpg *.gif *.BMP *.JPG *.GIF);;All supported "
                  "datatypes (*)")
            : QStringLiteral(
                  "Bilddateien (.bmp,.jpg,.gif) (*.bmp *.jpg *.gif *.BMP *.JPG *.GIF);;Alle "
                  "Dateiformate (*)");
    CTVRString path;
    if (!Dialogs().ChooseOpenFile(this, m_Controls.LoadText(10136), filter, path)) return;
    // A file that does not load leaves the picture and its preview as they were, without a message.
    if (LoadPictureFile(path, m_Picture, TVR_PICTURE_BY_NAME) != 0) return;
    m_bPreviewValid = false;
    UpdateData(true);
    Redraw();
}

void CTVRBackPage::OnDeletePicture()
{
    // With the picture empty, DrawItem leaves the preview white inside its frame.
    m_Picture.Free();
    m_bPreviewValid = false;
    UpdateData(true);
    Redraw();
}

void CTVRBackPage::DrawItem(std::int32_t id, QImage& image)
{
    // An image of finer pixels than points is drawn on through the painter, in points.
    const qreal ratio = image.devicePixelRatio();
    // The logical size is image pixels divided by the ratio; the small offset keeps a quotient
    // such as 59.9999 from flooring to 59.
    const auto width = static_cast<std::int32_t>(std::floor(image.width() / ratio + 1e-6));
    const auto height = static_cast<std::int32_t>(std::floor(image.height() / ratio + 1e-6));
    tvr::platform::DeviceContext dc(&image, ratio > 1.0 ? &image : nullptr);
    CTVRDrawContext draw;
    draw.SetDC(&dc);
    // The sunken frame takes 2 pixels on each side: a 60 by 22 button leaves an inside of 56 by 18
    // at (2,2).
    CTVRTools::DrawSunkenFrame(&dc, CTVRRect(0, 0, width, height));
    const QRect inside(2, 2, width - 4, height - 4);

    if (const COLORREF* colour = ColorMember(id)) {
        dc.FillSolidRect(inside, *colour);
    } else if (const CTVRFont* font = FontMember(id)) {
        // The sample text is black on white and centred, shown in the stored font.
        dc.FillSolidRect(inside, 0xFFFFFF);
        draw.SelectFont(*font, false);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(0);
        QRect box(0, 0, width, height);
        dc.DrawText("AaZz", box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else if (id == kPreviewId && !m_Picture.IsEmpty() && inside.width() > 0 && inside.height() > 0) {
        // The button grows with the page: a preview of another size is made again as well.
        if (!m_bPreviewValid || m_Preview.GetWidth() != static_cast<std::uint32_t>(inside.width()) ||
            m_Preview.GetHeight() != static_cast<std::uint32_t>(inside.height())) {
            // The scaled copy is cached and reused while it is still valid and matches the inside
            // size.
            m_Preview.ResizeFrom(m_Picture, static_cast<std::uint32_t>(inside.width()),
                                 static_cast<std::uint32_t>(inside.height()));
            m_bPreviewValid = true;
        }
        CTVRTools::DrawPixmap(m_Preview, &dc, 2, 2, inside.width(), inside.height(), 0, 0);
    }
    // The context is finished before OwnerDrawButton copies the image to the screen.
    dc.Finish();
}
