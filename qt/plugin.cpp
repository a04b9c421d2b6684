// The Qt image plugin: MDA and MDP files in every program that reads
// pictures through QImageReader (Gwenview, Dolphin's previews on Plasma 5,
// and any Qt program). Qt finds it in its imageformats folder and reads
// its keys and MIME types from mda.json before loading it. It reads and
// never writes.
#include <QImageIOPlugin>

#include "handler.h"

class mda_plugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "mda.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};

QImageIOPlugin::Capabilities mda_plugin::capabilities(QIODevice* device, const QByteArray& format) const {
    // Asked by name (a file's extension, or a format the caller chose), or
    // else by the device's magic.
    if (format == "mda" || format == "mdp")
        return CanRead;
    if (!format.isEmpty())
        return {};
    try {
        return mda_handler::can_read(device) ? Capabilities(CanRead) : Capabilities();
    } catch (...) {
        return {};
    }
}

QImageIOHandler* mda_plugin::create(QIODevice* device, const QByteArray& format) const {
    try {
        mda_handler* handler = new mda_handler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    } catch (...) {
        return nullptr;
    }
}

#include "plugin.moc"
