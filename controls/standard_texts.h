// The texts of Qt's standard buttons (message boxes, button boxes) in the program's language. Qt brings
// only English texts unless its own translations are installed; this translator answers Qt's requests for
// those texts from our string table, so a German session never shows "Yes" or "Cancel". The same for the
// words of the program's file chooser that Qt's translations do not have.
#pragma once

#include <QTranslator>

#include <functional>

namespace tvr::controls {

class StandardTexts : public QTranslator {
public:
    // `language` tells the current language (0 German, 1 English) each time Qt asks, so a change of
    // language applies to every box opened after it.
    explicit StandardTexts(std::function<int()> language, QObject* parent = nullptr);

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    std::function<int()> m_language;
};

}  // namespace tvr::controls
