// CTVRMultipleScanner: finds, from a sample index on, the first sample of a channel whose value has an
// integer part that is a multiple of m (a flagged sample reads as 0, a multiple of everything). An X
// axis whose ticks sit on samples of an X channel asks this once per tick and per candidate step; on a
// channel without such samples every question would read to the channel end. The scanner therefore
// remembers per m how far it found nothing, and once a scan has gone far it keeps the bounds of the
// integer parts per block of samples, so that blocks lying strictly between two multiples are skipped
// without reading them. The answers are exactly those of a plain scan.
//
// The memory belongs to one state of the samples: Reset() whenever the channel may have changed.
#pragma once

#include <cstdint>
#include <vector>

class CTVRChannel;

class CTVRMultipleScanner {
public:
    static constexpr std::uint32_t kBlock = 256;

    // Forgets what was found (and the block bounds).
    void Reset();
    // The first index >= k whose value is a multiple of m (m >= 1, a whole number); the count when
    // there is none.
    std::uint32_t FindFrom(const CTVRChannel& channel, std::uint32_t k, double m);

    // The plain answer, one sample after the other: the reference the fast path must equal.
    static std::uint32_t FindFromPlain(const CTVRChannel& channel, std::uint32_t k, double m);
    // Whether the integer part of the value is a multiple of m.
    static bool IsMultiple(double value, double m);

private:
    struct Memo {
        double m = 0.0;
        std::uint32_t from = 0;   // samples [from, found) hold no multiple of m
        std::uint32_t found = 0;  // the first multiple from `from` on, or the count
    };
    void BuildBlockBounds(const CTVRChannel& channel);
    std::uint32_t Scan(const CTVRChannel& channel, std::uint32_t k, double m);

    const CTVRChannel* m_pChannel = nullptr;
    std::vector<Memo> m_Memos;
    std::uint64_t m_BlocksRead = 0;
    // Per block of kBlock samples: the smallest and largest integer part; NaN when the block holds a
    // flagged sample or a value the bounds cannot stand for (NaN, infinite, 1e15 or more in size).
    std::vector<double> m_Low;
    std::vector<double> m_High;
    bool m_HaveBounds = false;
};
