#include "platform/qt/qstring_codec.h"

#include "platform/text_codec.h"

#include <clocale>

namespace tvr::platform {

QString ToQString(std::string_view cp1252)
{
    QString out;
    out.reserve(static_cast<qsizetype>(cp1252.size()));
    for (char c : cp1252)
        out.append(QChar(static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(c)))));
    return out;
}

std::string FromQString(const QString& text, bool* lossless)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    bool ok = true;
    for (QChar ch : text) {
        const int byte = UnicodeToCp1252(ch.unicode());
        if (byte < 0) {
            out.push_back('?');
            ok = false;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    if (lossless) *lossless = ok;
    return out;
}

void RestoreNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace tvr::platform
