#pragma once
// What the galleries share: the folder named on their command line, a pass for each colour
// scheme, and saving a widget's rendering at a scale as a PNG file, whose path they print.

#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <optional>

#include "platform/desktop_appearance.h"

namespace brim::test {

// The folder of the first argument (default "gallery"), made when missing; none when it cannot be.
inline std::optional<QString> galleryFolder(int argc, char** argv) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Cannot make %s\n", qPrintable(folder));
        return std::nullopt;
    }
    return folder;
}

inline bool saveRendering(QWidget& widget, qreal scale, const QString& path) {
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget.render(&image);
    if (!image.save(path)) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Makes the folder of the first argument, then runs `shoot(folder, scheme, name)` for the light
// scheme ("light") and the dark one ("dark"). The exit status for main: 1 when the folder could not
// be made or a pass failed.
template <typename Shoot>
int shootBothSchemes(int argc, char** argv, Shoot shoot) {
    const std::optional<QString> folder = galleryFolder(argc, argv);
    if (!folder) return 1;
    bool ok = true;
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString name = scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
        ok = shoot(QDir(*folder), scheme, name) && ok;
    }
    return ok ? 0 : 1;
}

}  // namespace brim::test
