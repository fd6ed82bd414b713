// Renders the program's scalable icon at the pixel sizes desktops ask for, for the installation:
//   tvr_icon_png <icon.svg> <size> <out.png>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: tvr_icon_png <icon.svg> <size> <out.png>\n");
        return 2;
    }
    // Set before QGuiApplication is built, so Qt renders offscreen and the tool needs no display.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // Only the program name goes to Qt, so the file and size arguments are not read as Qt options.
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    // Text that is not a number gives 0, which the check below rejects along with sizes over 1024.
    const int size = std::atoi(argv[2]);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid() || size <= 0 || size > 1024) {
        std::fprintf(stderr, "tvr_icon_png: cannot render %s at %s\n", argv[1], argv[2]);
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32);
    // A new image's pixels are uninitialised, so filling keeps whatever the SVG leaves undrawn
    // transparent.
    image.fill(Qt::transparent);
    {
        // Scoped so the painter ends before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "tvr_icon_png: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
