// CReportSettings: the settings of the next print, kept by the main frame and copied into the view before
// each print: a single page or a multi-page report over an X range, with header and footer templates and
// margins in millimetres.
#pragma once

#include "foundation/string.h"

#include <cstdint>

struct CReportSettings {
    static constexpr std::int32_t kModeReport = 0;
    static constexpr std::int32_t kModeSinglePage = 2;

    std::int32_t PrintMode = kModeSinglePage;
    double XRangePerPage = 1000.0;  // X units
    std::int32_t PageCount = 1;
    double From = 0.0;
    double To = 0.0;
    CTVRString HeaderTemplate;
    CTVRString FooterTemplate;
    double MarginLeft = 20.0;  // millimetres
    double MarginRight = 10.0;
    double MarginTop = 10.0;
    double MarginBottom = 10.0;
};
