#pragma once
// What every view of the kit reads around it: the colour scheme, whether motion is reduced, and
// the main loop with its frame clock. Views read the scheme and the motion setting inside their
// render (a TrackedRender), so they draw again when the desktop changes either.
//
// One environment serves all the views of the settings and About windows; it outlives them.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>

#include "platform/desktop_appearance.h"
#include "platform/main_loop.h"
#include "platform/observation.h"
#include "settings/kit/animation.h"

namespace brim {

class KitEnvironment {
public:
    // Light, with motion, until told otherwise.
    explicit KitEnvironment(MainLoop& loop);
    // Follows the desktop's settings for as long as `desktop` lives.
    KitEnvironment(MainLoop& loop, DesktopAppearance& desktop);
    KitEnvironment(const KitEnvironment&) = delete;
    KitEnvironment& operator=(const KitEnvironment&) = delete;

    MainLoop& loop() const { return loop_; }
    FrameClock& frames() { return frames_; }

    // Tracked reads.
    ColorScheme colorScheme() const { return colorScheme_.get(); }
    bool reduceMotion() const { return reduceMotion_.get(); }

    void setColorScheme(ColorScheme scheme) { colorScheme_.set(scheme); }
    void setReduceMotion(bool reduce) { reduceMotion_.set(reduce); }

private:
    MainLoop& loop_;
    FrameClock frames_;
    Observable<ColorScheme> colorScheme_{ColorScheme::light};
    Observable<bool> reduceMotion_{false};
    QObject context_;  // ends the connection to the desktop with the environment
};

// A colour of the kit: a fixed colour, or one of the desktop's named colours, which differ
// between the schemes.
class KitColor {
public:
    KitColor(const QColor& fixed) : role_(Role::fixed), color_(fixed) {}  // NOLINT: implicit on purpose

    // Text and strokes: black at 85 % (light) or white at 85 % (dark), times `opacity`.
    static KitColor primary(qreal opacity = 1);
    // Secondary text: black at 60 % (light) or white at 70 % (dark), which read at 4.5:1 over any
    // part of the windows' backdrop (kit_contrast.h).
    static KitColor secondary();
    // Warnings and errors: the desktop's red, darker (light) or lighter (dark) to read at 4.5:1.
    static KitColor red();
    // One colour in the light scheme, another in the dark one (a tint's text colour).
    static KitColor schemed(const QColor& light, const QColor& dark);
    // The neutral grey of disabled surfaces, times `opacity`.
    static KitColor grey(qreal opacity = 1);

    QColor resolve(ColorScheme scheme) const;

    friend bool operator==(const KitColor&, const KitColor&) = default;

private:
    enum class Role { fixed, primary, secondary, red, grey, schemed };
    KitColor(Role role, qreal opacity) : role_(role), opacity_(opacity) {}

    Role role_;
    QColor color_;
    QColor darkColor_;
    qreal opacity_ = 1;
};

// The system font at `pixelSize` logical pixels (the kit's points) and `weight`. The desktop has
// no rounded face, so texts of the rounded design use this font too.
QFont kitFont(int pixelSize, QFont::Weight weight);

// A palette in which Qt's own widgets inside the kit's windows (scroll bars, menus, lists) match
// the scheme, whatever the application palette is.
QPalette kitPalette(ColorScheme scheme);

}  // namespace brim
