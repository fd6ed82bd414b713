// How much memory one load of a recording (or one export built from it) may create. A recording's own
// bytes justify the samples they carry, but a few bytes can also ask for hundreds of millions of
// samples that come from nowhere (runs of invalid samples, constant blocks, repeated values). Before a
// reader creates such samples it asks the load's CTVRLoadBudget; a refusal ends the load as damaged
// instead of letting the process run out of memory.
#pragma once

#include <cstdint>

namespace tvr {

// Below this the machine default never goes: large recordings still load while the machine is short of
// memory at the moment (the system swaps rather than the viewer refusing them).
constexpr std::uint64_t kLoadBudgetFloorBytes = std::uint64_t{2} << 30;

// The budget of one load in bytes: the value set by SetLoadBudgetBytes, or else half of the memory the
// system reports available now (the other half leaves room for what a load briefly needs beside its
// samples: growing arrays, combining explicit x values), at least kLoadBudgetFloorBytes.
std::uint64_t LoadBudgetBytes();
// Overrides the budget for every later load (tests, fuzzers); 0 returns to the machine default.
// Thread-safe.
void SetLoadBudgetBytes(std::uint64_t bytes);

}  // namespace tvr

// The memory account of one load. It takes the budget once, when the load begins, and adds up what the
// load creates; Charge records samples that came from the file's own bytes, TryCharge asks before samples
// that do not.
class CTVRLoadBudget {
public:
    // Bytes of one stored sample: the value and its invalid flag.
    static constexpr std::uint64_t kBytesPerSample = 9;

    CTVRLoadBudget();
    explicit CTVRLoadBudget(std::uint64_t limit) : m_limit(limit) {}

    // Adds bytes without asking (saturating).
    void Charge(std::uint64_t bytes);
    // Adds bytes when the total stays within the limit; otherwise false and nothing is added.
    bool TryCharge(std::uint64_t bytes);
    // The same for n samples of kBytesPerSample each.
    void ChargeSamples(std::uint64_t n) { Charge(SampleBytes(n)); }
    bool TryChargeSamples(std::uint64_t n) { return TryCharge(SampleBytes(n)); }

    std::uint64_t Used() const { return m_used; }
    std::uint64_t Limit() const { return m_limit; }

    static std::uint64_t SampleBytes(std::uint64_t n);

private:
    std::uint64_t m_limit;
    std::uint64_t m_used = 0;
};
