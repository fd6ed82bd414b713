#include "app/kalmoran_app.h"

#include <cstdio>

#include "app/kalmoran_doc.h"
#include "app/report_page.h"
#include "controls/qt_translations.h"
#include "controls/standard_texts.h"
#include "foundation/file.h"
#include "foundation/registry.h"
#include "foundation/tools.h"
#include "foundation/variable.h"
#include "platform/registry_store.h"
#include "platform/desktop_file_types.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <locale.h>

using tvr::app::IDNO;
using tvr::app::IDOK;
using tvr::app::IDYES;
using tvr::app::MB_ICONSTOP;
using tvr::app::MB_ICONWARNING;
using tvr::app::MB_OK;
using tvr::app::MB_YESNO;

namespace {

constexpr std::array<const char*, CKalmoranApp::kAssociationCount> kAssociationNames = {
    "KMD", "QYR", "DAT", "RAW", "DDF", "DDB", "MAT", "FIG",
    "WAV", "DBL", "FLT", "BBL", "ASC", "CSV", "LOG", "TXT"};

struct CodeMessage {
    std::int32_t code;
    std::int32_t id;
};

// Result codes of the file services and the strings that explain them.
constexpr CodeMessage kErrorMessages[] = {
    {-1201, 4506},  {-1202, 4507}, {-1203, 4508}, {-1204, 4509}, {-1205, 4510}, {-1206, 4510},
    {-1207, 4511},  {-1232, 4511}, {-1208, 4512}, {-1209, 4513}, {-1210, 4514}, {-1211, 4515},
    {-1212, 4516},  {-1213, 4517}, {-1214, 4518}, {-1215, 4519}, {-1216, 4520}, {-1217, 4521},
    {-1219, 80981}, {-1230, 4547}, {-1237, 4565}, {-1300, 4523},
};

}  // namespace

CKalmoranApp::CKalmoranApp()
{
    // Qt's own dialogs (file chooser, printer dialogs) speak the session's language where Qt's translations
    // are installed; message boxes and other standard buttons do also where they are not. Our button
    // texts are installed last, so Qt asks them first.
    if (QCoreApplication::instance() != nullptr) {
        m_qtTexts = std::make_unique<tvr::controls::QtTranslations>([this] { return m_language; });
        QCoreApplication::installTranslator(m_qtTexts.get());
        m_standardTexts = std::make_unique<tvr::controls::StandardTexts>([this] { return m_language; });
        QCoreApplication::installTranslator(m_standardTexts.get());
    }
    // Options the system will not keep are said once, with the file and the reason; the program goes on
    // with them in memory. The message waits for the window's thread (a change may come from any thread,
    // or in the middle of a dialog); a translator of this object carries the call, so it is dropped with it.
    tvr::platform::SetStoreTroubleHandler([this](const tvr::platform::StoreTrouble& trouble) {
        {
            const std::lock_guard<std::mutex> guard(m_troubleMutex);
            m_storeTroubles.push_back(
                {trouble.kind == tvr::platform::StoreTrouble::kLocked, trouble.path, trouble.error});
        }
        if (m_qtTexts)
            QMetaObject::invokeMethod(
                m_qtTexts.get(), [this] { ShowStoreTroubles(); }, Qt::QueuedConnection);
    });
}

CKalmoranApp::~CKalmoranApp() { tvr::platform::SetStoreTroubleHandler(nullptr); }

CTVRString CKalmoranApp::SystemErrorText(int error) const
{
    // The reasons the system gives for refusing a file, in the user's language; the system's own text
    // (in English) for any other.
    struct Reason {
        int error;
        std::int32_t text;
    };
    static constexpr Reason kReasons[] = {
        {EACCES, 81070},       {EPERM, 81071}, {EROFS, 81072},   {ENOSPC, 81073}, {EDQUOT, 81074},
        {EFBIG, 81075},        {EIO, 81076},   {ENOTDIR, 81077}, {EISDIR, 81078}, {ENOENT, 81079},
        {ENAMETOOLONG, 81080}, {ELOOP, 81081}, {EMFILE, 81082},  {ENFILE, 81082}, {ENOMEM, 81083},
    };
    for (const Reason& reason : kReasons)
        if (reason.error == error) return LoadString(reason.text);
    static const locale_t english = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return tvr::foundation::FromSystemPath(
        english != static_cast<locale_t>(nullptr) ? strerror_l(error, english) : std::strerror(error));
}

void CKalmoranApp::ShowStoreTroubles()
{
    std::vector<StoreTrouble> troubles;
    {
        const std::lock_guard<std::mutex> guard(m_troubleMutex);
        troubles.swap(m_storeTroubles);
    }
    for (const StoreTrouble& trouble : troubles) {
        CTVRString text = LoadString(trouble.locked ? kOptionsLockedText : kOptionsNotKeptText);
        text.Replace(CTVRString("%1"), tvr::foundation::FromSystemPath(trouble.path));
        text.Replace(CTVRString("%2"), SystemErrorText(trouble.error));
        MessageBoxText(text, MB_OK | MB_ICONWARNING);
    }
}

CTVRString CKalmoranApp::GetArgument(std::int32_t i) const
{
    if (i < 0 || static_cast<std::size_t>(i) >= m_arguments.size()) return CTVRString();
    return m_arguments[static_cast<std::size_t>(i)];
}

void CKalmoranApp::RemoveArgument(std::int32_t i)
{
    if (i < 0 || static_cast<std::size_t>(i) >= m_arguments.size()) return;
    m_arguments.erase(m_arguments.begin() + i);
}

// ---------------------------------------------------------------------------------------------------
// modified flag

bool CKalmoranApp::IsModified() const
{
    if (m_modified) return true;
    return m_pHost != nullptr && m_pHost->IsRecordWindowModified();
}

void CKalmoranApp::ClearModified()
{
    m_modified = false;
    Host().ClearRecordWindowModified();
}

CKalmoranApp::SaveAnswer CKalmoranApp::RunSaveQuestion()
{
    // A locked recording cannot be saved; offering it would write the protected data out.
    const bool locked = m_pDocument != nullptr && m_pDocument->IsLocked();
    while (!locked && IsModified()) {
        if (MessageBoxById(4505, MB_YESNO) != IDYES) return SaveAnswer::NotSaved;
        const SaveOutcome outcome = m_saveHook ? m_saveHook() : SaveOutcome::Cancelled;
        if (outcome == SaveOutcome::Saved) return SaveAnswer::Saved;
        if (outcome == SaveOutcome::Cancelled) return SaveAnswer::Cancelled;
        // The save reported its failure; the edits are still only in memory, so ask again.
    }
    return SaveAnswer::NotSaved;
}

bool CKalmoranApp::AskSaveChanges()
{
    const bool saved = RunSaveQuestion() == SaveAnswer::Saved;
    ClearModified();
    return saved;
}

bool CKalmoranApp::AskSaveChangesBeforeLeaving()
{
    const bool modified = m_modified;
    if (RunSaveQuestion() == SaveAnswer::Cancelled) {
        // A cancelled Save As lets go of the flag; here the changes stay with the recording that stays.
        m_modified = modified;
        return false;
    }
    ClearModified();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// recent files

void CKalmoranApp::LoadRecentFiles()
{
    m_recent.clear();
    CTVRVariables list;
    if (ReadRegistryVariables(HKEY_CURRENT_USER, kRecentKey, list) != 0) return;
    for (std::int32_t i = 1; i <= kRecentCount; ++i) {
        CTVRString path;
        CTVRString name("File");
        name += i;
        if (list.GetText(name, path) >= 0 && !path.IsEmpty()) m_recent.push_back(path);
    }
}

void CKalmoranApp::AddToRecentFileList(const CTVRString& path)
{
    if (path.IsEmpty()) return;
    // Another viewer may have opened files meanwhile: the list goes on from what the store holds now.
    CTVRVariables stored;
    if (ReadRegistryVariables(HKEY_CURRENT_USER, kRecentKey, stored) == 0) {
        std::vector<CTVRString> now;
        for (std::int32_t i = 1; i <= kRecentCount; ++i) {
            CTVRString entry;
            CTVRString name("File");
            name += i;
            if (stored.GetText(name, entry) >= 0 && !entry.IsEmpty() &&
                std::find(now.begin(), now.end(), entry) == now.end())
                now.push_back(entry);
        }
        // Files this run opened while the store refused them stay in front of what it holds.
        for (auto it = m_recentUnwritten.rbegin(); it != m_recentUnwritten.rend(); ++it) {
            now.erase(std::remove(now.begin(), now.end(), *it), now.end());
            now.insert(now.begin(), *it);
        }
        m_recent = std::move(now);
    }
    m_recent.erase(std::remove(m_recent.begin(), m_recent.end(), path), m_recent.end());
    m_recent.insert(m_recent.begin(), path);
    if (m_recent.size() > static_cast<std::size_t>(kRecentCount)) m_recent.resize(kRecentCount);
    CTVRVariables list;
    for (std::size_t i = 0; i < m_recent.size(); ++i) {
        CTVRString name("File");
        name += static_cast<std::int32_t>(i + 1);
        list.SetString(name, m_recent[i]);
    }
    // A list that cannot be stored still serves this run, and is stored with the next file opened.
    if (m_recordRecentFiles) {
        m_recentUnwritten.erase(std::remove(m_recentUnwritten.begin(), m_recentUnwritten.end(), path),
                                m_recentUnwritten.end());
        if (WriteRegistryVariables(HKEY_CURRENT_USER, kRecentKey, list) == 0)
            m_recentUnwritten.clear();
        else
            m_recentUnwritten.insert(m_recentUnwritten.begin(), path);
    }
    // The File menu's entries are the list's: a menu left with the old order would open another file
    // than its label names.
    LocalizeMenu();
}

// ---------------------------------------------------------------------------------------------------
// options in the registry

std::int32_t CKalmoranApp::LanguageFromUserLocale()
{
    return tvr::platform::IsGermanLanguage(tvr::platform::GetUserLanguage()) ? 0 : 1;
}

void CKalmoranApp::LoadSettings()
{
    CTVRVariables list;
    const bool read = ReadRegistryVariables(HKEY_CURRENT_USER, kSettingsKey, list) == 0;
    m_settingsStored = read ? list : CTVRVariables();
    if (!read) {
        m_language = LanguageFromUserLocale();
    } else {
        CTVRString language;
        if (list.GetText("Language", language) >= 0)
            m_language = language == "Deutsch" ? 0 : 1;
        else
            m_language = LanguageFromUserLocale();
        list.GetText("LastLoadDir", m_lastLoadDir);
        list.GetBool("ShowTitle", m_showTitle, true);
        list.GetBool("ShowValues", m_showValues, false);
        list.GetBool("ShowComment", m_showComment, true);
        list.GetBool("ShowVariables", m_showVariables, true);
        list.GetBool("ShowChTree", m_showChTree, true);
        if (list.GetText("WindowPlacement", m_windowPlacement) < 0) m_windowPlacement.Empty();
        if (list.GetText("PaneSizes", m_paneSizes) < 0) m_paneSizes.Empty();
        if (list.GetText("ReportTopLine", m_reportTopLine) < 0) m_reportTopLine.Empty();
        if (list.GetText("ReportBottomLine", m_reportBottomLine) < 0) m_reportBottomLine.Empty();
        // Earlier versions kept the offered default after every report, in the language of that report.
        m_reportTopLine = tvr::app::ReportHeaderToKeep(m_reportTopLine);
        m_reportBottomLine = tvr::app::ReportFooterToKeep(m_reportBottomLine);
        list.GetDouble("ReportMarginLeft", m_reportMarginLeft, 20.0);
        list.GetDouble("ReportMarginRight", m_reportMarginRight, 10.0);
        list.GetDouble("ReportMarginTop", m_reportMarginTop, 10.0);
        list.GetDouble("ReportMarginBottom", m_reportMarginBottom, 10.0);
    }
    m_settingsAsLoaded = SettingsVariables();
    LoadAsciiOptions();
    m_arguments.clear();
    LoadAssociations();
}

namespace {

// Writes the variables of `now` that this run changed since `asLoaded` (the same rendering, made when the
// options were read) or that the store did not hold then as rendered: values another running viewer or the
// user changed in the file meanwhile stay as they are there. `asLoaded` then follows what was written.
std::int32_t WriteChanged(const CTVRString& key, const CTVRVariables& now, CTVRVariables& asLoaded,
                          CTVRVariables& stored)
{
    CTVRVariables changed;
    for (std::int32_t i = 0; i < now.GetCount(); ++i) {
        const CTVRVariable& variable = *now.GetAt(i);
        const CTVRVariable* before = asLoaded.Find(variable.Name());
        // A value read in another form than the program writes (a text it does not know) is written in its
        // form, as what was read; the store's own types (a flag kept as a number) compare by their text.
        CTVRString held;
        CTVRString rendered;
        const bool normalised = stored.GetText(variable.Name(), held) >= 0 &&
                                asLoaded.GetText(variable.Name(), rendered) >= 0 && held == rendered;
        if (before == nullptr || !(*before == variable) || !normalised) changed.Add(variable);
    }
    if (changed.GetCount() == 0) return 0;
    const std::int32_t written = WriteRegistryVariables(HKEY_CURRENT_USER, key, changed);
    if (written == 0) {
        asLoaded = now;
        for (std::int32_t i = 0; i < changed.GetCount(); ++i) stored.Add(*changed.GetAt(i));
    }
    return written;
}

}  // namespace

CTVRVariables CKalmoranApp::SettingsVariables() const
{
    CTVRVariables list;
    list.SetString("Language", m_language != 0 ? "English" : "Deutsch");
    list.SetString("LastLoadDir", m_lastLoadDir);
    list.SetBool("ShowTitle", m_showTitle);
    list.SetBool("ShowValues", m_showValues);
    list.SetBool("ShowComment", m_showComment);
    list.SetBool("ShowVariables", m_showVariables);
    list.SetBool("ShowChTree", m_showChTree);
    list.SetString("WindowPlacement", m_windowPlacement);
    list.SetString("PaneSizes", m_paneSizes);
    list.SetString("ReportTopLine", m_reportTopLine);
    list.SetString("ReportBottomLine", m_reportBottomLine);
    list.SetDoubleAsString("ReportMarginLeft", m_reportMarginLeft);
    list.SetDoubleAsString("ReportMarginRight", m_reportMarginRight);
    list.SetDoubleAsString("ReportMarginTop", m_reportMarginTop);
    list.SetDoubleAsString("ReportMarginBottom", m_reportMarginBottom);
    return list;
}

std::int32_t CKalmoranApp::SaveSettings()
{
    const std::int32_t ascii = SaveAsciiOptions();
    const std::int32_t settings =
        WriteChanged(kSettingsKey, SettingsVariables(), m_settingsAsLoaded, m_settingsStored);
    return ascii != 0 ? ascii : settings;
}

void CKalmoranApp::LoadAsciiOptions()
{
    CAsciiOptions& o = m_asciiOptions;
    if (tvr::platform::GetUserDecimalPoint() == ',') {
        o.SaveSeparator = CAsciiOptions::kSeparatorSemicolon;
        o.SaveDecMarker = 0;
    } else {
        o.SaveSeparator = CAsciiOptions::kSeparatorComma;
        o.SaveDecMarker = 1;
    }
    o.Format = CAsciiOptions::kFormatCsvTime;
    o.LoadXAxis = 1;
    o.LoadSeparator = CAsciiOptions::kSeparatorAuto;
    o.LoadDateFormat = 0;
    o.Fraction = 3;
    o.AverageCount = 0;
    o.bMissingValues = 0;
    o.FractionTime = CAsciiOptions::kTimeDecimalsAutomatic;
    o.RemoveEmpty = 1;
    o.SuppressGroup = 0;
    o.HeaderLines = -1;

    // What the options were before the store was read (the defaults above) or after (below).
    struct AsLoaded {
        CKalmoranApp& app;
        ~AsLoaded() { app.m_asciiAsLoaded = app.AsciiVariables(); }
    } asLoaded{*this};
    CTVRVariables list;
    const bool read = ReadRegistryVariables(HKEY_CURRENT_USER, kAsciiKey, list) == 0;
    m_asciiStored = read ? list : CTVRVariables();
    if (!read) return;

    CTVRString text;
    if (list.GetText("LoadXAxis", text) >= 0) o.LoadXAxis = text == "none" ? 0 : 1;
    if (list.GetText("SaveSeparator", text) >= 0 || list.GetText("Seperator", text) >= 0) {
        o.SaveSeparator = text == ";"     ? CAsciiOptions::kSeparatorSemicolon
                          : text == "TAB" ? CAsciiOptions::kSeparatorTab
                                          : CAsciiOptions::kSeparatorComma;
    }
    if (list.GetText("LoadSeparator", text) >= 0 || list.GetText("LoadSeperator", text) >= 0) {
        o.LoadSeparator = text == ";"     ? CAsciiOptions::kSeparatorSemicolon
                          : text == ","   ? CAsciiOptions::kSeparatorComma
                          : text == "TAB" ? CAsciiOptions::kSeparatorTab
                                          : CAsciiOptions::kSeparatorAuto;
    }
    if (list.GetText("SaveDecMarker", text) >= 0) o.SaveDecMarker = text == "." ? 1 : 0;
    if (list.GetText("LoadDateFormat", text) >= 0) {
        o.LoadDateFormat = text == "DDMMYY"   ? 1
                           : text == "MMDDYY" ? 2
                           : text == "YYMMDD" ? 3
                           : text == "YYDDMM" ? 4
                                              : 0;
    }
    list.GetInt16("Fraction", o.Fraction);
    if (list.GetInt16("FractionTime", o.FractionTime) < 0) {
        bool milliseconds = false;
        if (list.GetBool("bMilliseconds", milliseconds) >= 0 && milliseconds) o.FractionTime = 3;
    }
    // Older versions stored the untouched default 0 like a chosen count; a 0 counts as chosen only when
    // marked so, and anything else keeps the decimals automatic.
    bool timeDecimalsChosen = false;
    list.GetBool("FractionTimeChosen", timeDecimalsChosen);
    if (o.FractionTime < 0 || (o.FractionTime == 0 && !timeDecimalsChosen))
        o.FractionTime = CAsciiOptions::kTimeDecimalsAutomatic;
    bool missing = o.bMissingValues != 0;
    if (list.GetBool("bMissingValues", missing) >= 0) o.bMissingValues = missing ? 1 : 0;
    bool average = false;
    std::int16_t count = 0;
    if (list.GetBool("bAverage", average) >= 0 && list.GetInt16("AverageCount", count) >= 0)
        o.AverageCount = average ? count : 0;
    if (list.GetText("TimeChannel", text) >= 0) {
        o.Format = text == "A"    ? CAsciiOptions::kFormatCsvTime
                   : text == "AC" ? CAsciiOptions::kFormatCsvDateTime
                                  : CAsciiOptions::kFormatCsvSeconds;
    }
    list.GetInt16("HeaderLines", o.HeaderLines);
    bool flag = false;
    if (list.GetBool("RemoveEmpty", flag) >= 0) o.RemoveEmpty = flag ? 1 : 0;
    if (list.GetBool("SuppressGroup", flag) >= 0) o.SuppressGroup = flag ? 1 : 0;
}

namespace {

// A short stable name for a layout signature: FNV-1a of its bytes in hexadecimal.
CTVRString LayoutName(const std::string& signature)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : signature) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return CTVRString(text);
}

// Automatic as the decimal mark of an answer (given or remembered) is the mark the analysis finds under
// the other choices, as for a file it is certain of: "1.234" beside "0,5" is a thousand and more.
void ReadWithTheMarkFound(CAsciiFile& file, CAsciiOptions& options)
{
    CAsciiFile::TextLayout layout;
    if (options.LoadDecimalMark == CAsciiOptions::kDecimalAuto && file.DescribeLayout(&options, layout) == 0)
        options.LoadDecimalMark = layout.decimalMark;
}

}  // namespace

bool CKalmoranApp::ChooseTextLayout(CAsciiFile& file, CAsciiOptions& options)
{
    CAsciiFile::TextLayout layout;
    // A text the analysis refuses is reported by the read itself.
    if (file.DescribeLayout(&options, layout) != 0) return true;
    // A mark the rows tell is read as they tell it ("1,234" beside "0,5" is no thousand).
    if (layout.certain) {
        if (options.LoadDecimalMark == CAsciiOptions::kDecimalAuto)
            options.LoadDecimalMark = layout.decimalMark;
        return true;
    }
    const CTVRString name = LayoutName(layout.signature);
    CTVRVariables list;
    ReadRegistryVariables(HKEY_CURRENT_USER, kTextLayoutsKey, list);
    CTVRString stored;
    std::int32_t separator = 0, header = 0, xAxis = 0, dateFormat = 0, mark = CAsciiOptions::kDecimalAuto;
    // Layouts remembered before the decimal mark was asked for have four numbers.
    if (list.GetString(name, stored) >= 0 && std::sscanf(stored.GetString(), "%d,%d,%d,%d,%d", &separator,
                                                         &header, &xAxis, &dateFormat, &mark) >= 4) {
        options.LoadSeparator = separator;
        options.HeaderLines = static_cast<std::int16_t>(header);
        options.LoadXAxis = xAxis;
        options.LoadDateFormat = dateFormat;
        options.LoadDecimalMark = mark;
        ReadWithTheMarkFound(file, options);
        return true;
    }
    if (!m_dialogs.textLayout) return true;
    if (!m_dialogs.textLayout(file, options)) return false;
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", static_cast<int>(options.LoadSeparator),
                  static_cast<int>(options.HeaderLines), static_cast<int>(options.LoadXAxis),
                  static_cast<int>(options.LoadDateFormat), static_cast<int>(options.LoadDecimalMark));
    list.SetString(name, CTVRString(text));
    WriteRegistryVariables(HKEY_CURRENT_USER, kTextLayoutsKey, list);
    ReadWithTheMarkFound(file, options);
    return true;
}

std::int32_t CKalmoranApp::SaveAsciiOptions()
{
    return WriteChanged(kAsciiKey, AsciiVariables(), m_asciiAsLoaded, m_asciiStored);
}

CTVRVariables CKalmoranApp::AsciiVariables() const
{
    const CAsciiOptions& o = m_asciiOptions;
    CTVRVariables list;
    list.SetString("LoadXAxis", o.LoadXAxis == 0 ? "none" : "auto");
    list.SetString("SaveSeparator", o.SaveSeparator == CAsciiOptions::kSeparatorSemicolon ? ";"
                                    : o.SaveSeparator == CAsciiOptions::kSeparatorTab     ? "TAB"
                                                                                          : ",");
    list.SetString("LoadSeparator", o.LoadSeparator == CAsciiOptions::kSeparatorComma       ? ","
                                    : o.LoadSeparator == CAsciiOptions::kSeparatorSemicolon ? ";"
                                    : o.LoadSeparator == CAsciiOptions::kSeparatorTab       ? "TAB"
                                                                                            : "auto");
    list.SetString("SaveDecMarker", o.SaveDecMarker == 0 ? "," : ".");
    static const char* const kDateOrders[] = {"auto", "DDMMYY", "MMDDYY", "YYMMDD", "YYDDMM"};
    list.SetString("LoadDateFormat",
                   o.LoadDateFormat >= 1 && o.LoadDateFormat <= 4 ? kDateOrders[o.LoadDateFormat] : "auto");
    list.SetInt16AsString("Fraction", o.Fraction);
    list.SetInt16AsString("FractionTime", o.FractionTime);
    list.SetBoolAsString("FractionTimeChosen", o.FractionTime >= 0);
    list.SetBoolAsString("bMissingValues", o.bMissingValues != 0);
    list.SetBoolAsString("bAverage", o.AverageCount != 0);
    list.SetInt32AsString("AverageCount", o.AverageCount);
    list.SetString("TimeChannel", o.Format == CAsciiOptions::kFormatCsvTime       ? "A"
                                  : o.Format == CAsciiOptions::kFormatCsvDateTime ? "AC"
                                                                                  : "R");
    list.SetInt16AsString("HeaderLines", o.HeaderLines);
    list.SetBool("RemoveEmpty", o.RemoveEmpty != 0);
    list.SetBool("SuppressGroup", o.SuppressGroup != 0);
    return list;
}

void CKalmoranApp::LoadAssociations()
{
    CTVRVariables list;
    if (ReadRegistryVariables(HKEY_CURRENT_USER, kAssociationsKey, list) != 0) return;
    for (std::int32_t i = 0; i < kAssociationCount; ++i)
        list.GetBool(kAssociationNames[i], m_associations[i]);
}

std::int32_t CKalmoranApp::SaveAssociations()
{
    CTVRVariables list;
    for (std::int32_t i = 0; i < kAssociationCount; ++i)
        list.SetBoolAsString(kAssociationNames[i], m_associations[i]);
    return WriteRegistryVariables(HKEY_CURRENT_USER, kAssociationsKey, list);
}

void CKalmoranApp::AskAssociationsOnFirstStart(const std::function<void()>& fileTypesDialog)
{
    CTVRVariables list;
    ReadRegistryVariables(HKEY_CURRENT_USER, kFirstStartKey, list);
    CTVRString marker;
    if (list.GetText("IniReader", marker) >= 0 && marker == "1") return;
    list.SetString("IniReader", "1");
    WriteRegistryVariables(HKEY_CURRENT_USER, kFirstStartKey, list);
    if (fileTypesDialog) fileTypesDialog();
}

std::string CKalmoranApp::UnregistrableProgramFolder()
{
    const std::string program = tvr::platform::GetExecutablePath();
    if (program.empty() || !tvr::platform::QuoteDesktopExecArgument(program).empty()) return {};
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : program.substr(0, slash);
}

std::int32_t CKalmoranApp::SetFileAssociation(const CTVRString& programId, const CTVRString& extension,
                                              bool doRegister, bool& flag)
{
    CTVRString ext = extension;
    ext.MakeLower();
    if (doRegister && !flag) {
        const CTVRString program = tvr::foundation::FromSystemPath(tvr::platform::GetExecutablePath());
        if (program.IsEmpty()) return TVR_REGISTRY_WRITE_ERROR;
        CTVRString description = programId;
        description += " - Document";
        const std::int32_t result = RegisterFileType(programId, program, program, ext, description);
        if (result == 0) flag = true;
        return result;
    }
    if (!doRegister && flag) {
        const std::int32_t result = UnregisterFileType(ext);
        if (result == 0) flag = false;
        return result;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// message boxes

CTVRString CKalmoranApp::LoadString(std::int32_t id) const
{
    return CTVRTools::LoadLangString(id, m_language);
}

std::int32_t CKalmoranApp::MessageBoxText(const CTVRString& text, std::uint32_t type)
{
    if (m_pUi == nullptr) return (type & 0x0Fu) == MB_YESNO ? IDNO : IDOK;
    return m_pUi->MessageBox(text, LoadString(kCaptionId), type);
}

std::int32_t CKalmoranApp::MessageBoxById(std::int32_t id, std::uint32_t type)
{
    return MessageBoxText(LoadString(id), type);
}

std::int32_t CKalmoranApp::ErrorMessageId(std::int32_t code)
{
    for (const CodeMessage& entry : kErrorMessages)
        if (entry.code == code) return entry.id;
    return 0;
}

std::int32_t CKalmoranApp::ShowErrorMessage(std::int32_t code)
{
    const std::int32_t id = ErrorMessageId(code);
    if (id == 0) return 0;
    MessageBoxById(id, MB_OK);
    return code == -1210 ? 0 : -1;
}

std::int32_t CKalmoranApp::ShowTransferErrorMessage(std::int32_t code, bool reconnectOffered)
{
    switch (code) {
        case 0:
        case -1013:
            return 0;
        case -1414:
            if (reconnectOffered) return MessageBoxById(4557, MB_YESNO | MB_ICONSTOP);
            MessageBoxById(4554, MB_OK);
            return -1;
        case -1350:
            if (reconnectOffered) return MessageBoxById(4556, MB_YESNO | MB_ICONSTOP);
            MessageBoxById(4552, MB_OK);
            return -1;
        case -1355:
        case -1327:
            MessageBoxById(4558, MB_OK);
            return -1;
        case -1348:
            MessageBoxById(4563, MB_OK);
            return -1;
        case -1347:
            MessageBoxById(4550, MB_OK);
            return -1;
        case -102:
            MessageBoxById(4568, MB_OK);
            return -1;
        case -101:
            MessageBoxById(4567, MB_OK);
            return -1;
        case -100:
            MessageBoxById(4555, MB_OK | MB_ICONWARNING);
            return -1;
        default: {
            CTVRString text;
            text += code;
            text += " ";
            text += LoadString(reconnectOffered ? 4548 : 4551);
            MessageBoxText(text, MB_OK);
            return -1;
        }
    }
}
