/*
 * Checks that symbol names resolve to embedded SVG icons and that these are drawn in the requested
 * colour, weight and size. Most drawing tests render a symbol to an image and add up its alpha
 * with coverage(), so they compare amounts of ink rather than stored reference pictures. Names are
 * tested both from the full systemSymbols() list and from a hand-written list of the ones the
 * interface uses.
 */
#include <gtest/gtest.h>

#include "ui/system_symbols.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

using namespace brim;

namespace {

// Sum of the alpha of every pixel: how much ink a drawing put down.
qint64 coverage(const QImage& image) {
    // An empty or fully transparent image gives 0, and one opaque pixel adds 255.
    qint64 total = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) total += qAlpha(image.pixel(x, y));
    return total;
}

// At ratio 1.0 the result is 24 by 24 pixels. ARGB32 holds straight colour, so channels can be
// compared with the requested colour even where the symbol is translucent.
QImage drawn(const QString& name, const QColor& color, SymbolWeight weight = SymbolWeight::regular) {
    return systemSymbolPixmap(name, QSize(24, 24), color, 1.0, weight).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(SystemSymbols, EveryNameResolvesToAnEmbeddedIcon) {
    QSet<QString> names;
    for (const SystemSymbol& symbol : systemSymbols()) {
        const QString name = QLatin1String(symbol.name);
        EXPECT_FALSE(names.contains(name)) << "listed twice: " << symbol.name;
        names.insert(name);

        const QString resource = systemSymbolResource(symbol);
        // Stops the test at the first missing file, since the checks below need to load it.
        ASSERT_TRUE(QFile::exists(resource)) << symbol.name << " -> " << resource.toStdString();
        EXPECT_TRUE(QSvgRenderer(resource).isValid()) << resource.toStdString();
        EXPECT_TRUE(systemSymbolAvailable(name)) << symbol.name;
        // The threshold is 2550, the ink of ten opaque pixels out of 576, which catches an SVG
        // that is valid but renders blank.
        EXPECT_GT(coverage(drawn(name, Qt::black)), 255 * 10) << symbol.name << " draws nothing";
    }
}

TEST(SystemSymbols, MenusAndSettingsNamesAreKnown) {
    const char* used[] = {
        // menus, Dock menu, note view
        "plus", "pencil", "eye.fill", "eye.slash.fill", "eye.slash", "arrow.down", "checklist", "text.alignleft",
        "plus.square.on.square", "paintpalette", "info", "power", "trash", "gearshape.fill",
        "checkmark.circle.fill", "circle",
        // settings and About windows
        "note.text", "minus", "square.and.pencil", "paintpalette.fill", "textformat", "square.on.square",
        "location.fill", "doc.text.fill", "swatchpalette.fill", "square.fill", "character",
        "circle.lefthalf.filled", "textformat.size", "bold", "text.aligncenter", "text.alignright",
        "arrow.left.and.right", "app", "rectangle.inset.topright.filled", "display", "cursorarrow.click.2",
        "pencil.line", "checkmark", "sunrise.fill", "macwindow", "icloud.fill", "arrow.down.app.fill",
        "keyboard.fill", "dock.rectangle", "arrow.clockwise.icloud.fill", "arrow.triangle.2.circlepath",
        "arrow.up.left.and.arrow.down.right", "rectangle.dashed.badge.record", "exclamationmark",
        "icloud.slash.fill", "exclamationmark.icloud.fill", "exclamationmark.triangle.fill", "clock.fill",
        "info.circle.fill", "xmark",
    };
    // Only the lookup is checked here; loading and drawing are covered by the test over
    // systemSymbols() above.
    for (const char* name : used) EXPECT_TRUE(findSystemSymbol(name).has_value()) << name;
}

TEST(SystemSymbols, UnknownNameDrawsNothing) {
    EXPECT_FALSE(findSystemSymbol("no.such.symbol").has_value());
    EXPECT_FALSE(systemSymbolAvailable("no.such.symbol"));
    EXPECT_TRUE(systemSymbolPixmap("no.such.symbol", QSize(16, 16), Qt::black).isNull());
    EXPECT_TRUE(systemSymbolIcon("no.such.symbol", Qt::black).isNull());

    QImage canvas(16, 16, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so without this fill the coverage of 0 expected below
    // would mean nothing.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    EXPECT_FALSE(drawSystemSymbol(painter, QRectF(0, 0, 16, 16), "no.such.symbol", Qt::black));
    painter.end();
    EXPECT_EQ(coverage(canvas), 0);
}

TEST(SystemSymbols, DrawnInTheRequestedColour) {
    // Outline and filled icons alike take the colour, alpha included.
    for (const char* name : {"plus", "gearshape.fill"}) {
        const QImage image = drawn(name, QColor(200, 30, 90, 128));
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // The requested alpha is 128, with one step allowed for rounding.
                EXPECT_LE(qAlpha(pixel), 129);
                // Skips empty pixels and antialiased edges, where low alpha leaves too little
                // precision to recover the colour.
                if (qAlpha(pixel) < 120) continue;
                ++opaque;
                EXPECT_NEAR(qRed(pixel), 200, 4);
                EXPECT_NEAR(qGreen(pixel), 30, 4);
                EXPECT_NEAR(qBlue(pixel), 90, 4);
            }
        }
        // Without this count a blank image would pass, as the colour checks above would all be
        // skipped.
        EXPECT_GT(opaque, 10) << name;
    }
}

TEST(SystemSymbols, HeavierWeightsThickenOutlinesOnly) {
    const qint64 regular = coverage(drawn("plus", Qt::black, SymbolWeight::regular));
    const qint64 bold = coverage(drawn("plus", Qt::black, SymbolWeight::bold));
    // Bold must lay down over a fifth more ink: if regular covers 1000, bold needs more than 1200.
    EXPECT_GT(bold, regular * 6 / 5);
    // A filled shape has no outline to thicken, so even the heavy weight must match regular
    // exactly.
    EXPECT_EQ(coverage(drawn("square.fill", Qt::black, SymbolWeight::regular)),
              coverage(drawn("square.fill", Qt::black, SymbolWeight::heavy)));
}

TEST(SystemSymbols, SharpAtTheDevicePixelRatio) {
    const QPixmap pixmap = systemSymbolPixmap("xmark", QSize(16, 16), Qt::black, 2.0);
    EXPECT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    // Four times the pixels of the same drawing at ratio 1, not a blown-up copy of it.
    const qint64 single = coverage(systemSymbolPixmap("xmark", QSize(16, 16), Qt::black).toImage());
    const qint64 twice = coverage(pixmap.toImage());
    // Doubling both sides gives 2 × 2 = 4 times the ink; 3.6 to 4.4 passes, leaving room for
    // antialiased edges.
    EXPECT_NEAR(double(twice) / single, 4.0, 0.4);

    const QIcon icon = systemSymbolIcon("xmark", Qt::black);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(QSize(24, 24), 2.0).size(), QSize(48, 48));
}

TEST(SystemSymbols, SizeFollowsThePointSize) {
    // Only point size 10 is pinned to an exact box; the next check just requires a larger point
    // size to give a wider one.
    EXPECT_EQ(systemSymbolSize(10), QSizeF(11, 11));
    EXPECT_LT(systemSymbolSize(9.5).width(), systemSymbolSize(13).width());
}
