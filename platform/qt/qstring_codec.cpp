#include "platform/qt/qstring_codec.h"

#include "platform/text_codec.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include <clocale>

namespace tvr::platform {

QString ToQString(std::string_view cp1252)
{
    QString out;
    out.reserve(static_cast<qsizetype>(cp1252.size()));
    for (std::size_t i = 0; i < cp1252.size(); ++i) {
        // A run of file-system bytes carried in a path is shown as the system shows the name: as UTF-8.
        if (SystemByteEscapeAt(cp1252, i) >= 0) {
            QByteArray bytes;
            for (int raw = 0; (raw = SystemByteEscapeAt(cp1252, i)) >= 0; i += 3)
                bytes.append(static_cast<char>(raw));
            out.append(QString::fromUtf8(bytes));
            --i;
            continue;
        }
        out.append(QChar(static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(cp1252[i])))));
    }
    return out;
}

std::string PathFromQString(const QString& path)
{
    std::string bytes = QFile::encodeName(path).toStdString();
    // Qt shows a name that is no UTF-8 with replacement characters and cannot give its bytes back: the
    // one name in the folder that Qt shows so is the file meant.
    struct stat info {};
    if (path.contains(QChar(0xFFFD)) && ::stat(bytes.c_str(), &info) != 0) {
        const QFileInfo wanted(path);
        const std::string folder = QFile::encodeName(wanted.path()).toStdString();
        if (DIR* dir = ::opendir(folder.c_str())) {
            std::string found;
            int matches = 0;
            while (const dirent* entry = ::readdir(dir)) {
                if (QFile::decodeName(entry->d_name) == wanted.fileName()) {
                    found = entry->d_name;
                    ++matches;
                }
            }
            ::closedir(dir);
            if (matches == 1) bytes = (folder == "/" ? folder : folder + "/") + found;
        }
    }
    return SystemPathToText(bytes);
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
