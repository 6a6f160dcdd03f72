#include "ui/note_appearance.h"

#include <QGuiApplication>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace brim {

QColor viewColor(const RGBAColor& color, qreal opacity) {
    auto unit = [](double component) { return static_cast<float>(std::clamp(component, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(color.red), unit(color.green), unit(color.blue),
                            unit(color.alpha * std::clamp(opacity, 0.0, 1.0)));
}

QFont noteFont(const NoteStyle& style) {
    // Notes with the same size and weight get copies of one font: Qt finds a font's glyph engine
    // once per font object, which costs about as much as laying out a short note. The fonts
    // follow the application's.
    thread_local QFont base;
    thread_local QHash<int, QFont> fonts;
    const QFont application = QGuiApplication::font();
    if (!(application == base) || application.resolveMask() != base.resolveMask()) {
        fonts.clear();
        base = application;
    }
    // Sizes are logical pixels everywhere else (the card's width, the panel's height rules), so the
    // font is sized in them too rather than in the screen's typographic points.
    const int pixelSize = std::max(1, static_cast<int>(std::lround(style.fontSize)));
    const int key = pixelSize * 2 + (style.isBold ? 1 : 0);
    if (const auto found = fonts.constFind(key); found != fonts.cend()) return *found;
    QFont font = application;
    font.setPixelSize(pixelSize);
    font.setWeight(style.isBold ? QFont::Bold : QFont::Normal);
    fonts.insert(key, font);
    return font;
}

Qt::Alignment textAlignment(NoteTextAlignment alignment) {
    switch (alignment) {
    case NoteTextAlignment::leading: return Qt::AlignLeft | Qt::AlignAbsolute;
    case NoteTextAlignment::center: return Qt::AlignHCenter;
    case NoteTextAlignment::trailing: return Qt::AlignRight | Qt::AlignAbsolute;
    }
    return Qt::AlignHCenter;
}

}  // namespace brim
