// The dialogs of the operating system that the shell needs: message boxes, file choosers and the printer
// dialogs, behind one small interface. The program uses the Qt implementation; tests hand in their own
// that answers from a script, so no test needs a display or a person to click.
#pragma once

#include "foundation/string.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QDialog;
class QImage;
class QPrinter;

namespace tvr::app {

// Message box types: buttons in the low four bits, the icon in the next four.
inline constexpr std::uint32_t MB_OK = 0x00;
inline constexpr std::uint32_t MB_OKCANCEL = 0x01;
inline constexpr std::uint32_t MB_YESNO = 0x04;
inline constexpr std::uint32_t MB_ICONSTOP = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
// The buttons a box returns.
inline constexpr std::int32_t IDOK = 1;
inline constexpr std::int32_t IDCANCEL = 2;
inline constexpr std::int32_t IDYES = 6;
inline constexpr std::int32_t IDNO = 7;

// One entry of a file chooser's type list: its name and its patterns separated by ';' ("*.kmd;*.qyr").
struct FileFilter {
    CTVRString name;
    CTVRString patterns;
};

struct FileDialogRequest {
    CTVRString title;
    std::vector<FileFilter> filters;
    CTVRString folder;            // initial folder; empty for the chooser's own choice
    CTVRString fileName;          // initial name (save choosers)
    CTVRString defaultExtension;  // appended when the user types a name without one ("csv")
    bool mustExist = false;       // open choosers: only existing files
    // Told when a typed name holds a character that stands for bytes that are no UTF-8 and matches no
    // name of the folder; %1 is the name.
    CTVRString unknownBytesText;
    // Places offered beside the list: the folder of the recording shown and the folders of the recent files.
    CTVRString recordingFolder;
    std::vector<CTVRString> recentFolders;
};

struct FileChoice {
    enum class Result {
        Cancelled,
        Chosen,
        // The chosen name holds characters the program's text cannot represent; path is empty.
        NotRepresentable,
    };
    Result result = Result::Cancelled;
    CTVRString path;  // the program's text (Windows-1252), with '/'

    bool Chosen() const { return result == Result::Chosen; }
};

// The pages of a print preview: how many, and the drawing of page n (from 1) of the printer's layout onto
// an image of its whole paper at the scale the preview shows it.
struct PreviewPages {
    std::int32_t count = 0;
    std::function<void(QImage& paper, std::int32_t page)> draw;
    std::int32_t language = 0;  // of the preview's own texts: 0 German, 1 English
};

class CUiServices {
public:
    virtual ~CUiServices() = default;

    // A modal message box. type: MB_* buttons | MB_ICON*. Returns the button pressed (IDOK, IDCANCEL,
    // IDYES, IDNO); a Yes/No box closed without a button counts as IDNO, an OK box as IDOK.
    virtual std::int32_t MessageBox(const CTVRString& text, const CTVRString& caption,
                                    std::uint32_t type) = 0;
    virtual FileChoice ChooseOpenFile(const FileDialogRequest& request) = 0;
    // The overwrite question is the caller's; the chooser asks none.
    virtual FileChoice ChooseSaveFile(const FileDialogRequest& request) = 0;
    // The print dialog (printer, pages firstPage..lastPage, copies) and the page set-up dialog; true on OK,
    // when the printer then carries the choice (a chosen page range as its from and to page).
    virtual bool RunPrintDialog(QPrinter& printer, std::int32_t firstPage, std::int32_t lastPage) = 0;
    virtual bool RunPageSetupDialog(QPrinter& printer) = 0;
    // The print preview of pages.count pages: each shown page is drawn by pages.draw; paint renders every
    // page onto the printer it is given (the preview's Print). True when the user printed.
    virtual bool RunPrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint,
                                 const PreviewPages& pages) = 0;
    // One of the program's own dialogs, modally; the dialog's result (QDialog::Accepted on OK).
    virtual int RunDialog(QDialog& dialog);
};

// The real dialogs, modal to the owner window (may be null; a destroyed owner is noticed).
class CQtUiServices : public CUiServices {
public:
    explicit CQtUiServices(QWidget* owner = nullptr);
    void SetOwner(QWidget* owner) { m_owner = owner; }

    std::int32_t MessageBox(const CTVRString& text, const CTVRString& caption, std::uint32_t type) override;
    FileChoice ChooseOpenFile(const FileDialogRequest& request) override;
    FileChoice ChooseSaveFile(const FileDialogRequest& request) override;
    bool RunPrintDialog(QPrinter& printer, std::int32_t firstPage, std::int32_t lastPage) override;
    bool RunPageSetupDialog(QPrinter& printer) override;
    bool RunPrintPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint,
                         const PreviewPages& pages) override;

    // The chooser's type list: "Name (*.kmd *.KMD)" for each filter, each pattern also in upper case,
    // because file names on this system are case-sensitive while the program treats extensions without case.
    static QStringList BuildNameFilters(const std::vector<FileFilter>& filters);

private:
    FileChoice RunFileDialog(const FileDialogRequest& request, bool save);
    QSize FileDialogSize(const QWidget& dialog);

    QPointer<QWidget> m_owner;
};

}  // namespace tvr::app
