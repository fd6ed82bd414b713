// Constants of our own that files written by this program depend on. They were chosen once and must
// never change: a recording, a registry file or a settings file written with one value can only be read
// back with the same value. A test pins every one of them.
#pragma once

#include <cstdint>

namespace tvr::storage {

// ---- scrambling of hidden variables (names and texts of hidden entries in recordings and registry) ----
//
// The first character of a scrambled name is stored as (plain - kScrambleNameOffset) modulo 256. Every
// later name character, and every character of the text, has an amount in 0 .. kScrambleRange - 1 added
// (modulo 256); the amounts come from a generator seeded with the plain first character of the name as a
// signed 8-bit code. This hides the text from casual readers; it is not protection.
inline constexpr int kScrambleNameOffset = 37;
inline constexpr int kScrambleRange = 97;

// Scramble mode 1 uses this fixed linear congruential generator, never the C library's rand() (whose
// sequence differs between C libraries). It is the portable example generator of the C standard:
//   state = state * 1103515245 + 12345 (modulo 2^32); value = (state / 65536) modulo 32768;
// seeded with the seed converted to unsigned 32 bits. The amount is value modulo kScrambleRange.
inline constexpr std::uint32_t kScrambleLcgMultiplier = 1103515245u;
inline constexpr std::uint32_t kScrambleLcgIncrement = 12345u;

// Every other mode uses the process-wide RANMAR generator (foundation/ranmar.h) seeded with (seed, seed)
// and draws GetRandomInt(0, kScrambleRange - 1); a seed outside its valid range (a negative first
// character) makes it fall back to its default seed pair (kTVRRanmarDefaultSeed1, kTVRRanmarDefaultSeed2),
// which is pinned there.

}  // namespace tvr::storage
