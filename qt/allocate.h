// The image a picture is decoded into, made as the Qt it is built for
// wants it (qt5/allocate.cpp, qt6/allocate.cpp).
#pragma once

#include <string>

#include <QImage>

// *image made an 8-bit grey picture of width x height, not cleared; or
// false with the refusal in *message (no newline).
bool allocate_grey(int width, int height, QImage* image, std::string* message);
