/*
 * Turns a list of (group, name) entries into one bar-separated drag text and back, and wraps that
 * text in Qt mime data. BuildChannelDragText and ParseChannelDragText are inverses for names
 * without '|'. MakeChannelDragMimeData puts this process's token and a newline in front of the
 * text under the private type, and ReadOwnChannelDrag strips them off again only when the same
 * token leads. The token is made on the first call of either and then stays for the life of the
 * process.
 */
#include "recordwnd/channel_drag.h"

#include "platform/qt/qstring_codec.h"

#include <QMimeData>
#include <QString>

#include <random>

namespace tvr::recordwnd {

std::string BuildChannelDragText(const std::vector<ChannelDragEntry>& entries)
{
    std::string text = kChannelDragHead;
    for (const ChannelDragEntry& entry : entries) {
        text += '|';
        // The blank keeps the group piece non-empty. The parser drops empty pieces, so an empty
        // group written as nothing would let the name be read as the group and shift every later
        // pair.
        if (entry.group.IsEmpty()) {
            text += ' ';
        } else {
            // Bytes are copied with their explicit length, so Windows-1252 characters pass
            // unchanged. A '|' inside a group or name is not escaped and becomes further pieces
            // when parsed.
            text.append(static_cast<const char*>(entry.group),
                        static_cast<std::size_t>(entry.group.GetLength()));
        }
        text += '|';
        text.append(static_cast<const char*>(entry.name), static_cast<std::size_t>(entry.name.GetLength()));
    }
    return text;
}

std::optional<std::vector<ChannelDragEntry>> ParseChannelDragText(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Using <= takes the piece after the last bar as well; start passes the size only after the
    // final piece. For "H|A": pieces "H" and "A", then start becomes 4 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('|', start);
        if (end == std::string_view::npos) end = text.size();
        // Empty pieces from doubled, leading or trailing bars are never stored, which is why an
        // empty group needs its blank.
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // The head must equal the first non-empty piece exactly, so "CTVRChannelTreeX" is refused.
    // Empty text, or text of bars only, gives no pieces and nullopt.
    if (pieces.empty() || pieces.front() != kChannelDragHead) return std::nullopt;
    std::vector<ChannelDragEntry> entries;
    // Only whole pairs are read. With the pieces head, A, a1, B the pair (A, a1) is read at i = 1,
    // and at i = 3 the test 4 < 4 fails, so B is dropped.
    for (std::size_t i = 1; i + 1 < pieces.size(); i += 2) {
        ChannelDragEntry entry;
        if (pieces[i] != " ") entry.group = CTVRString(pieces[i]);
        entry.name = CTVRString(pieces[i + 1]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

const QByteArray& ChannelDragProcessToken()
{
    // A function-local static is initialised once, even with several threads calling, so every
    // call in this process sees the same bytes.
    static const QByteArray token = [] {
        std::random_device device;
        QByteArray bytes;
        // Four random 32-bit values in hex without padding, 4 to 32 characters in all. Only hex
        // digits appear, so the token never holds the newline that ends it in the payload.
        for (int i = 0; i < 4; ++i) bytes += QByteArray::number(static_cast<quint32>(device()), 16);
        return bytes;
    }();
    return token;
}

QMimeData* MakeChannelDragMimeData(const std::string& text)
{
    auto* data = new QMimeData;
    // The payload is the token, one newline, then the text.
    QByteArray payload = ChannelDragProcessToken();
    payload += '\n';
    payload += QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    data->setData(QString::fromLatin1(kChannelDragMimeType), payload);
    // text/plain carries no token and is meant for other programs; ReadOwnChannelDrag never reads
    // it.
    data->setText(tvr::platform::ToQString(text));
    return data;
}

std::optional<std::string> ReadOwnChannelDrag(const QMimeData* data)
{
    if (data == nullptr) return std::nullopt;
    const QString type = QString::fromLatin1(kChannelDragMimeType);
    if (!data->hasFormat(type)) return std::nullopt;
    const QByteArray payload = data->data(type);
    const QByteArray& token = ChannelDragProcessToken();
    // Requiring the payload to be longer than the token keeps payload[token.size()] in range, and
    // it rejects a payload holding the token alone.
    if (payload.size() <= token.size() || !payload.startsWith(token) || payload[token.size()] != '\n') {
        return std::nullopt;
    }
    // Everything after the newline, byte for byte, which is the text given to
    // MakeChannelDragMimeData.
    return std::string(payload.constData() + token.size() + 1,
                       static_cast<std::size_t>(payload.size() - token.size() - 1));
}

}  // namespace tvr::recordwnd
