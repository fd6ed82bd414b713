// The first step of the curve window's setters (axes, plots, limits, markers): a value equal to the one
// held changes nothing, so nothing is recomputed or redrawn for it.
#pragma once

// Stores `value` in `field`; false when the field held it already.
template <class T, class U>
bool StoreChanged(T& field, const U& value)
{
    if (field == value) return false;
    field = value;
    return true;
}
