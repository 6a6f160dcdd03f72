/*
 * Puts a KitColor into the label's palette from a tracked render, so that reading the scheme there
 * is what makes the label follow it.
 */
#include "settings/kit/kit_label.h"

namespace brim {

KitLabel::KitLabel(KitEnvironment& environment, const QString& text, const QFont& font, KitColor color, QWidget* parent)
    : QLabel(text, parent), environment_(environment), color_(std::move(color)), render_(environment.loop(), [this] {
          QPalette p = palette();
          p.setColor(QPalette::WindowText, color_.resolve(environment_.colorScheme()));
          setPalette(p);
      }) {
    setFont(font);
    setTextFormat(Qt::PlainText);
    render_.renderNow();
}

void KitLabel::setColor(const KitColor& color) {
    if (color == color_) return;
    color_ = color;
    // `color_` is a plain member that no render tracks, so the new colour is applied here.
    render_.renderNow();
}

}  // namespace brim
