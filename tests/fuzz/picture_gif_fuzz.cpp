// libFuzzer target over the GIF picture decoder (the one the picture loader uses). Pictures of more than
// a million pixels are refused, so a file that claims a huge one costs no memory. The seeds were written
// by the picture library or by hand (tests/fuzz/corpus/picture_gif_fuzz).
#include "foundation/picture_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool limited = (SetMaxPicturePixels(1u << 20), true);
    (void)limited;
    CTVRPixmap picture;
    if (DecodeGif(data, size, picture) == 0 && (picture.GetWidth() == 0 || picture.GetHeight() == 0))
        __builtin_trap();
    return 0;
}
