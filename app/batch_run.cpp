#include "app/batch_run.h"

#include "app/dialog_common.h"
#include "app/dialog_entries.h"
#include "app/install_dialogs.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "app/report_dlg.h"
#include "app/ui_services.h"
#include "curvewnd/curve_wnd.h"
#include "foundation/file.h"
#include "foundation/time.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "platform/qt/app_style.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/qstring_codec.h"
#include "platform/qt/system_palette.h"
#include "platform/text_codec.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrinter>
#include <QSvgGenerator>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvr::app {

namespace {

constexpr std::int32_t kNoChannelText = 80955;
constexpr std::int32_t kLockedText = 80956;
constexpr std::int32_t kNotWrittenText = 80957;
constexpr std::int32_t kSeveralNeedFolderText = 80958;
constexpr std::int32_t kSameOutputText = 80959;
constexpr std::int32_t kTryHelpText = 80961;
constexpr std::int32_t kPictureTypeText = 80962;
constexpr std::int32_t kReportTypeText = 80963;
constexpr std::int32_t kNoPageText = 80965;
constexpr std::int32_t kOutsideRangeText = 80968;
// "This file was written by a newer version": the recording is read all the same.
constexpr std::int32_t kNewerBlocksText = 4524;

// The dialogs of a run without a window: messages are collected for the error stream, choosers and the
// printer dialogs are cancelled, and the program's own dialogs are accepted as they open (the report's
// settings are then those the dialog offers).
class CBatchUiServices : public CUiServices {
public:
    std::int32_t MessageBox(const CTVRString& text, const CTVRString& /*caption*/,
                            std::uint32_t type) override
    {
        m_messages.push_back(text);
        return (type & 0x0Fu) == MB_YESNO ? IDNO : IDOK;
    }
    FileChoice ChooseOpenFile(const FileDialogRequest& /*request*/) override { return {}; }
    FileChoice ChooseSaveFile(const FileDialogRequest& /*request*/) override { return {}; }
    bool RunPrintDialog(QPrinter& /*printer*/, std::int32_t /*first*/, std::int32_t /*last*/) override
    {
        return false;
    }
    bool RunPageSetupDialog(QPrinter& /*printer*/) override { return false; }
    bool RunPrintPreview(QPrinter& /*printer*/, const std::function<void(QPrinter*)>& /*paint*/,
                         const PreviewPages& /*pages*/) override
    {
        return false;
    }
    int RunDialog(QDialog& dialog) override
    {
        auto* own = dynamic_cast<CAppDialog*>(&dialog);
        if (own == nullptr) return QDialog::Rejected;
        own->EnsureInitialized();
        own->accept();
        return own->result();
    }

    std::vector<CTVRString> Take() { return std::exchange(m_messages, {}); }

private:
    std::vector<CTVRString> m_messages;
};

// One line on the error stream: the program's texts are Windows-1252, a message box's lines become one.
class CErrorLines {
public:
    explicit CErrorLines(std::FILE* stream) : m_stream(stream) {}
    void Write(const std::string& file, const std::string& reason)
    {
        std::string line = "kalmoran: ";
        if (!file.empty()) line += file + ": ";
        for (char c : reason) line += (c == '\r' || c == '\n') ? ' ' : c;
        // Two breaks in a row ("\r\n") leave two blanks.
        for (std::size_t at = line.find("  "); at != std::string::npos; at = line.find("  ", at))
            line.erase(at, 1);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(m_stream, "%s\n", line.c_str());
        std::fflush(m_stream);
    }
    void Write(const std::string& file, const CTVRString& reason)
    {
        Write(file, tvr::platform::Cp1252ToUtf8(reason.View()));
    }

private:
    std::FILE* m_stream;
};

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string ExtensionOf(const std::string& path)
{
    return Lower(std::filesystem::path(path).extension().string());
}

// "-": the CSV text goes to the standard output.
constexpr const char* kStandardOutput = "-";

// The reader of the standard output has gone (a pipe into `head` that ended): the run ends quietly.
bool StandardOutputClosed()
{
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

// The name layout 4 states for the standard output: the file it was sent to, or "-" for a pipe.
std::string StandardOutputName()
{
    struct stat st {};
    std::error_code error;
    if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        const std::filesystem::path file = std::filesystem::read_symlink("/proc/self/fd/1", error);
        if (!error && file.is_absolute()) return file.string();
    }
    return kStandardOutput;
}

bool IsFolder(const std::string& out)
{
    if (out == kStandardOutput) return false;
    std::error_code error;
    return !out.empty() && (out.back() == '/' || std::filesystem::is_directory(out, error));
}

bool WriteBytes(const std::string& path, const QByteArray& bytes)
{
    return WriteFileAtomically(tvr::foundation::FromSystemPath(path), bytes.constData(),
                               static_cast<std::size_t>(bytes.size())) == 0;
}

// The picture the curves window shows at its size, as a file of the extension's kind.
bool WritePicture(CTVRCurveWnd& curves, const std::string& path, const std::string& extension)
{
    const QSize size = curves.size();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (extension == ".png") {
        // The window's own picture, as the screen shows it, bars and all.
        const QImage image = curves.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (image.isNull() || !image.save(&buffer, "PNG")) return false;
    } else if (extension == ".svg") {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(0, 0), size));
        // Fonts and line widths as on the screen (the generator's own default is 72 dpi).
        generator.setResolution(curves.GetScreenDpiX());
        curves.RenderPicture(generator, size);
    } else {
        const int dpi = curves.GetScreenDpiX();
        QPdfWriter writer(&buffer);
        writer.setResolution(dpi);
        writer.setPageSize(QPageSize(QSizeF(size.width() / static_cast<double>(dpi) * 72.0,
                                            size.height() / static_cast<double>(dpi) * 72.0),
                                     QPageSize::Point, QString(), QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setCreator(QStringLiteral("Kalmoran"));
        curves.RenderPicture(writer, size);
    }
    buffer.close();
    return !bytes.isEmpty() && WriteBytes(path, bytes);
}

QPageSize::PageSizeId PageSizeId(const std::string& name)
{
    if (name == "A3") return QPageSize::A3;
    if (name == "A5") return QPageSize::A5;
    if (name == "Letter") return QPageSize::Letter;
    if (name == "Legal") return QPageSize::Legal;
    return QPageSize::A4;
}

// The channels of the file whose name (or "group/name") the command line lists are marked to be read;
// the names that match no channel are returned.
std::vector<std::string> MarkChannels(CTVRChannelList& list, const std::vector<std::string>& wanted)
{
    std::vector<bool> found(wanted.size(), false);
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        CTVRChannel* channel = list.GetAt(i);
        if (channel == nullptr) continue;
        const std::string name = tvr::platform::Cp1252ToUtf8(channel->GetName().View());
        const std::string grouped = tvr::platform::Cp1252ToUtf8(channel->GetGroup().View()) + "/" + name;
        channel->m_selected = 0;
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            if (wanted[k] == name || wanted[k] == grouped) {
                channel->m_selected = 1;
                found[k] = true;
            }
        }
    }
    std::vector<std::string> missing;
    for (std::size_t k = 0; k < wanted.size(); ++k)
        if (!found[k]) missing.push_back(wanted[k]);
    return missing;
}

}  // namespace

void SetUpQtApplication()
{
    QApplication::setStyle(tvr::platform::NewApplicationStyle());
    tvr::platform::RestoreNumericLocale();
    tvr::platform::InstallMessagePump();
    tvr::platform::InstallSystemColorsFromPalette();
}

int RunBatch(const CommandLine& line, const CTVRString& programFolder, std::FILE* errors)
{
    CErrorLines err(errors);
    CKalmoranApp app;
    app.LoadSettings();
    app.m_language = line.language.value_or(CKalmoranApp::LanguageFromUserLocale());
    const std::int32_t language = app.m_language;
    auto usage = [&](std::int32_t id, const std::string& what) {
        err.Write(std::string(), Utf8Text(id, language) + (what.empty() ? "" : ": " + what) + " (" +
                                     Utf8Text(kTryHelpText, language) + ")");
        return kExitUsage;
    };

    // Where each output goes, checked before any recording is read.
    struct Output {
        const std::string* out;
        bool folder = false;
        std::string extension;  // of a folder's files
    };
    Output csv{&line.csvOut, false, ".csv"};
    Output picture{&line.pictureOut, false, ".png"};
    Output report{&line.reportOut, false, ".pdf"};
    for (Output* output : {&csv, &picture, &report}) {
        if (output->out->empty()) continue;
        output->folder = IsFolder(*output->out);
        if (line.files.size() > 1 && !output->folder && output->out->find("{}") == std::string::npos)
            return usage(kSeveralNeedFolderText, *output->out);
    }
    if (!picture.folder) picture.extension = ExtensionOf(line.pictureOut);
    if (!line.pictureOut.empty() && picture.extension != ".png" && picture.extension != ".svg" &&
        picture.extension != ".pdf")
        return usage(kPictureTypeText, line.pictureOut);
    if (!line.reportOut.empty() && !report.folder && ExtensionOf(line.reportOut) != ".pdf")
        return usage(kReportTypeText, line.reportOut);

    // The CSV options the dialog would hold, with what the command line sets.
    CAsciiOptions& options = app.m_asciiOptions;
    if (line.layout) options.Format = *line.layout;
    if (line.separator) options.SaveSeparator = *line.separator;
    if (line.decimalMark) options.SaveDecMarker = *line.decimalMark;
    if (line.decimals) options.Fraction = *line.decimals;
    if (line.timeDecimals) options.FractionTime = *line.timeDecimals;
    if (line.average) options.AverageCount = *line.average;
    if (line.interpolate) options.bMissingValues = *line.interpolate ? 1 : 0;
    if (line.header) options.Header = *line.header ? 1 : 0;
    if (line.fieldLength) options.FieldLength = *line.fieldLength;

    // The program's windows as it makes them, shown on no screen; nothing is kept for the user.
    CBatchUiServices ui;
    app.SetUiServices(&ui);
    app.m_recordRecentFiles = false;
    CKalmoranDoc document(app);
    auto ownView = std::make_unique<CKalmoranView>(app);
    CKalmoranView& view = *ownView;
    CMainFrame frame(app, std::move(ownView));
    if (!frame.Create()) {
        err.Write(std::string(), Utf8Text(kNotWrittenText, language));
        return kExitFailure;
    }
    document.OnNewDocument();
    app.LocalizeMenu();
    frame.resize(CMainFrame::kFirstSize);
    frame.show();
    view.CreateBeforeFirstPaint();
    app.Host().SetLanguage(language);
    app.LoadProgramSettings(programFolder);
    CTVRCurveWnd& curves = view.GetRecordWnd().GetCurvesWindow();
    // The recording opens in a window of the picture's size, as it would on a screen of that size.
    curves.setFixedSize(line.width, line.height);
    QApplication::processEvents();

    int status = kExitSuccess;
    bool wrongRange = false;  // a usage error only a recording's own time shows
    std::set<std::string> written;
    for (const std::string& file : line.files) {
        ui.Take();
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(file, error);
        const std::string path = error ? file : absolute.lexically_normal().string();
        const CTVRString programPath = tvr::foundation::FromSystemPath(path);

        bool loaded = true;
        if (line.channels.empty()) {
            loaded = document.OnOpenSystemPath(path);
        } else {
            CTVRChannelList channels;
            const std::int32_t read = document.ReadChannelList(programPath, channels);
            if (read < 0) {
                app.ShowErrorMessage(read);
                loaded = false;
            } else {
                const std::vector<std::string> missing = MarkChannels(channels, line.channels);
                if (!missing.empty()) {
                    err.Write(file, Utf8Text(kNoChannelText, language) + ": " + missing.front());
                    status = kExitFailure;
                    continue;
                }
                loaded = app.OpenChosenChannels(programPath, channels);
            }
        }
        QApplication::processEvents();
        // Every message of the load is a reason not to trust what was read, except the note that a newer
        // program wrote blocks this one steps over and the count of a text's rows that have no place on
        // the X axis: what is written holds what the window would show.
        bool failed = !loaded;
        for (const CTVRString& message : ui.Take()) {
            err.Write(file, message);
            if (!(message == CTVRTools::LoadLangString(kNewerBlocksText, language)) &&
                (document.GetLoadNote().IsEmpty() || !(message == document.GetLoadNote())))
                failed = true;
        }
        if (failed) {
            status = kExitFailure;
            continue;
        }

        auto claim = [&](const Output& output) -> std::string {
            const std::string target = OutputPathFor(*output.out, file, output.extension, output.folder);
            if (target == kStandardOutput && output.out == &line.csvOut) return target;
            std::error_code ignored;
            const std::string key = std::filesystem::weakly_canonical(target, ignored).string();
            if (!written.insert(key.empty() ? target : key).second) {
                err.Write(target, Utf8Text(kSameOutputText, language));
                status = kExitFailure;
                return std::string();
            }
            return target;
        };
        auto reportFailure = [&](const std::string& target) {
            const std::vector<CTVRString> messages = ui.Take();
            if (messages.empty()) err.Write(target, Utf8Text(kNotWrittenText, language));
            for (const CTVRString& message : messages) err.Write(target, message);
            status = kExitFailure;
        };

        if (!line.csvOut.empty()) {
            const std::string target = claim(csv);
            double from = 0.0, to = 0.0;
            const bool ranged = line.from || line.to || line.fromTime || line.toTime;
            const bool mixedEnds = (line.from && line.toTime) || (line.fromTime && line.to);
            if (ranged) {
                // The values as the selective save's dialog reads them in its standard form; an end not
                // given is the recording's.
                SaveSelectiveRequest request;
                if (!view.GetSaveRangeRequest(request)) request = SaveSelectiveRequestFromRecord(app);
                const CTVRChannelList& channels = document.GetRecord().GetChannels();
                auto position = [&request](double value) {
                    return request.nearestX ? request.nearestX(value) : value;
                };
                // A date and time counts from the axis's reference time, as in the dialog's absolute form.
                auto seconds = [&request](const CommandLine::DateTime& t) {
                    return (CTVRTime(t.year, t.month, t.day, t.hour, t.minute, t.seconds) - request.base)
                        .GetTotalSeconds();
                };
                from = line.from       ? position(*line.from)
                       : line.fromTime ? seconds(*line.fromTime)
                                       : channels.GetXStart();
                to = line.to ? position(*line.to) : line.toTime ? seconds(*line.toTime) : channels.GetXEnd();
            }
            if (target.empty()) {
                // Refused by claim, which said why.
            } else if (document.IsLocked()) {
                err.Write(file, Utf8Text(kLockedText, language));
                status = kExitFailure;
            } else if (mixedEnds && !(from < to)) {
                // A number and a date compare only here, in the axis's seconds: the command line's range
                // is reversed, as when both ends are of one kind.
                err.Write(file, Utf8Text(kReversedRangeText, language) + ": --from, --to");
                wrongRange = true;
            } else if (ranged && !(from < to)) {
                // The one end given lies beyond the recording's other end.
                err.Write(file, Utf8Text(kOutsideRangeText, language));
                status = kExitFailure;
            } else {
                const bool toOutput = target == kStandardOutput;
                // A file is named by its whole path, as the window's chooser names it (layout 4 states it).
                std::error_code error;
                const std::filesystem::path whole = std::filesystem::absolute(target, error);
                const std::string name =
                    toOutput ? StandardOutputName() : (error ? target : whole.lexically_normal().string());
                bool emptyRange = false;
                if (!document.SaveAscii(tvr::foundation::FromSystemPath(name), from, to, line.keepXOffset,
                                        line.onlyDisplayed, toOutput ? STDOUT_FILENO : -1,
                                        ranged ? &emptyRange : nullptr)) {
                    if (emptyRange) {
                        // A file of headers alone would pass for an export of the range.
                        ui.Take();
                        err.Write(file, Utf8Text(kOutsideRangeText, language));
                        status = kExitFailure;
                    } else if (toOutput && StandardOutputClosed()) {
                        // Nobody reads any more: not a fault to tell, but the text did not arrive whole.
                        ui.Take();
                        return kExitFailure;
                    } else {
                        reportFailure(target);
                    }
                }
            }
        }
        if (!line.pictureOut.empty()) {
            const std::string target = claim(picture);
            const std::string extension = picture.folder ? picture.extension : ExtensionOf(target);
            if (!target.empty() && !WritePicture(curves, target, extension)) reportFailure(target);
        }
        if (!line.reportOut.empty()) {
            const std::string target = claim(report);
            if (!target.empty()) {
                CReportSettings settings = view.GetPrintSettings();
                QPrinter* printer = app.Host().GetPrinter();
                if (!RunReportDialog(app, &document.GetRecord(), &curves, settings, nullptr) ||
                    printer == nullptr) {
                    reportFailure(target);
                } else if (settings.PageCount <= 0) {
                    err.Write(target, Utf8Text(kNoPageText, language));
                    status = kExitFailure;
                } else {
                    printer->setOutputFormat(QPrinter::PdfFormat);
                    printer->setOutputFileName(QString::fromStdString(target));
                    printer->setPageSize(QPageSize(PageSizeId(line.pageSize)));
                    printer->setPageOrientation(line.landscape ? QPageLayout::Landscape
                                                               : QPageLayout::Portrait);
                    printer->setPrintRange(QPrinter::AllPages);
                    view.SetPrintSettings(settings);
                    if (!view.PrintPagesTo(*printer)) reportFailure(target);
                }
            }
        }
    }
    return wrongRange ? kExitUsage : status;
}

}  // namespace tvr::app
