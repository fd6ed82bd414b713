#include "model/load_budget.h"

#include "platform/system_info.h"
#include "tests/load_budget_scope.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Restores the machine default however a test ends.
using BudgetOverride = tvr::test::LoadBudgetScope;

TEST(LoadBudget, MachineDefaultFollowsAvailableMemoryAboveTheFloor)
{
    tvr::SetLoadBudgetBytes(0);
    const std::uint64_t budget = tvr::LoadBudgetBytes();
    EXPECT_GE(budget, tvr::kLoadBudgetFloorBytes);
    const std::uint64_t available = tvr::platform::GetAvailablePhysicalMemory();
    if (available / 2 > tvr::kLoadBudgetFloorBytes) {
        // Available memory moves between the two reads; the default stays a share of it, never all.
        EXPECT_GT(budget, tvr::kLoadBudgetFloorBytes);
        EXPECT_LT(budget, tvr::platform::GetTotalPhysicalMemory());
    }
}

TEST(LoadBudget, OverrideIsTakenWhenTheLoadBeginsAndZeroRestoresTheDefault)
{
    {
        BudgetOverride small(1000);
        EXPECT_EQ(tvr::LoadBudgetBytes(), 1000u);
        CTVRLoadBudget load;
        tvr::SetLoadBudgetBytes(5);
        EXPECT_EQ(load.Limit(), 1000u);
    }
    EXPECT_GE(tvr::LoadBudgetBytes(), tvr::kLoadBudgetFloorBytes);
}

TEST(LoadBudget, TryChargeRefusesWhatWouldPassTheLimitAndAddsNothing)
{
    CTVRLoadBudget load(100);
    EXPECT_TRUE(load.TryCharge(60));
    EXPECT_FALSE(load.TryCharge(41));
    EXPECT_EQ(load.Used(), 60u);
    EXPECT_TRUE(load.TryCharge(40));
    EXPECT_FALSE(load.TryCharge(1));
    EXPECT_TRUE(load.TryCharge(0));

    // Samples that came from the file count, even past the limit, and then refuse every further request.
    CTVRLoadBudget over(90);
    over.ChargeSamples(10);
    EXPECT_EQ(over.Used(), 90u);
    over.Charge(1);
    EXPECT_FALSE(over.TryCharge(0));

    // Counts near the 64-bit range saturate instead of wrapping into a small charge.
    CTVRLoadBudget huge(std::numeric_limits<std::uint64_t>::max() - 1);
    EXPECT_FALSE(huge.TryChargeSamples(std::numeric_limits<std::uint64_t>::max() / 2));
    huge.Charge(std::numeric_limits<std::uint64_t>::max());
    huge.Charge(5);
    EXPECT_EQ(huge.Used(), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
