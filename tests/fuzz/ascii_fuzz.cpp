// Runs the ASCII import over arbitrary text in memory: the channel and variable readers, with default
// options or without options, and the number parser on every line.
#include "formats/ascii_file.h"

#include "model/channel_list.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20)) return 0;
    CTVRByteBuffer text;
    if (size > 0) text.Append(data, static_cast<std::uint32_t>(size));

    // Default options and none take the same road but for a few branches: each input takes one of them
    // (by the parity of its length, which the mutations change), not both.
    const bool withOptions = (size & 1) != 0;
    CAsciiOptions options;
    const CAsciiOptions* chosen = withOptions ? &options : nullptr;
    CAsciiFile file;
    if (file.SetText(text) != 0) return 0;
    CTVRChannelList list;
    CTVRVariables variables;
    file.ReadChannels(list, chosen);
    file.ReadVariables(variables, chosen);
    // The variables first, as a caller may read them.
    CAsciiFile again;
    again.SetText(text);
    again.ReadVariables(variables, chosen);
    again.ReadChannels(list, chosen);
    double value = 0.0;
    CAsciiFile::ParseNumber(reinterpret_cast<const char*>(data), size, value);
    return 0;
}
