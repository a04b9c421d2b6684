// Reads pictures through QImageReader, as a Qt program does, in a core
// application with the build's image plugin folder first in Qt's library
// path, and prints the wall time of each read in milliseconds, a line
// each; with no file it starts and ends, which is Qt's start-up alone.
// Built for each Qt the plugin is built for (qt5_read, qt6_read).
//   qt_read PLUGIN_FOLDER [FILE...]
// Ends with status 1, saying why, when a read fails.
#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qt_read PLUGIN_FOLDER [FILE...]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const auto start = std::chrono::steady_clock::now();
        QImageReader reader(QString::fromLocal8Bit(argv[i]));
        QImage image;
        if (!reader.read(&image)) {
            std::fprintf(stderr, "qt_read: %s: %s\n", argv[i], qPrintable(reader.errorString()));
            return 1;
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%.3f\n", took.count());
    }
    return 0;
}
