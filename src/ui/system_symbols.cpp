#include "ui/system_symbols.h"

#include "ui/drawn_image.h"
#include "ui/painting.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <cmath>
#include <unordered_map>

// The embedded icons live in a resource compiled into this static library: registering it from
// here makes sure the linker keeps it.
static void registerSymbolResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(system_symbols);
        return true;
    }();
    (void)registered;
}

namespace brim {

namespace {

using enum SymbolStyle;

// Symbol name -> icon of the package. cmake/Icons.cmake reads the lines of this table (one entry
// per line, in exactly this form) to embed the icons: keep the format when adding a name.
constexpr std::array symbolTable{
    // Menus and the note view.
    SystemSymbol{"plus", "plus", outline},
    SystemSymbol{"pencil", "pencil", outline},
    SystemSymbol{"eye.fill", "eye", filled},
    SystemSymbol{"eye.slash.fill", "eye-off", outline},
    SystemSymbol{"eye.slash", "eye-off", outline},
    SystemSymbol{"arrow.down", "arrow-down", outline},
    SystemSymbol{"checklist", "list-check", outline},
    SystemSymbol{"text.alignleft", "align-left", outline},
    SystemSymbol{"plus.square.on.square", "copy-plus", outline},
    SystemSymbol{"paintpalette", "palette", outline},
    SystemSymbol{"info", "info-circle", outline},
    SystemSymbol{"power", "power", outline},
    SystemSymbol{"trash", "trash", outline},
    SystemSymbol{"gearshape.fill", "settings", filled},
    SystemSymbol{"checkmark.circle.fill", "circle-check", filled},
    SystemSymbol{"circle", "circle", outline},
    // Settings and About windows.
    SystemSymbol{"app", "square-rounded", outline},
    SystemSymbol{"arrow.clockwise.icloud.fill", "cloud-up", outline},
    SystemSymbol{"arrow.down.app.fill", "square-rounded-arrow-down", filled},
    SystemSymbol{"arrow.left.and.right", "arrows-horizontal", outline},
    SystemSymbol{"arrow.triangle.2.circlepath", "refresh", outline},
    SystemSymbol{"arrow.up.left.and.arrow.down.right", "arrows-diagonal", outline},
    SystemSymbol{"bold", "bold", outline},
    SystemSymbol{"character", "letter-a", outline},
    SystemSymbol{"checkmark", "check", outline},
    SystemSymbol{"circle.lefthalf.filled", "circle-half", outline},
    SystemSymbol{"clock.fill", "clock", filled},
    SystemSymbol{"cursorarrow.click.2", "click", outline},
    SystemSymbol{"display", "device-desktop", outline},
    SystemSymbol{"doc.text.fill", "file-text", filled},
    SystemSymbol{"dock.rectangle", "layout-bottombar", outline},
    SystemSymbol{"exclamationmark", "exclamation-mark", outline},
    SystemSymbol{"exclamationmark.icloud.fill", "cloud-exclamation", outline},
    SystemSymbol{"exclamationmark.triangle.fill", "alert-triangle", filled},
    SystemSymbol{"icloud.fill", "cloud", filled},
    SystemSymbol{"icloud.slash.fill", "cloud-off", outline},
    SystemSymbol{"info.circle.fill", "info-circle", filled},
    SystemSymbol{"keyboard.fill", "keyboard", filled},
    SystemSymbol{"location.fill", "location", filled},
    SystemSymbol{"macwindow", "app-window", outline},
    SystemSymbol{"minus", "minus", outline},
    SystemSymbol{"note.text", "notes", outline},
    SystemSymbol{"paintpalette.fill", "palette", filled},
    SystemSymbol{"pencil.line", "writing", outline},
    SystemSymbol{"rectangle.dashed.badge.record", "capture", outline},
    SystemSymbol{"rectangle.inset.topright.filled", "picture-in-picture-top", outline},
    SystemSymbol{"square.and.pencil", "edit", outline},
    SystemSymbol{"square.fill", "square", filled},
    SystemSymbol{"square.on.square", "copy", outline},
    SystemSymbol{"sunrise.fill", "sunrise", filled},
    SystemSymbol{"swatchpalette.fill", "color-swatch", outline},
    SystemSymbol{"text.aligncenter", "align-center", outline},
    SystemSymbol{"text.alignright", "align-right", outline},
    SystemSymbol{"textformat", "typography", outline},
    SystemSymbol{"textformat.size", "text-size", outline},
    SystemSymbol{"xmark", "x", outline},
};

// The icons sit on a 24-unit grid: a 20-unit live area within two units of margin. One unit of
// the margin is kept so that the thicker strokes of the heavier weights are not cut.
const QRectF drawnGrid(1, 1, 22, 22);
constexpr qreal liveArea = 20;

// The icons' own stroke width is 2 units.
QByteArray strokeWidth(SymbolWeight weight) {
    switch (weight) {
    case SymbolWeight::regular: return "2";
    case SymbolWeight::semibold: return "2.4";
    case SymbolWeight::bold: return "2.75";
    case SymbolWeight::heavy: return "3";
    }
    return "2";
}

// The icon's SVG, drawn in black at the given weight; empty when it cannot be read.
QByteArray symbolSvg(const SystemSymbol& symbol, SymbolWeight weight) {
    registerSymbolResources();
    QFile file(systemSymbolResource(symbol));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    svg.replace("currentColor", "#000000");
    if (symbol.style == outline) svg.replace("stroke-width=\"2\"", "stroke-width=\"" + strokeWidth(weight) + '"');
    return svg;
}

}  // namespace

std::span<const SystemSymbol> systemSymbols() {
    return symbolTable;
}

std::optional<SystemSymbol> findSystemSymbol(const QString& name) {
    for (const SystemSymbol& symbol : symbolTable) {
        if (name == QLatin1String(symbol.name)) return symbol;
    }
    return std::nullopt;
}

QString systemSymbolResource(const SystemSymbol& symbol) {
    return QStringLiteral(":/symbols/%1/%2.svg")
        .arg(symbol.style == outline ? QStringLiteral("outline") : QStringLiteral("filled"),
             QLatin1String(symbol.icon));
}

QSizeF systemSymbolSize(qreal pointSize) {
    const qreal side = pointSize * drawnGrid.width() / liveArea;
    return {side, side};
}

bool systemSymbolAvailable(const QString& name) {
    const std::optional<SystemSymbol> symbol = findSystemSymbol(name);
    return symbol && QSvgRenderer(symbolSvg(*symbol, SymbolWeight::regular)).isValid();
}

bool drawSystemSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color,
                      SymbolWeight weight) {
    return fillSystemSymbol(painter, rect, name, QBrush(color), weight);
}

namespace {

// The icon drawn in white into `target` (device pixels from the mask's corner), as a mask of
// `pixels`; made once for each symbol, weight, size and place within a pixel, which views draw
// again and again.
QImage symbolMask(const SystemSymbol& symbol, SymbolWeight weight, const QRectF& target, const QSize& pixels) {
    struct Key {
        QString icon;
        int weight;
        QRectF target;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return qHashMulti(0, key.icon, key.weight, key.target.x(), key.target.y(), key.target.width(), key.target.height());
        }
    };
    static std::unordered_map<Key, QImage, KeyHash> made;
    const Key key{QString::fromLatin1(symbol.icon) + (symbol.style == SymbolStyle::filled ? u'f' : u'o'),
                  static_cast<int>(weight), target};
    // (`target` comes quantised: a symbol growing under the pointer meets a few sizes, not one per frame.)
    if (const auto found = made.find(key); found != made.end()) return found->second;
    if (made.size() > 512) made.clear();  // the views use a few dozen; anything beyond is churn
    QSvgRenderer renderer(symbolSvg(symbol, weight));
    if (!renderer.isValid()) return {};
    renderer.setViewBox(drawnGrid);
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&maskPainter, target);
    }
    made.emplace(key, mask);
    return mask;
}

}  // namespace

bool fillSystemSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QBrush& brush,
                      SymbolWeight weight) {
    const std::optional<SystemSymbol> symbol = findSystemSymbol(name);
    if (!symbol || rect.isEmpty()) return false;

    // The icon is rendered as a mask at the device's resolution, on whole device pixels, coloured,
    // and then put in place without any further scaling.
    // Positions and sizes in eighths of a device pixel: finer steps show no difference.
    const auto eighth = [](qreal v) { return std::round(v * 8) / 8; };
    const QRectF mapped = painter.deviceTransform().mapRect(rect);
    const QRectF target(eighth(mapped.x()), eighth(mapped.y()), eighth(mapped.width()), eighth(mapped.height()));
    const QPoint origin(std::floor(target.left()), std::floor(target.top()));
    const QSize pixels(std::ceil(target.right()) - origin.x(), std::ceil(target.bottom()) - origin.y());
    QImage mask = symbolMask(*symbol, weight, target.translated(-origin), pixels);
    if (mask.isNull()) return false;
    {
        QPainter maskPainter(&mask);
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The brush is given in the painter's coordinates; the mask is in device pixels from
        // `origin`.
        QBrush deviceBrush = brush;
        deviceBrush.setTransform(brush.transform() * painter.deviceTransform() *
                                 QTransform::fromTranslate(-origin.x(), -origin.y()));
        maskPainter.fillRect(mask.rect(), deviceBrush);
    }
    drawAtDevicePixel(painter, origin, mask);
    return true;
}

QPixmap systemSymbolPixmap(const QString& name, const QSize& size, const QColor& color, qreal devicePixelRatio,
                           SymbolWeight weight) {
    if (!findSystemSymbol(name)) return {};
    const DrawnImage image(size, [name, color, weight](QPainter& painter, const QRectF& bounds) {
        drawSystemSymbol(painter, bounds, name, color, weight);
    });
    return QPixmap::fromImage(image.toImage(devicePixelRatio));
}

QIcon systemSymbolIcon(const QString& name, const QColor& color, SymbolWeight weight) {
    if (!findSystemSymbol(name)) return {};
    const DrawnImage image(QSizeF(16, 16), [name, color, weight](QPainter& painter, const QRectF& bounds) {
        drawSystemSymbol(painter, bounds, name, color, weight);
    });
    return image.toIcon();
}

}  // namespace brim
