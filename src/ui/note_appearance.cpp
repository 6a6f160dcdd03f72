#include "ui/note_appearance.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace brim {

QColor viewColor(const RGBAColor& color, qreal opacity) {
    auto unit = [](double component) { return static_cast<float>(std::clamp(component, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(color.red), unit(color.green), unit(color.blue),
                            unit(color.alpha * std::clamp(opacity, 0.0, 1.0)));
}

QFont noteFont(const NoteStyle& style) {
    QFont font = QGuiApplication::font();
    // Sizes are logical pixels everywhere else (the card's width, the panel's height rules), so the
    // font is sized in them too rather than in the screen's typographic points.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(style.fontSize))));
    font.setWeight(style.isBold ? QFont::Bold : QFont::Normal);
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
