/*
 * Checks a note's style and colours: defaults, limits, the palette lookup in both directions, the
 * raw names of the enums and the JSON form. Most tests loop over a table of inputs with their
 * expected results. JSON cases run a type's fromJson through the strict reader in note_samples.h,
 * and written text is read back and compared. Reading and clamping are tested apart because a
 * colour limits its components while it is read, whereas a style keeps out-of-range numbers until
 * clamped() is called.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "model/note_style.h"
#include "note_samples.h"

using namespace brim;
using Kind = JsonDecodingError::Kind;

namespace {


// Dividing by 255.0 keeps the arithmetic in double: 255 gives 1.0 and 102 gives 0.4, where integer
// division would give 0. Alpha is fixed at 1 because matching a palette includes alpha.
RGBAColor bytes(int r, int g, int b) { return RGBAColor{r / 255.0, g / 255.0, b / 255.0, 1}; }

}  // namespace

TEST(NoteStyle, DefaultIsTheYellowCentredStyle) {
    const NoteStyle& style = NoteStyle::defaultStyle();
    EXPECT_EQ(style.background, bytes(255, 224, 102));
    EXPECT_EQ(style.text, bytes(28, 28, 30));
    EXPECT_EQ(style.opacity, 0.95);
    EXPECT_EQ(style.fontSize, 13);
    EXPECT_FALSE(style.isBold);
    EXPECT_EQ(style.alignment, NoteTextAlignment::center);
    EXPECT_EQ(style.width, 220);
    EXPECT_EQ(style.cornerRadius, 12);
    EXPECT_EQ(style.palette(), NotePalette::yellow);
    // A bare NoteStyle must equal the shared default, since later tests start from one and change
    // single fields.
    EXPECT_EQ(NoteStyle{}, style);
    // Compares addresses, not values: two calls must return a reference to the same object.
    EXPECT_EQ(&NoteStyle::defaultStyle(), &style);
}

TEST(NoteStyle, ClampedBringsEachNumberIntoItsRange) {
    struct Case {
        double opacity, fontSize, width, cornerRadius;
        double expectedOpacity, expectedFontSize, expectedWidth, expectedCornerRadius;
    };
    // The rows pin these ranges: opacity 0.4 to 1, font size 10 to 28, width 120 to 480, corner
    // radius 0 to 20. In the first row opacity 0.2 rises to 0.4 and size 40 falls to 28; the
    // second row crosses the opposite bound of each field. Values inside a range, such as 17.5,
    // must not be rounded.
    const Case cases[] = {
        {0.2, 40, 100, -3, 0.4, 28, 120, 0},       // below and above the bounds
        {1.5, 2, 9000, 25, 1.0, 10, 480, 20},
        {0.4, 10, 120, 0, 0.4, 10, 120, 0},        // lower bounds stay
        {1.0, 28, 480, 20, 1.0, 28, 480, 20},      // upper bounds stay
        {0.7, 17.5, 333.3, 7.25, 0.7, 17.5, 333.3, 7.25},
    };
    for (const Case& c : cases) {
        NoteStyle style;
        // Background, weight and alignment get values other than the defaults, so a clamped() that
        // built a fresh style instead of copying this one would fail below.
        style.background = background(NotePalette::graphite);
        style.isBold = true;
        style.alignment = NoteTextAlignment::trailing;
        style.opacity = c.opacity;
        style.fontSize = c.fontSize;
        style.width = c.width;
        style.cornerRadius = c.cornerRadius;

        const NoteStyle clamped = style.clamped();
        EXPECT_EQ(clamped.opacity, c.expectedOpacity);
        EXPECT_EQ(clamped.fontSize, c.expectedFontSize);
        EXPECT_EQ(clamped.width, c.expectedWidth);
        EXPECT_EQ(clamped.cornerRadius, c.expectedCornerRadius);
        EXPECT_EQ(clamped.background, style.background);
        EXPECT_EQ(clamped.text, style.text);
        EXPECT_TRUE(clamped.isBold);
        EXPECT_EQ(clamped.alignment, NoteTextAlignment::trailing);
    }
}

// Goes from palette to colours and back. The way back needs each pair of colours to be unique:
// five palettes share the same dark text, so their backgrounds must tell them apart.
TEST(NotePalette, ColoursFollowTheTable) {
    struct Case {
        NotePalette palette;
        RGBAColor background, text;
    };
    const Case cases[] = {
        {NotePalette::yellow, bytes(255, 224, 102), bytes(28, 28, 30)},
        {NotePalette::pink, bytes(255, 179, 199), bytes(28, 28, 30)},
        {NotePalette::green, bytes(184, 233, 148), bytes(28, 28, 30)},
        {NotePalette::blue, bytes(165, 216, 255), bytes(28, 28, 30)},
        {NotePalette::purple, bytes(208, 191, 255), bytes(28, 28, 30)},
        {NotePalette::graphite, bytes(58, 58, 60), bytes(242, 242, 247)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.palette).toStdString());
        EXPECT_EQ(background(c.palette), c.background);
        EXPECT_EQ(text(c.palette), c.text);

        NoteStyle style;
        style.background = c.background;
        style.text = c.text;
        EXPECT_EQ(style.palette(), c.palette);
    }
}

TEST(NotePalette, StyleWithAnyOtherColourHasNoPalette) {
    NoteStyle style;
    style.background = background(NotePalette::graphite);
    style.text = text(NotePalette::graphite);
    // Makes sure the pair matches before it is altered; otherwise the empty results below would
    // prove nothing.
    ASSERT_EQ(style.palette(), NotePalette::graphite);

    // Only alpha moves, from 1 to 0.99, and that alone is enough to lose the palette.
    style.background.alpha = 0.99;
    EXPECT_EQ(style.palette(), std::nullopt);

    // Each colour of a palette, paired with the other one of another palette.
    style.background = background(NotePalette::pink);
    style.text = text(NotePalette::graphite);
    EXPECT_EQ(style.palette(), std::nullopt);
}

TEST(NotePalette, RawValuesAreTheCaseNamesInOrder) {
    QStringList names;
    for (NotePalette palette : allNotePalettes) {
        names << rawValue(palette);
        EXPECT_EQ(notePaletteFromRaw(rawValue(palette)), palette);
    }
    // Adding, renaming or reordering a palette changes this list too.
    EXPECT_EQ(names, (QStringList{"yellow", "pink", "green", "blue", "purple", "graphite"}));
    // The lookup is case-sensitive, and an unknown or empty name gives no palette rather than a
    // fallback.
    EXPECT_EQ(notePaletteFromRaw("Yellow"), std::nullopt);
    EXPECT_EQ(notePaletteFromRaw(""), std::nullopt);
}

// The style's JSON stores these names, and reading rejects unknown ones, so a changed spelling
// would make styles written earlier fail to load.
TEST(NoteTextAlignment, RawValuesAreTheCaseNamesInOrder) {
    QStringList names;
    for (NoteTextAlignment alignment : allNoteTextAlignments) {
        names << rawValue(alignment);
        EXPECT_EQ(noteTextAlignmentFromRaw(rawValue(alignment)), alignment);
    }
    EXPECT_EQ(names, (QStringList{"leading", "center", "trailing"}));
    EXPECT_EQ(noteTextAlignmentFromRaw("centre"), std::nullopt);
}

TEST(RGBAColor, PickerComponentsLandOnTheByteGrid) {
    struct Case {
        double component, expected;
    };
    // Each component is limited to 0 to 1, then moved to the nearest multiple of 1/255. For
    // example 0.50196 times 255 is 127.9998, which becomes 128, and 1.2 is cut to 1.
    const Case cases[] = {
        {0.50196, 128 / 255.0},
        {0.5, 128 / 255.0},  // 127.5 rounds away from zero
        {1.5 / 255, 2 / 255.0},
        {0.0, 0.0},
        {1.0, 1.0},
        {-0.1, 0.0},
        {1.2, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        const RGBAColor color = RGBAColor::fromComponents(c.component, c.component, c.component, c.component);
        // One input feeds all four components, so alpha has to follow the same rounding as the
        // colours.
        EXPECT_EQ(color, (RGBAColor{c.expected, c.expected, c.expected, c.expected}));
    }
}

TEST(RGBAColorJson, ReadingDefaultsAlphaAndClampsComponents) {
    struct Case {
        const char* json;
        RGBAColor expected;
    };
    // An absent or null alpha becomes 1, an unknown key is ignored, and numbers outside 0 to 1 are
    // cut to the nearer bound. Reading does not round to bytes: 0.5 stays 0.5, where
    // fromComponents would give 128/255.
    const Case cases[] = {
        {R"({"red": 0.2, "green": 0.4, "blue": 0.6})", {0.2, 0.4, 0.6, 1}},
        {R"({"red": 0.2, "green": 0.4, "blue": 0.6, "alpha": null})", {0.2, 0.4, 0.6, 1}},
        {R"({"red": 1.5, "green": -0.2, "blue": 0.5})", {1, 0, 0.5, 1}},
        {R"({"red": 0, "green": 0, "blue": 0, "alpha": 7, "hue": "x"})", {0, 0, 0, 1}},
        {R"({"red": 0, "green": 0, "blue": 0, "alpha": -1})", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto color = test::readJson(RGBAColor::fromJson, c.json);
        ASSERT_TRUE(color.ok()) << color.error().message().toStdString();
        EXPECT_EQ(color.value(), c.expected);
    }
}

TEST(RGBAColorJson, ReadingFailsWithoutAPrimaryOrWithAWrongType) {
    // An absent primary, a null one and one of the wrong type give three different error kinds.
    // Alpha may be left out, but a wrong type there still fails.
    test::expectDecodingFailures(RGBAColor::fromJson, {
        {R"({"green": 0, "blue": 0})", Kind::keyNotFound, {"red"}},
        {R"({"red": 0, "blue": 0})", Kind::keyNotFound, {"green"}},
        {R"({"red": 0, "green": 0, "blue": null})", Kind::valueNotFound, {"blue"}},
        {R"({"red": "1", "green": 0, "blue": 0})", Kind::typeMismatch, {"red"}},
        {R"({"red": 0, "green": 0, "blue": 0, "alpha": true})", Kind::typeMismatch, {"alpha"}},
    });
    // A bare number is valid JSON but not an object; only the failure itself is checked here.
    EXPECT_FALSE(test::readJson(RGBAColor::fromJson, "0.5").ok());
}

TEST(NoteStyleJson, MissingKeysKeepTheDefault) {
    NoteStyle halfOpaque = NoteStyle::defaultStyle();
    halfOpaque.opacity = 0.5;
    NoteStyle orangeOnly = NoteStyle::defaultStyle();
    // The JSON for this case has no alpha, so the 1 expected here comes from the colour reader's
    // own default.
    orangeOnly.background = RGBAColor{1, 0.5, 0, 1};
    struct Case {
        const char* json;
        NoteStyle expected;
    };
    const Case cases[] = {
        {"{}", NoteStyle::defaultStyle()},
        {R"({"opacity": 0.5})", halfOpaque},
        {R"({"opacity": 0.5, "alignment": null, "isBold": null, "shadow": 3})", halfOpaque},
        {R"({"background": {"red": 1, "green": 0.5, "blue": 0}})", orangeOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto style = test::readJson(NoteStyle::fromJson, c.json);
        ASSERT_TRUE(style.ok()) << style.error().message().toStdString();
        EXPECT_EQ(style.value(), c.expected);
    }
}

TEST(NoteStyleJson, ReadingDoesNotClamp) {
    // All three numbers lie outside the limits and must come back as stored. clamped() would turn
    // them into 0.4, 480 and 10, so code that needs values in range has to call it after reading.
    const auto style = test::readJson(NoteStyle::fromJson, R"({"opacity": 0, "width": 1000, "fontSize": 2})");
    ASSERT_TRUE(style.ok());
    EXPECT_EQ(style.value().opacity, 0);
    EXPECT_EQ(style.value().width, 1000);
    EXPECT_EQ(style.value().fontSize, 2);
}

TEST(NoteStyleJson, ReadingFailsOnAnUnknownAlignmentOrAWrongType) {
    // A wrong value is an error, not a reason to use the default. The path runs from the outer key
    // inwards, so a text colour without blue reports text, then blue.
    test::expectDecodingFailures(NoteStyle::fromJson, {
        {R"({"alignment": "justified"})", Kind::dataCorrupted, {"alignment"}},
        {R"({"alignment": 1})", Kind::typeMismatch, {"alignment"}},
        {R"({"isBold": "yes"})", Kind::typeMismatch, {"isBold"}},
        {R"({"width": "220"})", Kind::typeMismatch, {"width"}},
        {R"({"text": {"red": 0, "green": 0}})", Kind::keyNotFound, {"text", "blue"}},
        {R"({"background": [1, 0, 0]})", Kind::typeMismatch, {"background"}},
    });
}

TEST(NoteStyleJson, WritesAllKeysAndReadsBack) {
    // Every field gets a value other than its default, so a key lost in writing would come back as
    // the default and break the comparison at the end.
    NoteStyle style;
    style.background = RGBAColor{0.1, 0.2, 0.3, 0.4};
    style.text = text(NotePalette::graphite);
    style.opacity = 0.6;
    style.fontSize = 21;
    style.isBold = true;
    style.alignment = NoteTextAlignment::leading;
    style.width = 300;
    style.cornerRadius = 0;

    const QJsonObject json = test::parsedObject(test::compactJson(style));
    // QJsonObject returns its keys sorted, so this checks which keys exist, not the order they
    // were written in.
    EXPECT_EQ(json.keys(), (QStringList{"alignment", "background", "cornerRadius", "fontSize", "isBold", "opacity",
                                        "text", "width"}));
    EXPECT_EQ(json.value("alignment"), QJsonValue("leading"));
    EXPECT_EQ(json.value("background").toObject().keys(), (QStringList{"alpha", "blue", "green", "red"}));

    const auto read = test::readJson(NoteStyle::fromJson, test::compactJson(style));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), style);
    // Equal styles must hash alike, or a hashed container could miss one that it holds.
    EXPECT_EQ(qHash(read.value()), qHash(style));
}
