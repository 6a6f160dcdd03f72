/*
 * Defines the colours, named palettes and text alignments of a note, and reads, writes and limits
 * the style that combines them. A style stores plain colours rather than a palette name; palette()
 * finds the name again by exact comparison. Decoding starts from the default style and overwrites
 * the members present, limiting colour components but leaving the other numbers as stored.
 * Bringing those into range is a separate step, clamped(), which the caller has to ask for.
 */
#include "model/note_style.h"

#include <algorithm>
#include <cmath>

namespace brim {

namespace {

using namespace Qt::StringLiterals;

constexpr QLatin1StringView redKey = "red"_L1, greenKey = "green"_L1, blueKey = "blue"_L1, alphaKey = "alpha"_L1;
constexpr QLatin1StringView alignmentKey = "alignment"_L1, backgroundKey = "background"_L1,
                            cornerRadiusKey = "cornerRadius"_L1, fontSizeKey = "fontSize"_L1, isBoldKey = "isBold"_L1,
                            opacityKey = "opacity"_L1, textKey = "text"_L1, widthKey = "width"_L1;

QLatin1StringView alignmentName(NoteTextAlignment alignment) {
    switch (alignment) {
    case NoteTextAlignment::leading: return "leading"_L1;
    case NoteTextAlignment::center: return "center"_L1;
    case NoteTextAlignment::trailing: return "trailing"_L1;
    }
    return {};
}

double unitClamped(double component) { return std::clamp(component, 0.0, 1.0); }

// Snaps to the nearest multiple of 1/255, then limits to 0...1: 0.5 becomes 127.5, rounds to 128
// and gives about 0.502, while 1.2 gives 1. The results are the same doubles that fromBytes()
// produces, which lets exact comparison recognise palette colours.
double onByteGrid(double component) { return unitClamped(std::round(component * 255) / 255); }

RGBAColor fromBytes(int red, int green, int blue) { return RGBAColor{red / 255.0, green / 255.0, blue / 255.0, 1}; }

// Reads an optional member into `target`, leaving it as it is when the key is absent or null.
template <typename T, typename Read>
std::optional<JsonDecodingError> readInto(T& target, const JsonNode& object, QLatin1StringView key, Read read) {
    // Two layers are checked: the outer one fails for a member that cannot be read, the inner one
    // is empty when there is nothing to assign. An empty return value from this function therefore
    // means success.
    auto value = json::optionalField(object, key, read);
    if (!value) return value.error();
    if (value.value()) target = std::move(*value.value());
    return std::nullopt;
}

Decoded<NoteTextAlignment> alignmentFromJson(const JsonNode& value) {
    auto raw = json::string(value);
    if (!raw) return raw.error();
    if (auto alignment = noteTextAlignmentFromRaw(raw.value())) return *alignment;
    // An unknown name is an error and does not fall back to the default alignment; only an absent
    // or null member does that, in readInto().
    return JsonDecodingError::dataCorrupted(
        QStringLiteral("Cannot initialize NoteTextAlignment from invalid String value %1").arg(raw.value()));
}

}  // namespace

// Alpha is snapped to the byte grid like the colour channels.
RGBAColor RGBAColor::fromComponents(double red, double green, double blue, double alpha) {
    return RGBAColor{onByteGrid(red), onByteGrid(green), onByteGrid(blue), onByteGrid(alpha)};
}

void RGBAColor::writeJson(JsonWriter& writer) const {
    writer.beginObject();
    writer.key(alphaKey);
    writer.number(alpha);
    writer.key(blueKey);
    writer.number(blue);
    writer.key(greenKey);
    writer.number(green);
    writer.key(redKey);
    writer.number(red);
    writer.endObject();
}

// Red, green and blue are required, while a missing alpha means opaque. Components are limited to
// 0...1 but not snapped to the byte grid, so a stored 0.5 stays 0.5 and 1.2 becomes 1.
Decoded<RGBAColor> RGBAColor::fromJson(const JsonNode& value) {
    auto object = json::object(value);
    if (!object) return object.error();
    const JsonNode& o = object.value();
    auto red = json::field(o, redKey, json::number);
    if (!red) return red.error();
    auto green = json::field(o, greenKey, json::number);
    if (!green) return green.error();
    auto blue = json::field(o, blueKey, json::number);
    if (!blue) return blue.error();
    auto alpha = json::optionalField(o, alphaKey, json::number);
    if (!alpha) return alpha.error();
    return RGBAColor{unitClamped(red.value()), unitClamped(green.value()), unitClamped(blue.value()),
                     unitClamped(alpha.value().value_or(1.0))};
}

QString rawValue(NotePalette palette) {
    switch (palette) {
    case NotePalette::yellow: return QStringLiteral("yellow");
    case NotePalette::pink: return QStringLiteral("pink");
    case NotePalette::green: return QStringLiteral("green");
    case NotePalette::blue: return QStringLiteral("blue");
    case NotePalette::purple: return QStringLiteral("purple");
    case NotePalette::graphite: return QStringLiteral("graphite");
    }
    return {};
}

// Searches with rawValue(), so the names are spelled out in one place only. The match is exact and
// case-sensitive; "Yellow" finds nothing.
std::optional<NotePalette> notePaletteFromRaw(const QString& raw) {
    for (NotePalette palette : allNotePalettes)
        if (rawValue(palette) == raw) return palette;
    return std::nullopt;
}

RGBAColor background(NotePalette palette) {
    switch (palette) {
    case NotePalette::yellow: return fromBytes(255, 224, 102);
    case NotePalette::pink: return fromBytes(255, 179, 199);
    case NotePalette::green: return fromBytes(184, 233, 148);
    case NotePalette::blue: return fromBytes(165, 216, 255);
    case NotePalette::purple: return fromBytes(208, 191, 255);
    case NotePalette::graphite: return fromBytes(58, 58, 60);
    }
    return {};
}

// Graphite has the one dark background and takes light text; the other palettes share the same
// near-black text, so only their backgrounds tell them apart.
RGBAColor text(NotePalette palette) {
    if (palette == NotePalette::graphite) return fromBytes(242, 242, 247);
    return fromBytes(28, 28, 30);
}

QString rawValue(NoteTextAlignment alignment) { return alignmentName(alignment); }

std::optional<NoteTextAlignment> noteTextAlignmentFromRaw(const QString& raw) {
    for (NoteTextAlignment alignment : allNoteTextAlignments)
        if (rawValue(alignment) == raw) return alignment;
    return std::nullopt;
}

// Built on the first call and shared afterwards, so the returned reference stays valid for later
// callers; fromJson() takes a copy before changing it.
const NoteStyle& NoteStyle::defaultStyle() {
    static const NoteStyle style{};
    return style;
}

// Limits the four numeric members and copies colours, weight and alignment unchanged. The style it
// is called on is not modified.
NoteStyle NoteStyle::clamped() const {
    NoteStyle result = *this;
    result.opacity = std::clamp(opacity, minOpacity, maxOpacity);
    result.fontSize = std::clamp(fontSize, minFontSize, maxFontSize);
    result.width = std::clamp(width, minWidth, maxWidth);
    result.cornerRadius = std::clamp(cornerRadius, minCornerRadius, maxCornerRadius);
    return result;
}

// Both colours must match one palette exactly, alpha included. A yellow background with graphite's
// light text yields none, as does any channel that differs by a single step.
std::optional<NotePalette> NoteStyle::palette() const {
    // The `brim::` prefix is needed because the members `background` and `text` hide the free
    // functions of the same names here.
    for (NotePalette palette : allNotePalettes)
        if (brim::background(palette) == background && brim::text(palette) == text) return palette;
    return std::nullopt;
}

// Each member is written even when it equals the default, and numbers go out as held, without
// clamping.
void NoteStyle::writeJson(JsonWriter& writer) const {
    // Keys in sorted order.
    writer.beginObject();
    writer.key(alignmentKey);
    writer.string(alignmentName(alignment));
    writer.key(backgroundKey);
    background.writeJson(writer);
    writer.key(cornerRadiusKey);
    writer.number(cornerRadius);
    writer.key(fontSizeKey);
    writer.number(fontSize);
    writer.key(isBoldKey);
    writer.boolean(isBold);
    writer.key(opacityKey);
    writer.number(opacity);
    writer.key(textKey);
    text.writeJson(writer);
    writer.key(widthKey);
    writer.number(width);
    writer.endObject();
}

Decoded<NoteStyle> NoteStyle::fromJson(const JsonNode& value) {
    auto object = json::object(value);
    if (!object) return object.error();
    const JsonNode& o = object.value();
    // Starting from a copy of the defaults means an empty object decodes to the default style.
    NoteStyle style = defaultStyle();
    // The braced list is evaluated in order and in full before the loop starts, so later members
    // are still read after a failure. The loop then returns the first error in list order, and the
    // partly filled style is dropped.
    for (const auto& error : {
             readInto(style.background, o, backgroundKey, RGBAColor::fromJson),
             readInto(style.text, o, textKey, RGBAColor::fromJson),
             readInto(style.opacity, o, opacityKey, json::number),
             readInto(style.fontSize, o, fontSizeKey, json::number),
             readInto(style.isBold, o, isBoldKey, json::boolean),
             readInto(style.alignment, o, alignmentKey, alignmentFromJson),
             readInto(style.width, o, widthKey, json::number),
             readInto(style.cornerRadius, o, cornerRadiusKey, json::number),
         }) {
        if (error) return *error;
    }
    return style;
}

size_t qHash(const RGBAColor& color, size_t seed) noexcept {
    return qHashMulti(seed, color.red, color.green, color.blue, color.alpha);
}

// Takes in all eight members, with the alignment hashed as its integer value. A member added to
// the style belongs here as well if it is to influence the hash.
size_t qHash(const NoteStyle& style, size_t seed) noexcept {
    return qHashMulti(seed, style.background, style.text, style.opacity, style.fontSize, style.isBold,
                      static_cast<int>(style.alignment), style.width, style.cornerRadius);
}

}  // namespace brim
