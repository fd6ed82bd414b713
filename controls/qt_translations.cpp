#include "controls/qt_translations.h"

#include <QLibraryInfo>

namespace tvr::controls {

QtTranslations::QtTranslations(std::function<int()> language, QString folder, QObject* parent)
    : QTranslator(parent),
      m_language(std::move(language)),
      m_folder(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : std::move(folder))
{
}

QString QtTranslations::translate(const char* context, const char* sourceText, const char* disambiguation,
                                  int n) const
{
    if (!m_language || m_language() != 0) return {};
    // Qt may ask from any thread; the file is read once. A missing file leaves the translator empty,
    // which answers nothing, so Qt shows its English source texts.
    std::call_once(m_germanLoaded, [this] { (void)m_german.load(QStringLiteral("qtbase_de"), m_folder); });
    return m_german.translate(context, sourceText, disambiguation, n);
}

}  // namespace tvr::controls
