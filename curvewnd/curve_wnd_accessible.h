// The curve window as a named chart to assistive technology, with a description of what it shows.
#pragma once

#include <QString>

class CTVRCurveWnd;

namespace tvr::curvewnd {

// Makes the curve window's accessible interface known to the framework; safe to call more than once.
void InstallCurveWndAccessibility();

// The X range, each shown curve with its Y range and, while measuring, the values at the cursors, in the
// window's language; empty for an empty window.
QString DescribeCurveWindow(const CTVRCurveWnd& window);

// Tells assistive technology when the description changed (a cursor moved, a zoom, a curve shown, a
// recording opened): looked at soon after, once for steps in a row; nothing is told when it stayed.
void AnnounceCurveWindowChange(CTVRCurveWnd& window);

}  // namespace tvr::curvewnd
