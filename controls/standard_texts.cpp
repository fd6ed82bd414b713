#include "controls/standard_texts.h"

#include "foundation/tools.h"
#include "platform/qt/qstring_codec.h"

#include <cstring>

namespace tvr::controls {

namespace {

// Qt's source texts of its standard buttons and the string ids that hold them in both languages.
struct StandardText {
    const char* source;
    int id;
};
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

}  // namespace

StandardTexts::StandardTexts(std::function<int()> language, QObject* parent)
    : QTranslator(parent), m_language(std::move(language))
{
}

QString StandardTexts::translate(const char* context, const char* sourceText, const char*, int) const
{
    if (context == nullptr || sourceText == nullptr || std::strcmp(context, "QPlatformTheme") != 0) return {};
    const int language = m_language ? m_language() : 1;
    for (const StandardText& text : kButtons) {
        if (std::strcmp(text.source, sourceText) == 0)
            return tvr::platform::ToQString(CTVRTools::LoadLangString(text.id, language).View());
    }
    return {};
}

}  // namespace tvr::controls
