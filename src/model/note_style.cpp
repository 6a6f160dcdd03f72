#include "model/note_style.h"

#include <algorithm>
#include <cmath>

namespace brim {

namespace {

double unitClamped(double component) { return std::clamp(component, 0.0, 1.0); }

double onByteGrid(double component) { return unitClamped(std::round(component * 255) / 255); }

RGBAColor fromBytes(int red, int green, int blue) { return RGBAColor{red / 255.0, green / 255.0, blue / 255.0, 1}; }

// Reads an optional member into `target`, leaving it as it is when the key is absent or null.
template <typename T, typename Read>
std::optional<JsonDecodingError> readInto(T& target, const QJsonObject& object, const QString& key, Read read) {
    auto value = json::optionalField(object, key, read);
    if (!value) return value.error();
    if (value.value()) target = std::move(*value.value());
    return std::nullopt;
}

Decoded<NoteTextAlignment> alignmentFromJson(const QJsonValue& value) {
    auto raw = json::string(value);
    if (!raw) return raw.error();
    if (auto alignment = noteTextAlignmentFromRaw(raw.value())) return *alignment;
    return JsonDecodingError::dataCorrupted(
        QStringLiteral("Cannot initialize NoteTextAlignment from invalid String value %1").arg(raw.value()));
}

}  // namespace

RGBAColor RGBAColor::fromComponents(double red, double green, double blue, double alpha) {
    return RGBAColor{onByteGrid(red), onByteGrid(green), onByteGrid(blue), onByteGrid(alpha)};
}

QJsonObject RGBAColor::toJson() const {
    return QJsonObject{{QStringLiteral("red"), red},
                       {QStringLiteral("green"), green},
                       {QStringLiteral("blue"), blue},
                       {QStringLiteral("alpha"), alpha}};
}

Decoded<RGBAColor> RGBAColor::fromJson(const QJsonValue& value) {
    auto object = json::object(value);
    if (!object) return object.error();
    const QJsonObject& o = object.value();
    auto red = json::field(o, QStringLiteral("red"), json::number);
    if (!red) return red.error();
    auto green = json::field(o, QStringLiteral("green"), json::number);
    if (!green) return green.error();
    auto blue = json::field(o, QStringLiteral("blue"), json::number);
    if (!blue) return blue.error();
    auto alpha = json::optionalField(o, QStringLiteral("alpha"), json::number);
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

RGBAColor text(NotePalette palette) {
    if (palette == NotePalette::graphite) return fromBytes(242, 242, 247);
    return fromBytes(28, 28, 30);
}

QString rawValue(NoteTextAlignment alignment) {
    switch (alignment) {
    case NoteTextAlignment::leading: return QStringLiteral("leading");
    case NoteTextAlignment::center: return QStringLiteral("center");
    case NoteTextAlignment::trailing: return QStringLiteral("trailing");
    }
    return {};
}

std::optional<NoteTextAlignment> noteTextAlignmentFromRaw(const QString& raw) {
    for (NoteTextAlignment alignment : allNoteTextAlignments)
        if (rawValue(alignment) == raw) return alignment;
    return std::nullopt;
}

const NoteStyle& NoteStyle::defaultStyle() {
    static const NoteStyle style{};
    return style;
}

NoteStyle NoteStyle::clamped() const {
    NoteStyle result = *this;
    result.opacity = std::clamp(opacity, minOpacity, maxOpacity);
    result.fontSize = std::clamp(fontSize, minFontSize, maxFontSize);
    result.width = std::clamp(width, minWidth, maxWidth);
    result.cornerRadius = std::clamp(cornerRadius, minCornerRadius, maxCornerRadius);
    return result;
}

std::optional<NotePalette> NoteStyle::palette() const {
    for (NotePalette palette : allNotePalettes)
        if (brim::background(palette) == background && brim::text(palette) == text) return palette;
    return std::nullopt;
}

QJsonObject NoteStyle::toJson() const {
    return QJsonObject{{QStringLiteral("background"), background.toJson()},
                       {QStringLiteral("text"), text.toJson()},
                       {QStringLiteral("opacity"), opacity},
                       {QStringLiteral("fontSize"), fontSize},
                       {QStringLiteral("isBold"), isBold},
                       {QStringLiteral("alignment"), rawValue(alignment)},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("cornerRadius"), cornerRadius}};
}

Decoded<NoteStyle> NoteStyle::fromJson(const QJsonValue& value) {
    auto object = json::object(value);
    if (!object) return object.error();
    const QJsonObject& o = object.value();
    NoteStyle style = defaultStyle();
    for (const auto& error : {
             readInto(style.background, o, QStringLiteral("background"), RGBAColor::fromJson),
             readInto(style.text, o, QStringLiteral("text"), RGBAColor::fromJson),
             readInto(style.opacity, o, QStringLiteral("opacity"), json::number),
             readInto(style.fontSize, o, QStringLiteral("fontSize"), json::number),
             readInto(style.isBold, o, QStringLiteral("isBold"), json::boolean),
             readInto(style.alignment, o, QStringLiteral("alignment"), alignmentFromJson),
             readInto(style.width, o, QStringLiteral("width"), json::number),
             readInto(style.cornerRadius, o, QStringLiteral("cornerRadius"), json::number),
         }) {
        if (error) return *error;
    }
    return style;
}

size_t qHash(const RGBAColor& color, size_t seed) noexcept {
    return qHashMulti(seed, color.red, color.green, color.blue, color.alpha);
}

size_t qHash(const NoteStyle& style, size_t seed) noexcept {
    return qHashMulti(seed, style.background, style.text, style.opacity, style.fontSize, style.isBold,
                      static_cast<int>(style.alignment), style.width, style.cornerRadius);
}

}  // namespace brim
