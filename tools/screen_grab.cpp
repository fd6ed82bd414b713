// Grabs the whole screen of the display it runs on (a separate process, so the program under test is
// looked at from outside) and writes it as PNG. Prints the picture's size as "WIDTHxHEIGHT".
//   tvr_screen_grab <out.png>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.png>\n", argc > 0 ? argv[0] : "tvr_screen_grab");
        return 2;
    }
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "tvr_screen_grab: no screen\n");
        return 1;
    }
    const QPixmap picture = screen->grabWindow(0);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "tvr_screen_grab: cannot grab or write %s\n", argv[1]);
        return 1;
    }
    std::printf("%dx%d\n", picture.width(), picture.height());
    return 0;
}
