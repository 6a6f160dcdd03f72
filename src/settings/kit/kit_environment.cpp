/*
 * Turns the desktop's colour scheme and motion setting into observable values, and a KitColor
 * together with a scheme into a plain QColor. A change of the desktop writes the observables; a
 * view that reads them in its tracked render then draws again and resolves its colours for the new
 * scheme. The red is derived from the worst backdrop of each scheme through the contrast
 * functions. The font and the palette keep no state here, so a caller asks for them again when the
 * scheme changes.
 */
#include "settings/kit/kit_environment.h"

#include <QGuiApplication>

#include "settings/kit/kit_contrast.h"

namespace brim {

KitEnvironment::KitEnvironment(MainLoop& loop) : loop_(loop), frames_(loop) {}

// Delegates first, so the observables exist before `follow` writes them. `context_` is the last
// member and so is destroyed first, which ends the connection before the values it writes go away.
KitEnvironment::KitEnvironment(MainLoop& loop, DesktopAppearance& desktop) : KitEnvironment(loop) {
    auto follow = [this, &desktop] {
        colorScheme_.set(desktop.colorScheme());
        reduceMotion_.set(desktop.reduceMotion());
    };
    // The signal reports later changes, so the current settings are read once here; without this a
    // dark desktop would start out light.
    follow();
    QObject::connect(&desktop, &DesktopAppearance::changed, &context_, follow);
}

KitColor KitColor::primary(qreal opacity) { return {Role::primary, opacity}; }
KitColor KitColor::secondary() { return {Role::secondary, 1}; }
KitColor KitColor::red() { return {Role::red, 1}; }
KitColor KitColor::grey(qreal opacity) { return {Role::grey, opacity}; }

KitColor KitColor::schemed(const QColor& light, const QColor& dark) {
    KitColor color(Role::schemed, 1);
    color.color_ = light;
    color.darkColor_ = dark;
    return color;
}

// All roles but `fixed` leave the switch with their base colour and then take `opacity_` as a
// factor on its alpha: primary(0.5) has alpha 0.85 * 0.5 = 0.425.
QColor KitColor::resolve(ColorScheme scheme) const {
    const bool dark = scheme == ColorScheme::dark;
    QColor color;
    switch (role_) {
    case Role::fixed: return color_;
    case Role::primary: color = dark ? QColor::fromRgbF(1, 1, 1, 0.85f) : QColor::fromRgbF(0, 0, 0, 0.85f); break;
    case Role::secondary: color = dark ? QColor::fromRgbF(1, 1, 1, 0.7f) : QColor::fromRgbF(0, 0, 0, 0.6f); break;
    case Role::red: {
        // Worked out at the first use and kept, as readableOn searches for the shade in many
        // steps. The light backdrop has a luminance of about 0.57, so this red gets darker; the
        // dark one has about 0.09, so the other gets lighter.
        static const QColor light = readableOn(QColor::fromRgbF(1, 0.231f, 0.188f), worstTextBackground(ColorScheme::light));
        static const QColor darkRed = readableOn(QColor::fromRgbF(1, 0.271f, 0.227f), worstTextBackground(ColorScheme::dark));
        color = dark ? darkRed : light;
        break;
    }
    case Role::schemed: color = dark ? darkColor_ : color_; break;
    case Role::grey: color = QColor::fromRgbF(0.557f, 0.557f, 0.576f); break;
    }
    color.setAlphaF(color.alphaF() * static_cast<float>(opacity_));
    return color;
}

QFont kitFont(int pixelSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // Points of the design are logical pixels, as every other size of the kit.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QPalette kitPalette(ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    auto grey = [](float level) { return QColor::fromRgbF(level, level, level); };
    QPalette palette;
    const QColor text = dark ? grey(0.92f) : grey(0.12f);
    const QColor dimmed = dark ? grey(0.5f) : grey(0.55f);
    palette.setColor(QPalette::Window, dark ? QColor::fromRgbF(0.11f, 0.11f, 0.16f) : grey(0.95f));
    palette.setColor(QPalette::Base, dark ? QColor::fromRgbF(0.15f, 0.15f, 0.20f) : grey(1));
    palette.setColor(QPalette::AlternateBase, dark ? QColor::fromRgbF(0.18f, 0.18f, 0.23f) : grey(0.96f));
    palette.setColor(QPalette::Button, dark ? QColor::fromRgbF(0.22f, 0.22f, 0.28f) : grey(0.97f));
    palette.setColor(QPalette::Light, dark ? grey(0.35f) : grey(1));
    palette.setColor(QPalette::Midlight, dark ? grey(0.28f) : grey(0.9f));
    palette.setColor(QPalette::Mid, dark ? grey(0.2f) : grey(0.75f));
    palette.setColor(QPalette::Dark, dark ? grey(0.08f) : grey(0.6f));
    palette.setColor(QPalette::Shadow, grey(0));
    palette.setColor(QPalette::ToolTipBase, dark ? grey(0.2f) : grey(1));
    palette.setColor(QPalette::ToolTipText, text);
    // The text roles are set group by group because setColor without a group gives all groups the
    // same colour, and disabled text has to be dimmed.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, text);
        palette.setColor(QPalette::Inactive, role, text);
        palette.setColor(QPalette::Disabled, role, dimmed);
    }
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::BrightText, grey(1));
    palette.setColor(QPalette::Highlight, dark ? QColor::fromRgbF(0.25f, 0.45f, 0.95f) : QColor::fromRgbF(0.2f, 0.45f, 0.98f));
    palette.setColor(QPalette::HighlightedText, grey(1));
    palette.setColor(QPalette::Link, dark ? QColor::fromRgbF(0.45f, 0.65f, 1) : QColor::fromRgbF(0.1f, 0.35f, 0.9f));
    return palette;
}

}  // namespace brim
