// Texts of one font remembered by their shape: in a font whose digits are equally wide (tabular) and
// sit the same beside each other and beside the other characters of a text, "12.5 V" and "98.0 V" are
// equally wide, so one measure serves every number of that shape. Each font is checked before the
// shortcut is taken; fonts whose digits differ, and texts with characters beyond ASCII beside digits,
// are measured as they stand.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tvr::platform {

class DigitShapes {
public:
    // The width of a text in the font this object belongs to, as it stands.
    using Measure = std::function<std::int64_t(std::string_view)>;

    // Turns the digits of `text` into zeros when that keeps its width in this font (measuring what
    // the check needs the first time it is asked); otherwise leaves it as it is. Returns whether it
    // turned them.
    bool ToShape(std::string& text, const Measure& measure);

    // Forgets what was checked (the font changed).
    void Reset();

private:
    bool EvenBeside(char character, const Measure& measure);

    std::int8_t evenDigits_ = 0;                 // 0 not known yet, 1 even, -1 not
    std::array<std::int8_t, 128> evenBeside_{};  // per character beside a digit, as evenDigits_
};

}  // namespace tvr::platform
