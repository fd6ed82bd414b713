// Qt's own translations of its dialogs (file chooser, print, page set-up and print preview dialogs, the
// context menus of its edit fields) in the program's language. Install it before StandardTexts: Qt asks
// the translator installed last first, so our texts of the standard buttons keep their place.
#pragma once

#include <QString>
#include <QTranslator>

#include <functional>
#include <mutex>

namespace tvr::controls {

class QtTranslations : public QTranslator {
public:
    // `language` tells the current language (0 German, 1 English) each time Qt asks, so a change of
    // language applies to every dialog opened after it. `folder` holds Qt's .qm files; empty means Qt's
    // own translations path. The German file is read when German is first asked for; when it is missing,
    // the dialogs stay English.
    explicit QtTranslations(std::function<int()> language, QString folder = {}, QObject* parent = nullptr);

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    std::function<int()> m_language;
    QString m_folder;
    mutable std::once_flag m_germanLoaded;
    mutable QTranslator m_german;
};

}  // namespace tvr::controls
