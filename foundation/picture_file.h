// Picture files: a CTVRPixmap read from and written to BMP, GIF and JPEG files (the curve window's
// background pictures). BMP is read and written by our own code; GIF through giflib and JPEG through
// libjpeg, called directly. Picture files come from outside: every size, offset, count and run is checked
// before it is used, and a picture is decoded into a temporary, so the target changes only on success.
#pragma once

#include "foundation/pixmap.h"
#include "foundation/string.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Picture types; 0 asks the loader to take the type from the file name.
inline constexpr std::int32_t TVR_PICTURE_BY_NAME = 0;
inline constexpr std::int32_t TVR_PICTURE_BMP = 13;
inline constexpr std::int32_t TVR_PICTURE_GIF = 14;
inline constexpr std::int32_t TVR_PICTURE_JPEG = 15;

inline constexpr std::int32_t TVR_PICTURE_INVALID = -1201;      // no valid picture in the file
inline constexpr std::int32_t TVR_PICTURE_NOT_SAVED = -1223;    // the picture could not be built or saved
inline constexpr std::int32_t TVR_PICTURE_UNSUPPORTED = -1228;  // a type or file ending of no picture kind

// Loads the picture into the target. Type 0 takes the last three characters of the path without case:
// "BMP", "GIF" or "JPG" ("jpeg" and "png" are no such ending). 0; -1228 for another type or ending; -1201
// when the file cannot be read or holds no valid picture of that type. Only success changes the target.
std::int32_t LoadPictureFile(const CTVRString& path, CTVRPixmap& target, std::int32_t type);

// Saves the picture: type 13 as 24-bit BMP, 14 as GIF with the octree quantizer's 256-colour palette, any
// other type as JPEG at quality 100. The file is replaced only when it was written completely. 0, or
// -1223 (a picture without pixels, one too large for the format, or a failed write; the old file stays).
std::int32_t SavePictureFile(const CTVRString& path, const CTVRPixmap& source, std::int32_t type);

// Most pixels a decoder accepts (default and upper bound: CTVRPixmap::kMaxPixels). Lowered by the fuzz
// targets, so that a file claiming a huge picture costs them no memory.
void SetMaxPicturePixels(std::uint64_t pixels);

// ---- the codecs over bytes in memory (the loader, the saver and the fuzz targets) ----
// Decoders: 0 and the picture in `out`, or -1201 with `out` unchanged.
std::int32_t DecodeBmp(const std::uint8_t* data, std::size_t size, CTVRPixmap& out);
std::int32_t DecodeGif(const std::uint8_t* data, std::size_t size, CTVRPixmap& out);
std::int32_t DecodeJpeg(const std::uint8_t* data, std::size_t size, CTVRPixmap& out);
// The decoder of a type (13, 14, 15); -1228 for another type.
std::int32_t DecodePicture(const std::uint8_t* data, std::size_t size, std::int32_t type, CTVRPixmap& out);
// Encoders: 0 and the file's bytes in `out`, or -1223.
std::int32_t EncodeBmp(const CTVRPixmap& picture, std::vector<std::uint8_t>& out);
std::int32_t EncodeGif(const CTVRPixmap& picture, std::vector<std::uint8_t>& out);
std::int32_t EncodeJpeg(const CTVRPixmap& picture, std::vector<std::uint8_t>& out, int quality = 100);

// The palette index of each pixel for a GIF: the quantizer's palette (at most 256 entries of blue, green,
// red, alpha) and, per pixel, the used entry nearest in red, green and blue (the lowest index on a tie).
// Returns the number of palette entries; `palette` receives 256 entries (unused ones zero).
std::uint32_t QuantizeForGif(const CTVRPixmap& picture, std::vector<std::uint8_t>& palette,
                             std::vector<std::uint8_t>& indexes);
