#pragma once
// The look of a note: its colours, card opacity, font, alignment, width and corner radius, with the
// six colour presets and the ranges that every reader of a style clamps to.

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

#include "model/json_coding.h"

namespace brim {

// A colour in sRGB, each component between 0 and 1; alpha 1 is opaque.
struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // The colour of a picker, given as sRGB components: each is put on the 1/255 grid (times 255,
    // rounded half away from zero, divided by 255) and brought into 0...1. The caller converts its
    // colour to sRGB first and passes opaque black when it has no sRGB form.
    static RGBAColor fromComponents(double red, double green, double blue, double alpha);

    // {"alpha", "blue", "green", "red"}, all four always written. Reading needs "red", "green" and
    // "blue"; a missing or null "alpha" is 1; every component is brought into 0...1.
    void writeJson(JsonWriter& writer) const;
    static Decoded<RGBAColor> fromJson(const JsonNode& value);

    friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

enum class NotePalette { yellow, pink, green, blue, purple, graphite };
inline constexpr std::array<NotePalette, 6> allNotePalettes{NotePalette::yellow, NotePalette::pink,
                                                            NotePalette::green,  NotePalette::blue,
                                                            NotePalette::purple, NotePalette::graphite};
QString rawValue(NotePalette palette);  // the case name, also its identifier
std::optional<NotePalette> notePaletteFromRaw(const QString& raw);
RGBAColor background(NotePalette palette);
RGBAColor text(NotePalette palette);

enum class NoteTextAlignment { leading, center, trailing };
inline constexpr std::array<NoteTextAlignment, 3> allNoteTextAlignments{
    NoteTextAlignment::leading, NoteTextAlignment::center, NoteTextAlignment::trailing};
QString rawValue(NoteTextAlignment alignment);  // the case name, also its identifier
std::optional<NoteTextAlignment> noteTextAlignmentFromRaw(const QString& raw);

struct NoteStyle {
    static constexpr double minOpacity = 0.4, maxOpacity = 1.0;
    static constexpr double minFontSize = 10, maxFontSize = 28;
    static constexpr double minWidth = 120, maxWidth = 480;
    static constexpr double minCornerRadius = 0, maxCornerRadius = 20;

    // A default-made style is the default style: the yellow palette, opacity 0.95, 13 points, not
    // bold, centred, 220 points wide, corner radius 12.
    RGBAColor background{255 / 255.0, 224 / 255.0, 102 / 255.0, 1};
    RGBAColor text{28 / 255.0, 28 / 255.0, 30 / 255.0, 1};
    double opacity = 0.95;
    double fontSize = 13;
    bool isBold = false;
    NoteTextAlignment alignment = NoteTextAlignment::center;
    double width = 220;
    double cornerRadius = 12;

    static const NoteStyle& defaultStyle();

    // The same style with opacity, font size, width and corner radius brought into their ranges.
    NoteStyle clamped() const;

    // The first palette, in case order, whose two colours equal this style's colours exactly.
    std::optional<NotePalette> palette() const;

    // All eight keys are always written. Reading starts from the default style and replaces each
    // field whose key is present and not null; it does not clamp.
    void writeJson(JsonWriter& writer) const;
    static Decoded<NoteStyle> fromJson(const JsonNode& value);

    friend bool operator==(const NoteStyle&, const NoteStyle&) = default;
};

size_t qHash(const RGBAColor& color, size_t seed = 0) noexcept;
size_t qHash(const NoteStyle& style, size_t seed = 0) noexcept;

}  // namespace brim
