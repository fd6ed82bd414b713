// The logical-line rule shared by the memory and the disk stream (internal to the foundation): a line
// ends at a line feed (consumed, not stored); a backslash followed by an optional carriage return and a
// line feed joins the next physical line without a separator; a carriage return right after a backslash
// is always dropped; other carriage returns stay.
#pragma once

#include <cstdint>
#include <string>

namespace tvr::foundation {

// The logical-line rule shared by the memory and the disk stream. next(byte) reads one byte and returns
// false at the end of the data (after which nothing more is read).
template <typename Next>
inline void ReadLogicalLine(Next&& next, std::string& out)
{
    std::uint8_t c = 0;
    if (!next(c)) return;
    if (c == '\n') return;
    for (;;) {
        std::uint8_t d = 0;
        if (!next(d)) {
            out.push_back(static_cast<char>(c));  // the pending byte, a final backslash too
            return;
        }
        if (c == '\\') {
            if (d == '\r') continue;  // a carriage return right after a backslash is dropped
            if (d == '\n') {
                // Continuation: backslash and line feed vanish, the next physical line follows directly.
                if (!next(c)) return;
                if (c == '\n') return;
                continue;
            }
            out.push_back('\\');
            c = d;
        } else {
            out.push_back(static_cast<char>(c));
            c = d;
        }
        if (c == '\n') return;
    }
}

}  // namespace tvr::foundation
