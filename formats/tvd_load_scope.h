// The account of one load for the scope of a pass (the channel walk, the settings, the process page); a
// pass inside another (a record load, the settings nested in a page element) shares the outer one.
#pragma once

#include "formats/tvd_file.h"
#include "model/load_budget.h"

#include <optional>

class CTVRTvdFile::LoadScope {
public:
    explicit LoadScope(CTVRTvdFile& file) : m_file(file), m_owner(file.m_loadBudget == nullptr)
    {
        // Only the outer scope takes the budget (which asks the system for its memory).
        if (m_owner) m_file.m_loadBudget = &m_budget.emplace();
    }
    ~LoadScope()
    {
        if (m_owner) m_file.m_loadBudget = nullptr;
    }
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

private:
    CTVRTvdFile& m_file;
    bool m_owner;
    std::optional<CTVRLoadBudget> m_budget;
};
