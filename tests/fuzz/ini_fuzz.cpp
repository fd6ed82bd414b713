// Reads arbitrary bytes as an INI-like settings file from memory (includes off, so no input names a file
// that is then opened), as a tree and as a flat list, with and without comment stripping. Whatever the
// writers accept must read back equal, with and without comment stripping (a list possibly in another
// order).
#include "foundation/ini_file.h"
#include "foundation/settings_node.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool Open(CTVRIniFile& file, const CTVRByteBuffer& buffer)
{
    file.SetBuffer(buffer);
    return file.OpenMemoryRead() == 0;
}

void TreeRoundTrip(const CTVRSettingsNode& tree)
{
    CTVRIniFile writer;
    writer.OpenMemoryWrite();
    if (writer.WriteTree(tree) != 0) return;
    for (const bool strip : {true, false}) {
        CTVRSettingsNode back;
        back.SetName("root");
        CTVRIniFile reader;
        if (Open(reader, writer.Buffer()) && reader.ReadTree(back, strip, false) != 0) std::abort();
        if (!(back == tree)) std::abort();
    }
}

void ListRoundTrip(const CTVRVariables& variables)
{
    CTVRIniFile writer;
    CTVRByteBuffer text;
    if (writer.WriteVariablesToBuffer(variables, text) != 0) return;
    // The writer puts each group's variables together, so only the order may differ.
    CTVRVariables sorted(variables);
    sorted.SortByName();
    for (const bool strip : {true, false}) {
        CTVRVariables back;
        CTVRIniFile reader;
        if (Open(reader, text) && reader.ReadVariables(back, strip, false) != 0) std::abort();
        back.SortByName();
        if (!(back == sorted)) std::abort();
    }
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
