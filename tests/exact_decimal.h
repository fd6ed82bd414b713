// Exact times for oracles: a number of seconds as a fraction of 128-bit integers, rounded to decimals
// as a decimal value (halves away from zero), and the digits of the result. Built apart from the
// program's own arithmetic, so that computed times can be checked against it.
#pragma once

#include <cstdint>
#include <string>

namespace tvr::test {

using Int = __int128;

// An exact number of seconds: num / den with den > 0.
struct Q {
    Int num = 0;
    Int den = 1;
};

inline Int Gcd(Int a, Int b)
{
    if (a < 0) a = -a;
    while (b != 0) {
        const Int t = a % b;
        a = b;
        b = t < 0 ? -t : t;
    }
    return a == 0 ? 1 : a;
}

inline Q Norm(Int num, Int den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const Int g = Gcd(num, den);
    return {num / g, den / g};
}

inline Q operator+(Q a, Q b) { return Norm(a.num * b.den + b.num * a.den, a.den * b.den); }
inline Q operator-(Q a, Q b) { return Norm(a.num * b.den - b.num * a.den, a.den * b.den); }
inline Q operator*(Q a, std::int64_t k) { return Norm(a.num * k, a.den); }
inline bool operator<(Q a, Q b) { return a.num * b.den < b.num * a.den; }
inline Q R(std::int64_t num, std::int64_t den = 1) { return Norm(num, den); }
inline double ToDouble(Q q) { return static_cast<double>(q.num) / static_cast<double>(q.den); }

inline Int FloorDiv(Int a, Int b)
{
    Int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

inline Int Pow10(int d)
{
    Int p = 1;
    for (int i = 0; i < d; ++i) p *= 10;
    return p;
}

// The units of 10^-d of q: rounded with halves away from zero, or (truncate) the whole part.
inline Int Units(Q q, int d, bool truncate)
{
    const Int scaled = q.num * Pow10(d);
    if (truncate) return FloorDiv(scaled, q.den);
    if (scaled >= 0) return FloorDiv(2 * scaled + q.den, 2 * q.den);
    return -FloorDiv(-2 * scaled + q.den, 2 * q.den);
}

// The decimal digits of v >= 0, with leading zeros up to `width`.
inline std::string Digits(Int v, int width)
{
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

// The text of `units` of 10^-d: sign, whole part, point and d digits.
inline std::string DecimalText(Int units, int d)
{
    const bool negative = units < 0;
    const Int a = negative ? -units : units;
    const Int scale = Pow10(d);
    std::string text = (negative ? "-" : "") + Digits(a / scale, 1);
    if (d > 0) text += "." + Digits(a % scale, d);
    return text;
}

}  // namespace tvr::test
