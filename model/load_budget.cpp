/*
 * Computes the per-load memory budget from an optional process-wide override or from available
 * memory, and keeps a saturating tally of the bytes one load has used against it.
 */
#include "model/load_budget.h"

#include "platform/system_info.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// 0 means no override.
std::atomic<std::uint64_t> g_override{0};

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

}  // namespace

namespace tvr {

std::uint64_t LoadBudgetBytes()
{
    const std::uint64_t fixed = g_override.load(std::memory_order_relaxed);
    if (fixed != 0) return fixed;
    const std::uint64_t available = tvr::platform::GetAvailablePhysicalMemory();
    return std::max(kLoadBudgetFloorBytes, available / 2);
}

void SetLoadBudgetBytes(std::uint64_t bytes) { g_override.store(bytes, std::memory_order_relaxed); }

}  // namespace tvr

CTVRLoadBudget::CTVRLoadBudget() : m_limit(tvr::LoadBudgetBytes()) {}

void CTVRLoadBudget::Charge(std::uint64_t bytes) { m_used = bytes > kMax - m_used ? kMax : m_used + bytes; }

bool CTVRLoadBudget::TryCharge(std::uint64_t bytes)
{
    // Charge can leave m_used above m_limit, and then even 0 bytes are refused; comparing with the
    // room left avoids overflowing m_used + bytes.
    if (m_used > m_limit || bytes > m_limit - m_used) return false;
    m_used += bytes;
    return true;
}

std::uint64_t CTVRLoadBudget::SampleBytes(std::uint64_t n)
{
    return n > kMax / kBytesPerSample ? kMax : n * kBytesPerSample;
}
