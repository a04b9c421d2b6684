// Qt 5 has no allocation limit of its own: the picture is a plain QImage,
// which Qt leaves null when it cannot have the memory (or past 2 GiB).
#include "allocate.h"

bool allocate_grey(int width, int height, QImage* image, std::string* message) {
    *image = QImage(width, height, QImage::Format_Grayscale8);
    if (!image->isNull())
        return true;
    *message = "Not enough memory for conversion.";
    return false;
}
