#include "platform/qt/digit_shapes.h"

#include <algorithm>

namespace tvr::platform {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A pair repeated: a difference below a pixel in one advance or kerning shows in the sum of many, and
// "abab..." holds both "ab" and "ba".
std::string Repeated(std::string_view pair, int times = 64)
{
    std::string text;
    text.reserve(pair.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) text += pair;
    return text;
}

}  // namespace

void DigitShapes::Reset()
{
    evenDigits_ = 0;
    evenBeside_.fill(0);
}

bool DigitShapes::EvenBeside(char character, const Measure& measure)
{
    const auto code = static_cast<unsigned char>(character);
    if (code >= evenBeside_.size()) return false;
    std::int8_t& known = evenBeside_[code];
    if (known == 0) {
        const char zero[2] = {character, '0'};
        const std::int64_t reference = measure(Repeated(std::string_view(zero, 2)));
        known = 1;
        for (char d = '1'; d <= '9' && known == 1; ++d) {
            const char pair[2] = {character, d};
            if (measure(Repeated(std::string_view(pair, 2))) != reference) known = -1;
        }
    }
    return known == 1;
}

bool DigitShapes::ToShape(std::string& text, const Measure& measure)
{
    if (evenDigits_ < 0 || !std::any_of(text.begin(), text.end(), IsDigit)) return false;
    if (evenDigits_ == 0) {
        // Every digit as wide as the zero, and every two digits side by side as two zeros.
        const std::int64_t zeros = measure(Repeated("00"));
        evenDigits_ = 1;
        for (char a = '0'; a <= '9' && evenDigits_ == 1; ++a) {
            for (char b = '0'; b <= '9'; ++b) {
                const char pair[2] = {a, b};
                if (measure(Repeated(std::string_view(pair, 2))) != zeros) {
                    evenDigits_ = -1;
                    break;
                }
            }
        }
    }
    if (evenDigits_ != 1 ||
        !std::all_of(text.begin(), text.end(), [&](char c) { return IsDigit(c) || EvenBeside(c, measure); }))
        return false;
    std::replace_if(text.begin(), text.end(), IsDigit, '0');
    return true;
}

}  // namespace tvr::platform
