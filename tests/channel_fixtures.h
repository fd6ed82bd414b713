// Channels filled from value lists and read back as lists, for the channel tests.
#pragma once

#include "model/channel.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace tvr::test {

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

// An equidistant channel of the values, dx and x0 as given.
inline void FillXT(CTVRChannel& c, const std::vector<double>& y, double dx = 1.0, double x0 = 0.0)
{
    c.Clear();
    c.m_dx = dx;
    c.m_x0 = x0;
    for (double v : y) c.AppendValue(v, false, 1);
}

// An explicit-x channel of the pairs.
inline void FillXY(CTVRChannel& c, const std::vector<double>& x, const std::vector<double>& y)
{
    c.Clear();
    for (std::size_t i = 0; i < x.size(); ++i) c.AppendXY(x[i], y[i]);
}

inline std::vector<double> Values(const CTVRChannel& c)
{
    return std::vector<double>(c.GetYData(), c.GetYData() + c.GetCount());
}

inline std::vector<double> Xs(const CTVRChannel& c)
{
    std::vector<double> x;
    for (std::uint32_t i = 0; i < c.GetCount(); ++i) x.push_back(c.GetXAt(i));
    return x;
}

}  // namespace tvr::test
