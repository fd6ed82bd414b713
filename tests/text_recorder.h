// Records the texts a drawing context draws and where they went: tests of labels check each one's box.
#pragma once

#include "platform/qt/device_context.h"
#include "platform/qt/text_observer.h"

#include <QRect>
#include <QSize>

#include <string>
#include <string_view>
#include <vector>

namespace tvr::test {

struct RecordedText {
    std::string text;
    QRect box;
};

// Watches the context for as long as it lives; `texts` holds what was drawn, in order.
class TextRecorder {
public:
    explicit TextRecorder(const tvr::platform::DeviceContext* context) : m_context(context)
    {
        tvr::platform::SetTextObserver(context, [this](const tvr::platform::DrawnText& t) {
            texts.push_back({std::string(t.text), t.box});
        });
    }
    ~TextRecorder() { tvr::platform::SetTextObserver(m_context, nullptr); }
    TextRecorder(const TextRecorder&) = delete;
    TextRecorder& operator=(const TextRecorder&) = delete;

    std::vector<RecordedText> texts;

private:
    const tvr::platform::DeviceContext* m_context;
};

// The extent of `text` in `font`; the context keeps the font it had.
inline QSize TextExtentIn(tvr::platform::DeviceContext* context, HFONT font, std::string_view text)
{
    HFONT previous = context->SelectObject(font);
    const QSize extent = context->GetTextExtent(text);
    if (previous) context->SelectObject(previous);
    return extent;
}

}  // namespace tvr::test
