// Sets the load budget for the lifetime of a test scope and puts the machine's own budget back after it.
#pragma once

#include "model/load_budget.h"

#include <cstdint>

namespace tvr::test {

struct LoadBudgetScope {
    explicit LoadBudgetScope(std::uint64_t bytes) { tvr::SetLoadBudgetBytes(bytes); }
    ~LoadBudgetScope() { tvr::SetLoadBudgetBytes(0); }
    LoadBudgetScope(const LoadBudgetScope&) = delete;
    LoadBudgetScope& operator=(const LoadBudgetScope&) = delete;
};

}  // namespace tvr::test
