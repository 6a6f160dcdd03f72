#pragma once
// Where a note sits on its screen: one of five fixed positions, or a free position where the user
// dropped it. Also the description of a screen that the placement rules work on.
//
// Coordinates are global desktop points with the origin at the bottom left of the main screen and
// y upwards (platform/geometry.h).

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <array>
#include <optional>

#include "model/json_coding.h"
#include "platform/geometry.h"

namespace brim {

struct Note;
struct ScreenGeometry;

class NotePlacement {
public:
    enum class Kind { belowNotch, topLeft, topRight, bottomLeft, bottomRight, free };
    static constexpr double margin = 10;  // between a note and the edges of the visible area

    constexpr NotePlacement() = default;  // belowNotch

    static constexpr NotePlacement belowNotch() { return NotePlacement(Kind::belowNotch); }
    static constexpr NotePlacement topLeft() { return NotePlacement(Kind::topLeft); }
    static constexpr NotePlacement topRight() { return NotePlacement(Kind::topRight); }
    static constexpr NotePlacement bottomLeft() { return NotePlacement(Kind::bottomLeft); }
    static constexpr NotePlacement bottomRight() { return NotePlacement(Kind::bottomRight); }
    // `left`: from the left edge of the screen's full frame to the note's left edge; `top`: from the
    // top edge of the full frame down to the note's top edge. Either may be negative or too large.
    static constexpr NotePlacement free(double left, double top) { return NotePlacement(left, top); }
    // The five fixed positions in case order.
    static constexpr std::array<NotePlacement, 5> allFixed() {
        return {belowNotch(), topLeft(), topRight(), bottomLeft(), bottomRight()};
    }

    constexpr Kind kind() const { return kind_; }
    constexpr bool isFree() const { return kind_ == Kind::free; }
    // Zero for the fixed positions.
    constexpr double left() const { return left_; }
    constexpr double top() const { return top_; }

    // The frame of a note of `size` on `screen`: at most the visible area less 20 points each way,
    // in whole points, kept inside the visible area.
    Rect frame(Size size, const ScreenGeometry& screen) const;

    // The placement of a new note: the first of belowNotch, topLeft, topRight, bottomLeft and
    // bottomRight that no visible note of the target screen occupies; belowNotch when all five are
    // taken or when there is no target screen.
    static NotePlacement nextFree(const std::optional<ScreenGeometry>& onScreen, const QList<Note>& notes,
                                  const QList<ScreenGeometry>& screens);

    // {"belowNotch": {}}, ... {"free": {"left": X, "top": Y}}. Reading needs exactly one of the six
    // keys; a fixed case only needs an object inside.
    void writeJson(JsonWriter& writer) const;
    static Decoded<NotePlacement> fromJson(const JsonNode& value);

    friend constexpr bool operator==(const NotePlacement&, const NotePlacement&) = default;

private:
    explicit constexpr NotePlacement(Kind fixedKind) : kind_(fixedKind) {}
    constexpr NotePlacement(double left, double top) : kind_(Kind::free), left_(left), top_(top) {}

    Kind kind_ = Kind::belowNotch;
    double left_ = 0;
    double top_ = 0;
};

QString rawValue(NotePlacement::Kind kind);  // the JSON key of the case

struct ScreenGeometry {
    QString id;          // compared with Note::screenID
    Rect frame;          // the screen's full frame
    Rect visibleFrame;   // the part not covered by panels and docks
    double notchHeight = 0;
    bool isMain = false;  // the screen that carries the menu bar

    // The screen of a note: the first with the identifier, else the first main screen, else the
    // first screen; none without screens.
    static std::optional<ScreenGeometry> screen(const std::optional<QString>& id, const QList<ScreenGeometry>& screens);

    // The screen whose frame has the largest overlap with `rect` (the earlier one on a tie); when
    // the rectangle touches no screen, the screen whose centre is nearest to the rectangle's.
    static std::optional<ScreenGeometry> best(const Rect& rect, const QList<ScreenGeometry>& screens);

    friend bool operator==(const ScreenGeometry&, const ScreenGeometry&) = default;
};

size_t qHash(const NotePlacement& placement, size_t seed = 0) noexcept;

}  // namespace brim
