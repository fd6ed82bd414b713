// Reads arbitrary bytes as an XML settings document (encoding detection, then the parser), writes the
// tree it got and parses that text again: a tree the writer accepts must read back equal.
#include "foundation/settings_node.h"
#include "foundation/xml_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void RoundTrip(const CTVRSettingsNode& tree)
{
    CTVRXmlFile writer;
    writer.OpenMemoryWrite();
    // Control characters are left out of the document: such a tree does not read back equal.
    if (writer.WriteTree(tree) != 0 || writer.GetCharactersLeftOut() != 0) return;
    CTVRSettingsNode back;
    CTVRXmlFile reader;
    if (reader.ParseBuffer(back, writer.Buffer()) != 0 || !(back == tree)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20)) return 0;
    CTVRByteBuffer buffer;
    if (size > 0) buffer.Append(data, static_cast<std::uint32_t>(size));

    // As a file: encoding detection first.
    {
        CTVRXmlFile file;
        file.SetBuffer(buffer);
        if (file.OpenMemoryRead() == 0 && file.DetectEncoding() == 0) {
            CTVRSettingsNode tree;
            file.Parse(tree, true);
            RoundTrip(tree);
        }
    }
    // As a buffer: the bytes as they are.
    CTVRXmlFile file;
    CTVRSettingsNode tree;
    file.ParseBuffer(tree, buffer);
    RoundTrip(tree);
    return 0;
}
