/*
 * Answers Qt's translation requests for two contexts from the program's string table. translate
 * first filters by context: "FileChooser" picks the chooser table, "QPlatformTheme" the button
 * table, and any other context gets an empty string, so Qt falls back to other translators or the
 * source text. It then scans the chosen table for an exact match of the English source text. For a
 * match it loads that entry's string id in the language the callback reports at that moment.
 */
#include "controls/standard_texts.h"

#include "foundation/tools.h"
#include "platform/qt/qstring_codec.h"

#include <cstring>
#include <span>

namespace tvr::controls {

namespace {

// Qt's source texts of its standard buttons and the string ids that hold them in both languages.
struct StandardText {
    const char* source;
    int id;
};
// Matching is exact and case-sensitive, so the ampersands that mark Qt's mnemonics must stay as Qt
// writes them: "&Yes" matches, while "Yes" does not.
constexpr StandardText kButtons[] = {
    {"OK", 10131},          {"Cancel", 10132},
    {"&Yes", 80480},        {"&No", 80481},
    {"Yes to &All", 80482}, {"N&o to All", 80483},
    {"Save", 80484},        {"Save All", 80485},
    {"Open", 80486},        {"Close", 80487},
    {"Discard", 80488},     {"Apply", 80489},
    {"Reset", 80490},       {"Restore Defaults", 80491},
    {"Help", 80492},        {"Abort", 80493},
    {"Retry", 80494},       {"Ignore", 80495},
};

// The file chooser's own words (platform/qt/file_chooser.h), the system's reasons among them as the C library
// gives them in English.
constexpr StandardText kChooser[] = {
    {"Places", 81090},
    {"Home", 81091},
    {"Desktop", 81092},
    {"Documents", 81093},
    {"Recording's folder", 81094},
    {"File system", 81095},
    {"New Folder", 81096},
    {"Name of the new folder:", 81097},
    {"The folder \u201C%1\u201D could not be created: %2", 81098},
    {"A name cannot hold \u201C/\u201D or be \u201C.\u201D or \u201C..\u201D.", 81099},
    {"Permission denied", 81070},
    {"Operation not permitted", 81071},
    {"Read-only file system", 81072},
    {"No space left on device", 81073},
    {"Disk quota exceeded", 81074},
    {"Input/output error", 81076},
    {"Not a directory", 81077},
    {"No such file or directory", 81079},
    {"File name too long", 81080},
    {"Too many levels of symbolic links", 81081},
    {"File exists", 81084},
};

}  // namespace

StandardTexts::StandardTexts(std::function<int()> language, QObject* parent)
    : QTranslator(parent), m_language(std::move(language))
{
}

QString StandardTexts::translate(const char* context, const char* sourceText, const char*, int) const
{
    if (context == nullptr || sourceText == nullptr) return {};
    const bool chooser = std::strcmp(context, "FileChooser") == 0;
    if (!chooser && std::strcmp(context, "QPlatformTheme") != 0) return {};
    // Without a callback, the texts come in language 1.
    const int language = m_language ? m_language() : 1;
    for (const StandardText& text :
         chooser ? std::span<const StandardText>(kChooser) : std::span<const StandardText>(kButtons)) {
        if (std::strcmp(text.source, sourceText) == 0)
            return tvr::platform::ToQString(CTVRTools::LoadLangString(text.id, language).View());
    }
    // A source text found in neither table, such as a button label a newer Qt adds, falls through
    // to an empty string and so keeps Qt's English text.
    return {};
}

}  // namespace tvr::controls
