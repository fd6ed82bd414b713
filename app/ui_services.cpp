/*
 * Implements the UI services with Qt's dialogs. Each dialog opens modally on the stack, parented
 * to the owner window held in a QPointer, so an owner destroyed in the meantime reads as null.
 * Message box types are split into an icon nibble and a button nibble, and the pressed button is
 * mapped back to an ID code. File requests become a FileChooser set-up, and the chosen system path
 * is converted back to the program's text. The print preview routes its Print and Page Setup
 * buttons back through RunPrintDialog and RunPageSetupDialog on the same printer.
 */
#include "app/ui_services.h"

#include "foundation/tools.h"
#include "foundation/file.h"
#include "platform/qt/file_chooser.h"
#include "platform/qt/window_frame.h"
#include "platform/qt/print_preview.h"
#include "platform/qt/qstring_codec.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

namespace tvr::app {

namespace {

// Converts the program's text to a QString through its view; every caption, filter name and dialog
// text below passes through here.
QString Q(const CTVRString& text) { return tvr::platform::ToQString(text.View()); }

// The print preview's title, then the texts of its buttons in the order of PrintPreviewTexts.
constexpr int kPreviewTitleText = 80640;

}  // namespace

CQtUiServices::CQtUiServices(QWidget* owner) : m_owner(owner) {}

std::int32_t CQtUiServices::MessageBox(const CTVRString& text, const CTVRString& caption, std::uint32_t type)
{
    QMessageBox box(m_owner.data());
    box.setWindowTitle(Q(caption));
    // The texts carry "\r\n" line breaks; a lone '\r' would show as a box character.
    QString body = Q(text);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    box.setText(body);
    // The icon sits in the second nibble. For example, MB_YESNO | MB_ICONSTOP is 0x14: 0x10 picks
    // Critical here and 0x04 picks the Yes/No buttons below. Any other icon value shows no icon.
    switch (type & 0xF0u) {
        case MB_ICONSTOP:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    // A button value other than Yes/No or OK/Cancel falls back to a single OK. Setting an escape
    // button makes Escape press that cautious choice.
    const std::uint32_t buttons = type & 0x0Fu;
    if (buttons == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else if (buttons == MB_OKCANCEL) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.exec();
    // A button with no standard role, or no clicked button at all, maps to NoButton and reaches
    // the fallback below.
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    // No has no case of its own: a Yes/No box answered with No reaches IDNO through the fallback,
    // like one closed otherwise.
    switch (pressed) {
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
            return IDCANCEL;
        default:
            break;
    }
    // Closed without a button: the safe answer of each kind.
    if (buttons == MB_YESNO) return IDNO;
    if (buttons == MB_OKCANCEL) return IDCANCEL;
    return IDOK;
}

QStringList CQtUiServices::BuildNameFilters(const std::vector<FileFilter>& filters)
{
    // Splitting on ';' skips empty pieces and blank pieces are dropped after trimming, so "*.kmd;
    // ;*.qyr" gives two patterns. A pattern that is unchanged in upper case, such as "*.*", is
    // added only once.
    QStringList result;
    for (const FileFilter& filter : filters) {
        QStringList patterns;
        for (const QString& pattern : Q(filter.patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = pattern.trimmed();
            if (trimmed.isEmpty()) continue;
            patterns << trimmed;
            const QString upper = trimmed.toUpper();
            if (upper != trimmed) patterns << upper;
        }
        QString name = Q(filter.name);
        // A name that already shows its patterns ("All Files (*.*)") keeps them once.
        const int paren = name.lastIndexOf(QLatin1String(" ("));
        // Only the last " (" counts, and only when the name also ends in ')'. A filter whose
        // patterns are all empty ends up as "Name ()".
        if (paren >= 0 && name.endsWith(QLatin1Char(')'))) name.truncate(paren);
        result << name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

QSize CQtUiServices::FileDialogSize(const QWidget& dialog)
{
    // Room for the names, sizes and dates of a folder's recordings without cut columns: as large as a
    // desktop's file chooser, never beyond nine tenths of the screen's free area.
    QSize size(960, 640);
    // The owner decides which screen bounds the size. With no owner, or one already destroyed, the
    // dialog itself is used.
    const QWidget& around = m_owner ? *m_owner : dialog;
    const QRect available = tvr::platform::AvailableArea(around);
    // For example, a free area of 1280×720 bounds to 1152×648, which leaves 960×640; a free area
    // of 1000×600 gives 900×540. An invalid area leaves the default untouched.
    if (available.isValid()) size = size.boundedTo(available.size() * 0.9);
    // The dialog's minimum size hint wins over the screen bound, so its controls are never
    // squeezed below what they need.
    return size.expandedTo(dialog.minimumSizeHint());
}

FileChoice CQtUiServices::RunFileDialog(const FileDialogRequest& request, bool save)
{
    using tvr::platform::FileChooser;
    // Most request fields are applied only when set; otherwise the chooser keeps its own defaults.
    FileChooser dialog(save ? FileChooser::Mode::Save : FileChooser::Mode::Open, m_owner.data());
    if (!request.title.IsEmpty()) dialog.setWindowTitle(Q(request.title));
    // The filters always pass through BuildNameFilters, so every pattern is offered in both lower
    // and upper case.
    dialog.SetTypes(BuildNameFilters(request.filters));
    if (save && !request.defaultExtension.IsEmpty()) dialog.SetDefaultSuffix(Q(request.defaultExtension));
    // Paths reach the chooser as system byte strings, so folders whose names are not UTF-8 can
    // still be opened.
    if (!request.folder.IsEmpty()) dialog.SetFolder(tvr::foundation::ToSystemPath(request.folder));
    if (!request.fileName.IsEmpty()) dialog.SetProposal(tvr::foundation::ToSystemPath(request.fileName));
    dialog.SetUnknownBytesText(Q(request.unknownBytesText));
    if (!request.recordingFolder.IsEmpty())
        dialog.SetRecordingFolder(tvr::foundation::ToSystemPath(request.recordingFolder));
    std::vector<std::string> recent;
    for (const CTVRString& folder : request.recentFolders)
        recent.push_back(tvr::foundation::ToSystemPath(folder));
    dialog.SetRecentFolders(recent);
    // Sizing uses the dialog's minimum size hint, so it comes after all its contents are set.
    dialog.resize(FileDialogSize(dialog));

    FileChoice choice;
    // A rejected dialog or an empty path returns the default choice: Cancelled, with an empty
    // path.
    if (dialog.exec() != QDialog::Accepted || dialog.ChosenPath().empty()) return choice;
    // The name exactly as the system has it, whatever its characters or bytes.
    choice.result = FileChoice::Result::Chosen;
    choice.path = tvr::foundation::FromSystemPath(dialog.ChosenPath());
    return choice;
}

FileChoice CQtUiServices::ChooseOpenFile(const FileDialogRequest& request)
{
    return RunFileDialog(request, false);
}

FileChoice CQtUiServices::ChooseSaveFile(const FileDialogRequest& request)
{
    return RunFileDialog(request, true);
}

bool CQtUiServices::RunPrintDialog(QPrinter& printer, std::int32_t firstPage, std::int32_t lastPage)
{
    QPrintDialog dialog(&printer, m_owner.data());
    // The spin boxes are limited to firstPage..lastPage. The range option is offered only when
    // there is more than one page, so 1..1 shows no range choice.
    dialog.setMinMax(firstPage, lastPage);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, lastPage > firstPage);
    return dialog.exec() == QDialog::Accepted;
}

// The base implementation simply runs the dialog. It is virtual, so other implementations of the
// interface can answer without showing anything.
int CUiServices::RunDialog(QDialog& dialog) { return dialog.exec(); }

bool CQtUiServices::RunPageSetupDialog(QPrinter& printer)
{
    QPageSetupDialog dialog(&printer, m_owner.data());
    return dialog.exec() == QDialog::Accepted;
}

bool CQtUiServices::RunPrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint,
                                    const PreviewPages& pages)
{
    // Texts load in pages.language, the preview's own language, from thirteen consecutive ids
    // starting at kPreviewTitleText.
    auto text = [&pages](int id) { return Q(CTVRTools::LoadLangString(id, pages.language)); };
    tvr::platform::PrintPreviewTexts texts;
    texts.title = text(kPreviewTitleText);
    texts.firstPage = text(kPreviewTitleText + 1);
    texts.previousPage = text(kPreviewTitleText + 2);
    texts.nextPage = text(kPreviewTitleText + 3);
    texts.lastPage = text(kPreviewTitleText + 4);
    texts.fitWidth = text(kPreviewTitleText + 5);
    texts.fitPage = text(kPreviewTitleText + 6);
    texts.zoomIn = text(kPreviewTitleText + 7);
    texts.zoomOut = text(kPreviewTitleText + 8);
    texts.portrait = text(kPreviewTitleText + 9);
    texts.landscape = text(kPreviewTitleText + 10);
    texts.pageSetup = text(kPreviewTitleText + 11);
    texts.print = text(kPreviewTitleText + 12);
    const int count = pages.count;
    // count is copied into the Print handler. printer and paint are captured by reference, which
    // holds because exec returns before this function does. std::max keeps the print range valid
    // for zero pages: a count of 0 gives 1..1.
    tvr::platform::PrintPreview dialog(
        printer, count, pages.draw,
        [this, &printer, &paint, count] {
            // The preview's Print: the print dialog, then every chosen page onto the printer.
            if (!RunPrintDialog(printer, 1, std::max(count, 1))) return false;
            // An empty paint function prints nothing, yet the Print handler still reports success.
            if (paint) paint(&printer);
            return true;
        },
        [this, &printer] { return RunPageSetupDialog(printer); }, texts, m_owner.data());
    // The preview takes the main window's place, as large as it: at a dialog's own default size a page
    // shows at a third of its size.
    if (m_owner) dialog.setGeometry(m_owner->geometry());
    // Returns true only when the preview ends accepted.
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace tvr::app
