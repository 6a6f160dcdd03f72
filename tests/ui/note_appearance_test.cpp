/*
 * Checks how a note's stored RGBAColor and NoteStyle become the QColor and QFont it is drawn with,
 * covering opacity, clamping, rounding of the font size and the font family taken from the
 * application.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "ui/note_appearance.h"

using namespace brim;

TEST(NoteAppearance, ViewColorAppliesOpacityOnTopOfTheColoursOwnAlpha) {
    const RGBAColor color{1.0, 0.5, 0.0, 0.8};
    const QColor drawn = viewColor(color, 0.5);
    EXPECT_FLOAT_EQ(drawn.redF(), 1.0f);
    EXPECT_NEAR(drawn.greenF(), 0.5f, 1.0 / 255);
    EXPECT_FLOAT_EQ(drawn.blueF(), 0.0f);
    // The two alphas multiply: 0.8 × 0.5 = 0.4. The tolerance is one step of an 8-bit channel.
    EXPECT_NEAR(drawn.alphaF(), 0.4f, 1.0 / 255);
    EXPECT_NEAR(viewColor(color).alphaF(), 0.8f, 1.0 / 255);
    // Out-of-range components are brought into range rather than wrapping.
    const QColor clamped = viewColor(RGBAColor{1.5, -0.2, 0.3, 2.0}, 1.0);
    EXPECT_FLOAT_EQ(clamped.redF(), 1.0f);
    EXPECT_FLOAT_EQ(clamped.greenF(), 0.0f);
    EXPECT_FLOAT_EQ(clamped.alphaF(), 1.0f);
}

TEST(NoteAppearance, NoteFontTakesTheStylesSizeInPixelsAndItsWeight) {
    NoteStyle style;
    style.fontSize = 17;
    EXPECT_EQ(noteFont(style).pixelSize(), 17);
    EXPECT_EQ(noteFont(style).weight(), QFont::Normal);
    style.isBold = true;
    style.fontSize = 12.6;
    // Pixel sizes in QFont are whole numbers, so 12.6 is expected to round up to 13, not truncate
    // to 12.
    EXPECT_EQ(noteFont(style).pixelSize(), 13);
    EXPECT_EQ(noteFont(style).weight(), QFont::Bold);
}

TEST(NoteAppearance, NoteFontFollowsTheApplicationsFont) {
    const QFont before = QGuiApplication::font();
    NoteStyle style;
    style.fontSize = 15;
    const QString family = noteFont(style).family();
    QFont other = before;
    other.setFamily(family == QStringLiteral("Serif") ? QStringLiteral("Monospace") : QStringLiteral("Serif"));
    QGuiApplication::setFont(other);
    const QFont changed = noteFont(style);
    // The application font is shared by the whole process, so it is put back before the checks and
    // later tests see the original.
    QGuiApplication::setFont(before);
    EXPECT_EQ(changed.family(), other.family());
    EXPECT_EQ(changed.pixelSize(), 15);
    EXPECT_EQ(noteFont(style).family(), family);
}
