// The handler Qt makes for each MDA or MDP file it reads: the picture as
// 8-bit grey, every row twice (picture.h), its size from the header alone,
// and every refusal a failed read with tessly's message in Qt's log.
#pragma once

#include <QImageIOHandler>

class QIODevice;

class mda_handler : public QImageIOHandler {
public:
    bool canRead() const override;
    bool read(QImage* image) override;
    QVariant option(ImageOption option) const override;
    bool supportsOption(ImageOption option) const override;

    // Whether the device holds an MDA or MDP file, by its magic, peeked
    // and so not consumed.
    static bool can_read(QIODevice* device);
};
