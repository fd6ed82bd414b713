// Picture files against their bounds, measured in the same run:
// - loading a 4000 x 3000 JPEG against bare libjpeg decoding of the same file (goal: <= 1.5x);
// - loading a 4000 x 3000 BMP against reading the same file and copying its pixel bytes (goal: <= 1.5x);
// - saving a 2000 x 2000 photo-like picture as GIF against the quantizer pass alone (goal: <= 3x).
// The pictures are generated here (smooth gradients with noise, so they hold many colours).
#include "foundation/img_quantizer.h"
#include "foundation/picture_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string TempPath(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps two simultaneous runs from overwriting each other's files, and a TMPDIR
    // that is not an absolute path falls back to /tmp.
    return std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tvr-picture-bench-" +
           std::to_string(::getpid()) + "-" + name;
}

// Red follows x, green follows y and blue the diagonal, each shifted by 0 to 15 of noise so
// neighbouring pixels differ; the seed is fixed, so every call gives the same picture.
CTVRPixmap Photo(std::uint32_t w, std::uint32_t h)
{
    CTVRPixmap p;
    p.Create(w, h);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // This is a linear congruential step, and bits 16 to 19 of the result give n in 0..15.
            noise = noise * 1103515245u + 12345u;
            const std::uint32_t n = (noise >> 16) & 15;
            // For w = 4000 and x = 2000, red = 2000*255/4000 + n = 127 + n; for x = 3999, red =
            // 254 + 15 = 269, which & 0xFF wraps to 13.
            const std::uint32_t r = (x * 255 / w + n) & 0xFF, g = (y * 255 / h + n) & 0xFF,
                                b = ((x + y) * 127 / (w + h) + 64 + n) & 0xFF;
            // The channels are packed as 0x00RRGGBB.
            p.SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), r << 16 | g << 8 | b);
        }
    return p;
}

// The result is an empty vector when the file cannot be opened or cannot be read in full.
std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
    return bytes;
}

// Both files are written once, on the first TheFiles call, and are removed when static destructors
// run at program end.
struct Files {
    std::string jpeg = TempPath("large.jpg");
    std::string bmp = TempPath("large.bmp");
    Files()
    {
        const CTVRPixmap photo = Photo(4000, 3000);
        if (SavePictureFile(jpeg.c_str(), photo, TVR_PICTURE_JPEG) != 0 ||
            SavePictureFile(bmp.c_str(), photo, TVR_PICTURE_BMP) != 0)
            std::fprintf(stderr, "cannot write the pictures\n");
    }
    ~Files()
    {
        std::remove(jpeg.c_str());
        std::remove(bmp.c_str());
    }
};

const Files& TheFiles()
{
    // As a function-local static, the 4000 x 3000 picture is generated and saved on the first
    // benchmark's first call, before its timed loop starts.
    static const Files files;
    return files;
}

void BM_LoadJpeg(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        // A fresh pixmap each iteration makes every load allocate its pixels anew.
        CTVRPixmap p;
        benchmark::DoNotOptimize(LoadPictureFile(files.jpeg.c_str(), p, 0));
    }
}
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);

// The bound: the file read and decoded by libjpeg into packed RGB.
void BM_BareLibjpeg(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        const std::vector<std::uint8_t> bytes = ReadFile(files.jpeg);
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        // The standard error manager is kept, so a libjpeg error ends the process instead of
        // returning to the loop.
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytes.data(), bytes.size());
        jpeg_read_header(&info, TRUE);
        // This forces 3 bytes per pixel, which the buffer size below assumes.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(info.output_width) * info.output_height *
                                         3);
        // Each call writes one scanline straight into its row, so for a width of 4000, row y
        // starts at byte y*12000.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row =
                pixels.data() + static_cast<std::size_t>(info.output_scanline) * info.output_width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_BareLibjpeg)->Unit(benchmark::kMillisecond);

void BM_LoadBmp(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        CTVRPixmap p;
        benchmark::DoNotOptimize(LoadPictureFile(files.bmp.c_str(), p, 0));
    }
}
BENCHMARK(BM_LoadBmp)->Unit(benchmark::kMillisecond);

// The bound: the file read and its pixel bytes copied once.
void BM_ReadAndCopyBmpBytes(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state) {
        const std::vector<std::uint8_t> bytes = ReadFile(files.bmp);
        // The first 54 bytes are skipped as the file header, and everything after them is copied
        // as pixel bytes.
        std::vector<std::uint8_t> pixels(bytes.size() - 54);
        std::memcpy(pixels.data(), bytes.data() + 54, pixels.size());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_ReadAndCopyBmpBytes)->Unit(benchmark::kMillisecond);

const CTVRPixmap& GifPhoto()
{
    // The picture is built once on first use and shared by the GIF save and the quantizer pass, so
    // both work on identical pixels.
    static const CTVRPixmap photo = Photo(2000, 2000);
    return photo;
}

void BM_SaveGif(benchmark::State& state)
{
    const std::string path = TempPath("photo.gif");
    // Every iteration overwrites the same file, which is removed only after the loop.
    for (auto _ : state) benchmark::DoNotOptimize(SavePictureFile(path.c_str(), GifPhoto(), TVR_PICTURE_GIF));
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveGif)->Unit(benchmark::kMillisecond);

// The bound: every pixel through the quantizer, bottom row first, and its palette.
void BM_QuantizerPass(benchmark::State& state)
{
    const CTVRPixmap& photo = GifPhoto();
    for (auto _ : state) {
        // A new quantizer each iteration keeps colours from carrying over between iterations.
        CTVRImgQuantizer q(256, 7);
        const std::uint32_t* pixels = photo.GetPixels();
        // The condition y-- > 0 runs y from height-1 down to 0 without wrapping the unsigned
        // counter.
        for (std::size_t y = photo.GetHeight(); y-- > 0;)
            for (std::size_t x = 0; x < photo.GetWidth(); ++x) {
                const std::uint32_t c = pixels[y * photo.GetWidth() + x];
                // The packed pixel is split back into its red (bits 16..23), green (8..15) and
                // blue (0..7) bytes.
                q.AddPixel(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c), 0);
            }
        // The table holds 256 entries of 4 bytes each, which SetColorTable fills from the
        // quantizer.
        std::uint8_t table[256 * 4];
        benchmark::DoNotOptimize(q.SetColorTable(table));
    }
}
BENCHMARK(BM_QuantizerPass)->Unit(benchmark::kMillisecond);

}  // namespace
