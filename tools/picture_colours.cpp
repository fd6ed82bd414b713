// Tells how widely colours spread across a picture (a screen grab): for each colour given as RRGGBB, the
// share of the picture's columns between 10 % and 90 % of its width that hold that exact colour in at least
// one pixel. A curve drawn across the chart covers nearly every column; a legend entry or a stray pixel
// covers almost none. Colours joined by "+" count together (a curve drawn in two colours). Prints one
// "colours=share" line per argument, as given.
//   tvr_picture_colours <picture.png> RRGGBB[+RRGGBB...]...
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <picture.png> RRGGBB...\n",
                     argc > 0 ? argv[0] : "tvr_picture_colours");
        return 2;
    }
    const QImage picture = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) {
        std::fprintf(stderr, "tvr_picture_colours: cannot read %s\n", argv[1]);
        return 1;
    }
    const int first = picture.width() / 10;
    const int last = picture.width() - picture.width() / 10;  // exclusive
    for (int k = 2; k < argc; ++k) {
        // "RRGGBB+RRGGBB": a column counts when it holds any of them (a curve drawn in two colours).
        std::vector<QRgb> wanted;
        const char* text = argv[k];
        while (true) {
            char* end = nullptr;
            const unsigned long rgb = std::strtoul(text, &end, 16);
            if (end == text || (*end != '\0' && *end != '+') || rgb > 0xFFFFFF) {
                std::fprintf(stderr, "tvr_picture_colours: not a colour: %s\n", argv[k]);
                return 2;
            }
            wanted.push_back(0xFF000000u | static_cast<QRgb>(rgb));
            if (*end == '\0') break;
            text = end + 1;
        }
        std::vector<bool> hit(static_cast<std::size_t>(picture.width()), false);
        for (int y = 0; y < picture.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = first; x < last; ++x)
                if (std::find(wanted.begin(), wanted.end(), line[x]) != wanted.end())
                    hit[static_cast<std::size_t>(x)] = true;
        }
        int columns = 0;
        for (int x = first; x < last; ++x) columns += hit[static_cast<std::size_t>(x)] ? 1 : 0;
        const double share = last > first ? static_cast<double>(columns) / (last - first) : 0.0;
        std::printf("%s=%.3f\n", argv[k], share);
    }
    return 0;
}
