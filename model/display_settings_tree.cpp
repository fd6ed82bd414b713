/*
 * Converts a display settings record to and from a tree of named settings nodes. Each record type
 * has a table of Key entries that pairs an attribute name, a storage kind and a member pointer.
 * ReadKeys and WriteKeys walk the same table, so one entry keeps both directions in step. Repeated
 * records become children named by keyword, underscore and FormatNodeIndex text; AddNumbered
 * writes them from index 0, and ReadFamily reads them back until the first missing index.
 * WriteDisplaySettingsTree rebuilds the whole tree under root, while ReadDisplaySettingsTree calls
 * ClearTables first and then fills the settings from WINDOW, XAXIS and the numbered families.
 */
#include "model/display_settings_tree.h"

#include "foundation/font.h"
#include "foundation/pixmap.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace {

// How a field is stored in the tree and read back.
enum class Stored {
    Text,          // text
    Int16,         // int16 field as int16
    Int32As16,     // int32 field kept in 16 bits; read sign-extended
    Int32As16Or0,  // the same; a missing key gives 0
    Bool16,        // bool as int16 0 or 1; read as value != 0
    Bool,          // bool as int16 0 or 1; read by the list's bool conversion
    Color,         // colour as int32
    Int32,         // int32 field as int32
    Byte,          // byte field as int16
    Double,        // double
};

// One attribute of record type R. The alternative held in field must match stored, because
// ReadKeys and WriteKeys pick it with std::get, which throws std::bad_variant_access on a
// mismatch. A Color entry therefore needs a std::uint32_t member, and an Int32As16 entry needs a
// std::int32_t member.
template <typename R>
struct Key {
    const char* name;
    Stored stored;
    std::variant<CTVRString R::*, std::int16_t R::*, std::int32_t R::*, std::uint32_t R::*, bool R::*,
                 std::uint8_t R::*, double R::*>
        field;
};

// Reads every key of the table into record, in table order. Most kinds hand the field straight to
// the matching getter. Int32As16 and Bool16 go through the local small first, so the field is
// assigned only when the read returns a non-negative result.
template <typename R, std::size_t N>
void ReadKeys(const CTVRVariables& in, R& record, const Key<R> (&keys)[N])
{
    for (const Key<R>& key : keys) {
        const CTVRString name(key.name);
        std::int16_t small = 0;
        switch (key.stored) {
            case Stored::Text:
                in.GetText(name, record.*std::get<CTVRString R::*>(key.field));
                break;
            case Stored::Int16:
                in.GetInt16(name, record.*std::get<std::int16_t R::*>(key.field));
                break;
            case Stored::Int32As16:
                // A stored -1 is sign-extended to the int32 -1. A failed read leaves the field as
                // it was.
                if (in.GetInt16(name, small) >= 0) record.*std::get<std::int32_t R::*>(key.field) = small;
                break;
            case Stored::Int32As16Or0:
                // The default argument makes the next assignment unconditional, so an absent key
                // overwrites any earlier value in the field.
                in.GetInt16(name, small, 0);
                record.*std::get<std::int32_t R::*>(key.field) = small;
                break;
            case Stored::Bool16:
                // Any non-zero number, such as 2 or -1, reads as true.
                if (in.GetInt16(name, small) >= 0) record.*std::get<bool R::*>(key.field) = small != 0;
                break;
            case Stored::Bool:
                in.GetBool(name, record.*std::get<bool R::*>(key.field));
                break;
            case Stored::Color:
                in.GetUInt32(name, record.*std::get<std::uint32_t R::*>(key.field));
                break;
            case Stored::Int32:
                in.GetInt32(name, record.*std::get<std::int32_t R::*>(key.field));
                break;
            case Stored::Byte:
                in.GetByte(name, record.*std::get<std::uint8_t R::*>(key.field));
                break;
            case Stored::Double:
                in.GetDouble(name, record.*std::get<double R::*>(key.field));
                break;
        }
    }
}

// Writes every key of the table as an attribute of out, in table order, mirroring ReadKeys kind by
// kind. The two 16-bit int32 kinds share one write path, as do the two bool kinds, because each
// pair differs only in how it is read back.
template <typename R, std::size_t N>
void WriteKeys(CTVRVariables& out, const R& record, const Key<R> (&keys)[N])
{
    for (const Key<R>& key : keys) {
        const CTVRString name(key.name);
        switch (key.stored) {
            case Stored::Text:
                out.SetString(name, record.*std::get<CTVRString R::*>(key.field));
                break;
            case Stored::Int16:
                out.SetInt16(name, record.*std::get<std::int16_t R::*>(key.field));
                break;
            // Example: 70000 keeps its low 16 bits, 4464, and reads back as 4464, while -1
            // survives as -1.
            case Stored::Int32As16:
            case Stored::Int32As16Or0:
                // Only the low 16 bits are kept, as the stored type says.
                out.SetInt16(name, static_cast<std::int16_t>(record.*std::get<std::int32_t R::*>(key.field)));
                break;
            case Stored::Bool16:
            case Stored::Bool:
                out.SetInt16(name, record.*std::get<bool R::*>(key.field) ? 1 : 0);
                break;
            case Stored::Color:
                // The conversion keeps the bit pattern, so 0xFFFFFFFF is stored as -1 and 0x00FF00
                // as 65280.
                out.SetInt32(name,
                             static_cast<std::int32_t>(record.*std::get<std::uint32_t R::*>(key.field)));
                break;
            case Stored::Int32:
                out.SetInt32(name, record.*std::get<std::int32_t R::*>(key.field));
                break;
            case Stored::Byte:
                // The byte widens to int16 unchanged, so 255 is written as 255.
                out.SetInt16(name, record.*std::get<std::uint8_t R::*>(key.field));
                break;
            case Stored::Double:
                out.SetDouble(name, record.*std::get<double R::*>(key.field));
                break;
        }
    }
}

using S = CTVRDisplaySettings;
// Attributes of the WINDOW node that live directly in CTVRDisplaySettings. kWindowKeys writes the
// fields of its Window member into the same attribute list, so names must stay distinct across the
// two tables or one write overwrites the other.
const Key<S> kGeneralKeys[] = {
    {"BackgroundColor", Stored::Color, &S::BackgroundColor},
    {"PlotBackgroundColor", Stored::Color, &S::PlotBackgroundColor},
    {"XTextColor", Stored::Color, &S::XTextColor},
    {"YTextColor", Stored::Color, &S::YTextColor},
    {"LegendTextColor", Stored::Color, &S::LegendTextColor},
    {"GridColor", Stored::Color, &S::GridColor},
    {"BorderWidth", Stored::Int16, &S::BorderWidth},
    {"MainTickLength", Stored::Int16, &S::MainTickLength},
    {"SubTickLength", Stored::Int16, &S::SubTickLength},
    {"AutoTickDistX", Stored::Int16, &S::AutoTickDistX},
    {"AutoTickDistY", Stored::Int16, &S::AutoTickDistY},
    {"LegendStyle", Stored::Int32As16, &S::LegendStyle},
    {"LegendAlign", Stored::Int32As16, &S::LegendAlign},
    {"LegendGroup", Stored::Bool16, &S::LegendGroup},
    {"GridVisible", Stored::Bool16, &S::GridVisible},
    {"BColorGradient", Stored::Bool16, &S::BColorGradient},
    {"CursorCross", Stored::Bool16, &S::CursorCross},
    {"CursorTextName", Stored::Bool16, &S::CursorTextName},
};

using W = CTVRWindowSettings;
// WindowOrientation is the only Int32As16Or0 key in any table, so it alone is forced to 0 when a
// tree lacks it.
const Key<W> kWindowKeys[] = {
    {"WindowStyle", Stored::Int32As16, &W::WindowStyle},
    {"WindowStructure", Stored::Int32As16, &W::WindowStructure},
    {"WindowOrientation", Stored::Int32As16Or0, &W::WindowOrientation},
    {"WindowXPlotName", Stored::Text, &W::WindowXPlotName},
    {"AxesFont", Stored::Int16, &W::AxesFont},
    {"LegendFont", Stored::Int16, &W::LegendFont},
};

using X = CTVRXAxisSettings;
// Some names here also appear in kYAxisKeys with a different kind; for example, AxisAuto is
// Int32As16 for X but Bool16 for Y. Each table must follow its own record's field types.
const Key<X> kXAxisKeys[] = {
    {"Unit", Stored::Text, &X::Unit},
    {"Type", Stored::Int32As16, &X::Type},
    {"MinValue", Stored::Double, &X::MinValue},
    {"MaxValue", Stored::Double, &X::MaxValue},
    {"RangeValue", Stored::Double, &X::RangeValue},
    {"TickWidth", Stored::Double, &X::TickWidth},
    {"TickAuto", Stored::Bool16, &X::TickAuto},
    {"TicksAtPoints", Stored::Bool16, &X::TicksAtPoints},
    {"AxisAuto", Stored::Int32As16, &X::AxisAuto},
    {"UnitType", Stored::Int32As16, &X::UnitType},
    {"Rotation", Stored::Int16, &X::Rotation},
    {"OnlyStandard", Stored::Bool16, &X::OnlyStandard},
};

using F = CTVRFont;
// Byte kinds are read with GetByte but written with SetInt16, so each of these attributes is an
// int16 holding 0 to 255.
const Key<F> kFontKeys[] = {
    {"FaceName", Stored::Text, &F::m_FaceName},
    {"Charset", Stored::Byte, &F::m_CharSet},
    {"ClipPrecision", Stored::Byte, &F::m_ClipPrecision},
    {"Escapement", Stored::Int32, &F::m_Escapement},
    {"Height", Stored::Int32, &F::m_Height},
    {"Italic", Stored::Byte, &F::m_Italic},
    {"Orientation", Stored::Int32, &F::m_Orientation},
    {"OutPrecision", Stored::Byte, &F::m_OutPrecision},
    {"PitchAndFamily", Stored::Byte, &F::m_PitchAndFamily},
    {"Quality", Stored::Byte, &F::m_Quality},
    {"Strikeout", Stored::Byte, &F::m_StrikeOut},
    {"Underline", Stored::Byte, &F::m_Underline},
    {"Weight", Stored::Int32, &F::m_Weight},
    {"Width", Stored::Int32, &F::m_Width},
    {"PointSize", Stored::Int32, &F::m_PointSize},
};

using SW = CTVRSubWindowSettings;
const Key<SW> kSubWindowKeys[] = {
    {"RelativeHeight", Stored::Double, &SW::RelativeHeight},
};

using Y = CTVRYAxisSettings;
const Key<Y> kYAxisKeys[] = {
    {"Unit", Stored::Text, &Y::Unit},
    {"Type", Stored::Int32As16, &Y::Type},
    {"SubIndex", Stored::Int32, &Y::SubIndex},
    {"MinValue", Stored::Double, &Y::MinValue},
    {"MaxValue", Stored::Double, &Y::MaxValue},
    {"TickWidth", Stored::Double, &Y::TickWidth},
    {"TickAuto", Stored::Bool16, &Y::TickAuto},
    {"AxisAuto", Stored::Bool16, &Y::AxisAuto},
    {"UnitType", Stored::Int32As16, &Y::UnitType},
    {"Color", Stored::Color, &Y::Color},
    {"Reversed", Stored::Bool16, &Y::Reversed},
    {"Hidden", Stored::Bool16, &Y::Hidden},
    {"MeterAngle", Stored::Double, &Y::MeterAngle},
    {"ZeroCentered", Stored::Bool16, &Y::ZeroCentered},
    {"Rotation", Stored::Int16, &Y::Rotation},
};

using P = CTVRPlotSettings;
// Holds the plot's own attributes only; its limits and markers are child nodes handled by
// ReadPlotNode and WritePlotNode.
const Key<P> kPlotKeys[] = {
    {"Name", Stored::Text, &P::Name},
    {"Group", Stored::Text, &P::Group},
    {"YIndex", Stored::Int16, &P::YIndex},
    {"PlotStyle", Stored::Int32As16, &P::PlotStyle},
    {"Symbol", Stored::Int32As16, &P::Symbol},
    {"ValueList", Stored::Int32As16, &P::ValueList},
    {"Color", Stored::Color, &P::Color},
    {"Visible", Stored::Int32As16, &P::Visible},
    {"GapInterpol", Stored::Bool16, &P::GapInterpol},
    {"ShowValue", Stored::Bool16, &P::ShowValue},
    {"EventTemplateIndex", Stored::Int16, &P::EventTemplateIndex},
    {"ShowInLegend", Stored::Bool16, &P::ShowInLegend},
    {"ShowAtCursor", Stored::Bool16, &P::ShowAtCursor},
    {"Precision", Stored::Int16, &P::Precision},
    {"Color2", Stored::Color, &P::Color2},
    {"BarHeight", Stored::Int16, &P::BarHeight},
};

using L = CTVRLimitSettings;
const Key<L> kLimitKeys[] = {
    {"LineStyle", Stored::Int32As16, &L::LineStyle},
    {"Color", Stored::Color, &L::Color},
    {"Value", Stored::Double, &L::Value},
};

using M = CTVRMarkerSettings;
// The marker tables hold the only Bool keys, which are read through GetBool rather than compared
// with 0.
const Key<M> kMarkerKeys[] = {
    {"Text", Stored::Text, &M::Text},
    {"Type", Stored::Int32As16, &M::Type},
    {"Value", Stored::Double, &M::Value},
    {"Color", Stored::Color, &M::Color},
    {"Frame", Stored::Bool, &M::Frame},
    {"Pointer", Stored::Bool, &M::Pointer},
    {"BackgroundColor", Stored::Color, &M::BackgroundColor},
    {"Rotation", Stored::Int16, &M::Rotation},
    {"AtPoint", Stored::Bool, &M::AtPoint},
    {"Font", Stored::Int16, &M::Font},
};

// An event template is a marker without text, position and snapping.
const Key<M> kEventTemplateKeys[] = {
    {"Type", Stored::Int32As16, &M::Type},
    {"Color", Stored::Color, &M::Color},
    {"Frame", Stored::Bool, &M::Frame},
    {"Pointer", Stored::Bool, &M::Pointer},
    {"BackgroundColor", Stored::Color, &M::BackgroundColor},
    {"Rotation", Stored::Int16, &M::Rotation},
    {"Font", Stored::Int16, &M::Font},
};

// The children of one node by name, the first of equal names winning as FindChild does; one look-up
// per numbered node instead of a scan of all children each time.
class ChildIndex {
public:
    // The map holds pointers returned by node.GetChild, so it is only usable while those children
    // exist.
    explicit ChildIndex(const CTVRSettingsNode& node)
    {
        for (std::int32_t i = 0; i < node.GetChildCount(); ++i) {
            const CTVRSettingsNode* child = node.GetChild(i);
            m_children.emplace(std::string(child->Name().View()), child);  // keeps the first
        }
    }
    const CTVRSettingsNode* Find(const char* name) const
    {
        const auto it = m_children.find(name);
        return it == m_children.end() ? nullptr : it->second;
    }
    // Builds the same keyword_index name that AddNumbered writes, using FormatNodeIndex, so index
    // n finds the node that the writer loops add at position n.
    const CTVRSettingsNode* FindNumbered(const char* keyword, std::int32_t index) const
    {
        std::string name(keyword);
        name += '_';
        name += FormatNodeIndex(index).View();
        const auto it = m_children.find(name);
        return it == m_children.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string, const CTVRSettingsNode*> m_children;
};

// Reads the numbered family `keyword` into table up to its first gap or the table cap.
template <typename T, typename ReadOne>
void ReadFamily(const ChildIndex& children, const char* keyword, std::vector<T>& table, ReadOne&& readOne)
{
    // The cap counts entries already in table, not n, so a table that is not empty on entry has
    // fewer slots left. Example: with PLOT nodes for indexes 0, 1 and 3, the lookup for n = 2
    // fails and the loop stops with two plots, and index 3 is never read.
    for (std::int32_t n = 0; static_cast<std::int32_t>(table.size()) < CTVRDisplaySettings::kMaxTableEntries;
         ++n) {
        const CTVRSettingsNode* node = children.FindNumbered(keyword, n);
        if (node == nullptr) break;
        // Each record starts default-constructed, so any field a getter leaves unset keeps the
        // type's default.
        T record;
        readOne(*node, record);
        table.push_back(std::move(record));
    }
}

// Appends a child named keyword, an underscore and the formatted index. Callers pass table
// positions starting at 0, which is what ReadFamily expects, so the family reads back without a
// gap.
CTVRSettingsNode* AddNumbered(CTVRSettingsNode& parent, const char* keyword, std::size_t index)
{
    CTVRString name(keyword);
    name += '_';
    name += FormatNodeIndex(static_cast<std::int32_t>(index));
    return parent.AddChild(name);
}

}  // namespace

// ChildIndex::FindNumbered and AddNumbered both build names with this, so changing it renames
// every numbered family. Trees written with the previous format would then no longer be found.
CTVRString FormatNodeIndex(std::int32_t index) { return CTVRString::FormatInt(index, 3, '0'); }

// ---- readers ----

void ReadWindowNode(const CTVRSettingsNode& node, CTVRDisplaySettings& settings)
{
    // WINDOW carries attributes for two records, the top-level settings and settings.Window, both
    // taken from the same attribute list.
    ReadKeys(node.Attributes(), settings, kGeneralKeys);
    ReadKeys(node.Attributes(), settings.Window, kWindowKeys);
    // The picture and the X plot are chosen again by whoever shows these settings.
    settings.Window.BackgroundBitmap = -1;
    settings.BitmapPosition = 12;
    settings.Window.XPlotIndex = -1;
}

void ReadXAxisNode(const CTVRSettingsNode& node, CTVRXAxisSettings& axis)
{
    ReadKeys(node.Attributes(), axis, kXAxisKeys);
}

void ReadFontNode(const CTVRSettingsNode& node, CTVRFont& font)
{
    ReadKeys(node.Attributes(), font, kFontKeys);
}

void ReadSubWindowNode(const CTVRSettingsNode& node, CTVRSubWindowSettings& subWindow)
{
    ReadKeys(node.Attributes(), subWindow, kSubWindowKeys);
}

void ReadYAxisNode(const CTVRSettingsNode& node, CTVRYAxisSettings& axis)
{
    ReadKeys(node.Attributes(), axis, kYAxisKeys);
}

void ReadLimitNode(const CTVRSettingsNode& node, CTVRLimitSettings& limit)
{
    ReadKeys(node.Attributes(), limit, kLimitKeys);
}

void ReadMarkerNode(const CTVRSettingsNode& node, CTVRMarkerSettings& marker)
{
    ReadKeys(node.Attributes(), marker, kMarkerKeys);
}

void ReadEventTemplateNode(const CTVRSettingsNode& node, CTVRMarkerSettings& eventTemplate)
{
    ReadKeys(node.Attributes(), eventTemplate, kEventTemplateKeys);
}

// Reads the plot's own attributes, then its LIMIT children and, unless noMarkers is set, its
// MARKER children. With noMarkers set, Markers keeps whatever the fresh record holds.
void ReadPlotNode(const CTVRSettingsNode& node, CTVRPlotSettings& plot, bool noMarkers)
{
    ReadKeys(node.Attributes(), plot, kPlotKeys);
    // One index serves both families, so the children are scanned only once.
    const ChildIndex children(node);
    ReadFamily(children, "LIMIT", plot.Limits, ReadLimitNode);
    if (!noMarkers) ReadFamily(children, "MARKER", plot.Markers, ReadMarkerNode);
}

// Always returns 0. ClearTables runs first, and any entry a family table still held would count
// toward that family's cap in ReadFamily. WINDOW and XAXIS are optional; when either is absent,
// this function leaves its fields untouched. The counts written to GENERAL are not read, because
// each family ends at its first gap.
std::int32_t ReadDisplaySettingsTree(const CTVRSettingsNode& root, CTVRDisplaySettings& settings,
                                     bool noMarkers)
{
    settings.ClearTables();
    const ChildIndex children(root);
    if (const CTVRSettingsNode* window = children.Find("WINDOW")) ReadWindowNode(*window, settings);
    if (const CTVRSettingsNode* axis = children.Find("XAXIS")) ReadXAxisNode(*axis, settings.XAxis);
    ReadFamily(children, "FONT", settings.Fonts, ReadFontNode);
    ReadFamily(children, "SUBWINDOW", settings.SubWindows, ReadSubWindowNode);
    ReadFamily(children, "YAXIS", settings.YAxes, ReadYAxisNode);
    ReadFamily(children, "PLOT", settings.Plots,
               [noMarkers](const CTVRSettingsNode& node, CTVRPlotSettings& plot) {
                   ReadPlotNode(node, plot, noMarkers);
               });
    ReadFamily(children, "ETEMPLATE", settings.EventTemplates, ReadEventTemplateNode);
    return 0;
}

// Reads with noMarkers set, so MARKER children of plots are skipped; everything else is read
// exactly as in ReadDisplaySettingsTree.
std::int32_t ApplySettingsTree(const CTVRSettingsNode& root, CTVRDisplaySettings& settings)
{
    return ReadDisplaySettingsTree(root, settings, true);
}

// ---- writers ----

void WriteWindowNode(CTVRSettingsNode& node, const CTVRDisplaySettings& settings)
{
    WriteKeys(node.Attributes(), settings, kGeneralKeys);
    WriteKeys(node.Attributes(), settings.Window, kWindowKeys);
}

void WriteXAxisNode(CTVRSettingsNode& node, const CTVRXAxisSettings& axis)
{
    WriteKeys(node.Attributes(), axis, kXAxisKeys);
}

void WriteFontNode(CTVRSettingsNode& node, const CTVRFont& font)
{
    WriteKeys(node.Attributes(), font, kFontKeys);
}

void WriteSubWindowNode(CTVRSettingsNode& node, const CTVRSubWindowSettings& subWindow)
{
    WriteKeys(node.Attributes(), subWindow, kSubWindowKeys);
}

void WriteYAxisNode(CTVRSettingsNode& node, const CTVRYAxisSettings& axis)
{
    WriteKeys(node.Attributes(), axis, kYAxisKeys);
}

void WriteLimitNode(CTVRSettingsNode& node, const CTVRLimitSettings& limit)
{
    WriteKeys(node.Attributes(), limit, kLimitKeys);
}

void WriteMarkerNode(CTVRSettingsNode& node, const CTVRMarkerSettings& marker)
{
    WriteKeys(node.Attributes(), marker, kMarkerKeys);
}

void WriteEventTemplateNode(CTVRSettingsNode& node, const CTVRMarkerSettings& eventTemplate)
{
    WriteKeys(node.Attributes(), eventTemplate, kEventTemplateKeys);
}

// Limits are always written, but markers only when noMarkers is false. A tree written with
// noMarkers set therefore reads back with no markers, even when read with noMarkers false.
void WritePlotNode(CTVRSettingsNode& node, const CTVRPlotSettings& plot, bool noMarkers)
{
    WriteKeys(node.Attributes(), plot, kPlotKeys);
    for (std::size_t i = 0; i < plot.Limits.size(); ++i)
        WriteLimitNode(*AddNumbered(node, "LIMIT", i), plot.Limits[i]);
    if (noMarkers) return;
    for (std::size_t i = 0; i < plot.Markers.size(); ++i)
        WriteMarkerNode(*AddNumbered(node, "MARKER", i), plot.Markers[i]);
}

// Adds a BITMAP child for index and records only the pixel count as Size; for example, 640 by 480
// gives 307200. No pixel data is written here.
void WriteBitmapNode(CTVRSettingsNode& parent, const CTVRPixmap& bitmap, std::int32_t index)
{
    CTVRSettingsNode* node = AddNumbered(parent, "BITMAP", static_cast<std::size_t>(index));
    node->Attributes().SetInt32("Size", static_cast<std::int32_t>(bitmap.GetWidth() * bitmap.GetHeight()));
}

// Always returns 0. Numbered children are added in table order from index 0, which matches what
// ReadFamily looks for. GENERAL records each table's size, although the readers stop at gaps
// instead of reading these counts.
std::int32_t WriteDisplaySettingsTree(CTVRSettingsNode& root, const CTVRDisplaySettings& settings,
                                      bool noMarkers)
{
    // Emptying root first keeps a second call from leaving two children with the same name, of
    // which ChildIndex would only see the first.
    root.RemoveAll();
    root.SetName("root");
    CTVRVariables& general = root.AddChild("GENERAL")->Attributes();
    general.SetInt32("FontCount", static_cast<std::int32_t>(settings.Fonts.size()));
    general.SetInt32("SubWinCount", static_cast<std::int32_t>(settings.SubWindows.size()));
    general.SetInt32("YAxesCount", static_cast<std::int32_t>(settings.YAxes.size()));
    general.SetInt32("PlotCount", static_cast<std::int32_t>(settings.Plots.size()));
    general.SetInt32("EventTemplateCount", static_cast<std::int32_t>(settings.EventTemplates.size()));
    WriteWindowNode(*root.AddChild("WINDOW"), settings);
    WriteXAxisNode(*root.AddChild("XAXIS"), settings.XAxis);
    for (std::size_t i = 0; i < settings.Fonts.size(); ++i)
        WriteFontNode(*AddNumbered(root, "FONT", i), settings.Fonts[i]);
    for (std::size_t i = 0; i < settings.SubWindows.size(); ++i)
        WriteSubWindowNode(*AddNumbered(root, "SUBWINDOW", i), settings.SubWindows[i]);
    for (std::size_t i = 0; i < settings.YAxes.size(); ++i)
        WriteYAxisNode(*AddNumbered(root, "YAXIS", i), settings.YAxes[i]);
    for (std::size_t i = 0; i < settings.Plots.size(); ++i)
        WritePlotNode(*AddNumbered(root, "PLOT", i), settings.Plots[i], noMarkers);
    for (std::size_t i = 0; i < settings.EventTemplates.size(); ++i)
        WriteEventTemplateNode(*AddNumbered(root, "ETEMPLATE", i), settings.EventTemplates[i]);
    return 0;
}
