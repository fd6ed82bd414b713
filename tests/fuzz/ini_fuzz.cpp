// Reads arbitrary bytes as an INI-like settings file from memory (includes off, so no input names a file
// that is then opened), as a tree and as a flat list, with and without comment stripping. What the
// writers accept must read back equal (a list possibly in another order), as long as no text holds a comment
// marker (those gain quotes; a node's own value reads back as written even then).
#include "foundation/ini_file.h"
#include "foundation/settings_node.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool HasMarker(const CTVRString& text) { return text.Find('#') >= 0 || text.Find("//") >= 0; }

bool HasMarker(const CTVRVariables& variables)
{
    for (std::int32_t i = 0; i < variables.GetCount(); ++i) {
        const CTVRVariable* variable = variables.GetAt(i);
        if (HasMarker(variable->Name()) || HasMarker(variable->AsString())) return true;
    }
    return false;
}

bool HasMarker(const CTVRSettingsNode& root)
{
    std::vector<const CTVRSettingsNode*> pending{&root};
    while (!pending.empty()) {
        const CTVRSettingsNode* node = pending.back();
        pending.pop_back();
        if (HasMarker(node->Name()) || HasMarker(node->Attributes())) return true;
        for (std::int32_t i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
    }
    return false;
}

bool Open(CTVRIniFile& file, const CTVRByteBuffer& buffer)
{
    file.SetBuffer(buffer);
    return file.OpenMemoryRead() == 0;
}

void TreeRoundTrip(const CTVRSettingsNode& tree)
{
    if (HasMarker(tree)) return;
    CTVRIniFile writer;
    writer.OpenMemoryWrite();
    if (writer.WriteTree(tree) != 0) return;
    CTVRSettingsNode back;
    back.SetName("root");
    CTVRIniFile reader;
    if (Open(reader, writer.Buffer()) && reader.ReadTree(back, false, false) != 0) std::abort();
    if (!(back == tree)) std::abort();
}

void ListRoundTrip(const CTVRVariables& variables)
{
    if (HasMarker(variables)) return;
    CTVRIniFile writer;
    CTVRByteBuffer text;
    if (writer.WriteVariablesToBuffer(variables, text) != 0) return;
    CTVRVariables back;
    CTVRIniFile reader;
    if (Open(reader, text) && reader.ReadVariables(back, false, false) != 0) std::abort();
    // The writer puts each group's variables together, so only the order may differ.
    CTVRVariables sorted(variables);
    sorted.SortByName();
    back.SortByName();
    if (!(back == sorted)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20)) return 0;
    CTVRByteBuffer buffer;
    if (size > 0) buffer.Append(data, static_cast<std::uint32_t>(size));
    for (const bool strip : {true, false}) {
        CTVRIniFile file;
        if (!Open(file, buffer)) return 0;
        CTVRSettingsNode tree;
        if (file.ReadTree(tree, strip, false) == 0) TreeRoundTrip(tree);
        CTVRIniFile flat;
        Open(flat, buffer);
        CTVRVariables variables;
        if (flat.ReadVariables(variables, strip, false) == 0) ListRoundTrip(variables);
    }
    return 0;
}
