// Display settings to and from a settings tree (as read from or written to an XML or INI-like file).
// The tree: a root with the children GENERAL (table sizes), WINDOW, XAXIS, then one numbered node per
// table entry (FONT_000, SUBWINDOW_000, YAXIS_000, PLOT_000 with LIMIT_nnn and MARKER_nnn children,
// ETEMPLATE_000). Every value is an attribute named by its field's key; the writer stores typed values,
// a tree read from a file holds texts, which the reader converts. Neither direction reports an error.
#pragma once

#include "foundation/settings_node.h"
#include "foundation/string.h"
#include "model/display_settings.h"

#include <cstdint>

// "007", "123", "1234": the number of a numbered node, at least three digits, zero-padded.
CTVRString FormatNodeIndex(std::int32_t index);

// Fills settings from the tree under root: its tables are cleared first; a numbered family ends at its
// first missing number (and at the tables' size cap); a missing key leaves its field as it was. 0.
std::int32_t ReadDisplaySettingsTree(const CTVRSettingsNode& root, CTVRDisplaySettings& settings,
                                     bool noMarkers);
// The same with the markers left out.
std::int32_t ApplySettingsTree(const CTVRSettingsNode& root, CTVRDisplaySettings& settings);
// Rebuilds root (named "root"; its value stays) as the tree of settings. 0.
std::int32_t WriteDisplaySettingsTree(CTVRSettingsNode& root, const CTVRDisplaySettings& settings,
                                      bool noMarkers);

// One node each. The window node holds the general fields and the window part.
void ReadWindowNode(const CTVRSettingsNode& node, CTVRDisplaySettings& settings);
void ReadXAxisNode(const CTVRSettingsNode& node, CTVRXAxisSettings& axis);
void ReadFontNode(const CTVRSettingsNode& node, CTVRFont& font);
void ReadSubWindowNode(const CTVRSettingsNode& node, CTVRSubWindowSettings& subWindow);
void ReadYAxisNode(const CTVRSettingsNode& node, CTVRYAxisSettings& axis);
void ReadPlotNode(const CTVRSettingsNode& node, CTVRPlotSettings& plot, bool noMarkers);
void ReadLimitNode(const CTVRSettingsNode& node, CTVRLimitSettings& limit);
void ReadMarkerNode(const CTVRSettingsNode& node, CTVRMarkerSettings& marker);
void ReadEventTemplateNode(const CTVRSettingsNode& node, CTVRMarkerSettings& eventTemplate);

void WriteWindowNode(CTVRSettingsNode& node, const CTVRDisplaySettings& settings);
void WriteXAxisNode(CTVRSettingsNode& node, const CTVRXAxisSettings& axis);
void WriteFontNode(CTVRSettingsNode& node, const CTVRFont& font);
void WriteSubWindowNode(CTVRSettingsNode& node, const CTVRSubWindowSettings& subWindow);
void WriteYAxisNode(CTVRSettingsNode& node, const CTVRYAxisSettings& axis);
void WritePlotNode(CTVRSettingsNode& node, const CTVRPlotSettings& plot, bool noMarkers);
void WriteLimitNode(CTVRSettingsNode& node, const CTVRLimitSettings& limit);
void WriteMarkerNode(CTVRSettingsNode& node, const CTVRMarkerSettings& marker);
void WriteEventTemplateNode(CTVRSettingsNode& node, const CTVRMarkerSettings& eventTemplate);
// A numbered BITMAP node with "Size" = width x height; the settings writer does not call it (no node
// carries pixels).
void WriteBitmapNode(CTVRSettingsNode& parent, const CTVRPixmap& bitmap, std::int32_t index);
