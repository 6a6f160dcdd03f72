/*
 * Checks the miniature that shows a note's card on a small wallpaper: where the card lands, how
 * large it is, what text it shows and how it moves between states. Tests hand a whole note to
 * setNote, then compare the drawn rectangle with expectations computed from the preview's size,
 * scale and margins. Placement and style changes travel over time on the hand-driven loop, whereas
 * content changes apply at once, so some checks advance the loop first and others read straight
 * away. contentOf is static and is tested without drawing.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <functional>

#include "model/strings.h"
#include "settings/note_preview.h"
#include "support/manual_main_loop.h"

using namespace brim;
using namespace std::chrono_literals;

namespace {

// A new id per call makes successive results different notes. The animation test therefore keeps
// one note, edits it and passes it in again.
Note noteWith(NoteContent content, NotePlacement placement = NotePlacement::belowNotch()) {
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    return Note(QUuid::createUuid(), std::move(content), NoteStyle::defaultStyle(), placement, std::nullopt, false, false,
                created);
}

NoteContent checklist(std::initializer_list<std::pair<const char*, bool>> items) {
    QList<ChecklistItem> list;
    for (const auto& [text, done] : items) {
        ChecklistItem item = ChecklistItem::make(QString::fromUtf8(text));
        item.isDone = done;
        list.append(item);
    }
    return NoteContent::checklist(list);
}

class NotePreviewTest : public ::testing::Test {
protected:
    // The 400 x 164 size is the W and H that the placement expectations use.
    NotePreviewTest() {
        preview.resize(400, 164);
        preview.show();
    }

    // Runs while the preview still exists. Three seconds let any animation settle, and work still
    // queued after that fails the test.
    void TearDown() override {
        loop.advance(3s);
        EXPECT_EQ(loop.pendingCount(), 0);
    }

    test::ManualMainLoop loop;
    KitEnvironment env{loop};
    // Scale 0.62, top bar 14 and margin 8, numbers the expectations repeat. It comes last because
    // it uses env, which in turn uses loop.
    NotePreview preview{env, 0.62, 14, 8};
};

}  // namespace

TEST_F(NotePreviewTest, PlacesTheCardForEachPlacement) {
    // W = 400, H = 164, top bar 14: fixed cards keep 8 from the edges and from the top bar.
    struct Case {
        const char* name;
        NotePlacement placement;
        // Takes the measured card size because the height depends on font metrics and cannot be
        // written as a constant.
        std::function<QPointF(QSizeF card)> expected;
    };
    const qreal W = 400, H = 164, top = 14 + 8;
    // A free position sets the card's top left corner, scaled from the screen to the area under
    // the top bar, then held within the margins. (756, 491) gives x = 756 / 1512 * 400 = 200 and y
    // = 14 + 491 * 150 / 982 = 89. (-500, 5000) lies outside on both axes and is pulled to the
    // left margin and the lowest allowed y.
    const Case cases[] = {
        {"below the notch", NotePlacement::belowNotch(), [&](QSizeF c) { return QPointF((W - c.width()) / 2, top); }},
        {"top left", NotePlacement::topLeft(), [&](QSizeF) { return QPointF(8, top); }},
        {"top right", NotePlacement::topRight(), [&](QSizeF c) { return QPointF(W - c.width() - 8, top); }},
        {"bottom left", NotePlacement::bottomLeft(), [&](QSizeF c) { return QPointF(8, H - c.height() - 8); }},
        {"bottom right", NotePlacement::bottomRight(), [&](QSizeF c) { return QPointF(W - c.width() - 8, H - c.height() - 8); }},
        // Read against a 1512 x 982 screen: the middle of it, below the top bar.
        {"free, middle", NotePlacement::free(756, 491), [&](QSizeF) { return QPointF(200, 14 + 491 * (H - 14) / 982); }},
        {"free, top left corner", NotePlacement::free(0, 0), [&](QSizeF) { return QPointF(8, top); }},
        {"free, bottom right corner", NotePlacement::free(1512, 982),
         [&](QSizeF c) { return QPointF(W - c.width() - 8, H - c.height() - 8); }},
        {"free, off the screen", NotePlacement::free(-500, 5000),
         [&](QSizeF c) { return QPointF(8, H - c.height() - 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preview.setNote(noteWith(NoteContent::text(QStringLiteral("Courses")), c.placement));
        // Lets the slide from the previous case finish, since cardRect() gives the current
        // position and not the target.
        loop.advance(3s);
        const QRectF card = preview.cardRect();
        EXPECT_DOUBLE_EQ(card.width(), 220 * 0.62);
        // The bound is the vertical padding alone, 9.92, so the card must have room for text as
        // well.
        EXPECT_GT(card.height(), 2 * 8 * 0.62);
        const QPointF expected = c.expected(card.size());
        EXPECT_NEAR(card.x(), expected.x(), 1e-9);
        EXPECT_NEAR(card.y(), expected.y(), 1e-9);
    }
}

TEST_F(NotePreviewTest, AWideNoteTakesTheWidthLessTheMargins) {
    Note note = noteWith(NoteContent::text(QStringLiteral("Large")));
    note.style.width = 480;  // 297.6 points in the miniature
    preview.resize(300, 164);
    preview.setNote(note);
    // 480 * 0.62 = 297.6 exceeds the 284 left between the margins, so the card is capped.
    EXPECT_DOUBLE_EQ(preview.cardRect().width(), 300 - 2 * 8);
    // With 384 available the full 297.6 fits. Resizing alone must bring it back, as the note is
    // not set again.
    preview.resize(400, 164);
    EXPECT_DOUBLE_EQ(preview.cardRect().width(), 480 * 0.62);
}

TEST_F(NotePreviewTest, ShowsThreeLinesOrThreeItemsOrThePlaceholder) {
    // Empty lines are skipped; a line of spaces is a line.
    NotePreview::Content text = NotePreview::contentOf(NoteContent::text(QStringLiteral("un\n\n   \r\ndeux\u2028trois\nquatre")));
    EXPECT_FALSE(text.isPlaceholder);
    EXPECT_EQ(text.text, QStringLiteral("un\n   \ndeux"));

    // Whitespace lines count beside real text, but a note made of nothing else is blank.
    for (const QString& blank : {QString(), QStringLiteral("  \n \t\n\u2029 ")}) {
        const NotePreview::Content shown = NotePreview::contentOf(NoteContent::text(blank));
        EXPECT_TRUE(shown.isPlaceholder);
        EXPECT_EQ(shown.text, Strings::noteEmptyPlaceholder());
    }
    EXPECT_TRUE(NotePreview::contentOf(NoteContent::checklist({})).isPlaceholder);

    // Items count even when their text is empty, so a checklist is blank just when it has no
    // items.
    const NotePreview::Content empties = NotePreview::contentOf(checklist({{"", false}, {"", true}}));
    EXPECT_FALSE(empties.isPlaceholder);
    EXPECT_EQ(empties.items.size(), 2);

    const NotePreview::Content five =
        NotePreview::contentOf(checklist({{"a", true}, {"b", false}, {"c", false}, {"d", false}, {"e", false}}));
    // Stops the test before the indexing below if the list is short. The first three are kept in
    // order, ticked or not.
    ASSERT_EQ(five.items.size(), 3);
    EXPECT_EQ(five.items[0].text, QStringLiteral("a"));
    EXPECT_TRUE(five.items[0].isDone);
    EXPECT_EQ(five.items[2].text, QStringLiteral("c"));
}

TEST_F(NotePreviewTest, TheCardGrowsWithItsLinesUpToThree) {
    preview.setNote(noteWith(NoteContent::text(QStringLiteral("un"))));
    const qreal one = preview.cardRect().height();
    preview.setNote(noteWith(NoteContent::text(QStringLiteral("un\ndeux\ntrois"))));
    const qreal three = preview.cardRect().height();
    const qreal padding = 2 * 8 * 0.62;
    // Height is padding plus a whole number of equal lines. With padding removed, three lines must
    // measure three times one line.
    EXPECT_NEAR(three - padding, 3 * (one - padding), 1e-9);
    // A long line wraps, but never beyond three lines.
    preview.setNote(noteWith(NoteContent::text(QStringLiteral("un\ndeux\n") + QString(400, QChar('x')))));
    EXPECT_DOUBLE_EQ(preview.cardRect().height(), three);
    preview.setNote(noteWith(checklist({{"a", false}, {"b", false}, {"c", false}, {"d", false}})));
    const qreal rows = preview.cardRect().height();
    preview.setNote(noteWith(checklist({{"a", false}, {"b", false}, {"c", false}})));
    EXPECT_DOUBLE_EQ(preview.cardRect().height(), rows);
}

TEST_F(NotePreviewTest, AHiddenNoteIsDrawnFaded) {
    Note note = noteWith(NoteContent::text(QStringLiteral("Caché")));
    preview.setNote(note);
    EXPECT_EQ(preview.cardOpacity(), 1);
    note.isHidden = true;
    preview.setNote(note);
    EXPECT_EQ(preview.cardOpacity(), 0.35);
    // Hiding takes effect at once, with no fade to wait for.
    EXPECT_FALSE(preview.isAnimating());
}

TEST_F(NotePreviewTest, PlacementSlidesStyleBlendsAndContentJumps) {
    Note note = noteWith(NoteContent::text(QStringLiteral("Glisse")), NotePlacement::topLeft());
    preview.setNote(note);
    const QRectF start = preview.cardRect();
    EXPECT_FALSE(preview.isAnimating());

    // The placement spring carries the card across.
    note.placement = NotePlacement::bottomRight();
    preview.setNote(note);
    // Setting the note leaves the card where it was; it moves when the loop advances.
    EXPECT_EQ(preview.cardRect(), start);
    loop.advance(100ms);
    const QRectF moving = preview.cardRect();
    EXPECT_GT(moving.x(), start.x());
    EXPECT_LT(moving.x(), preview.targetCardRect().x());
    loop.advance(3s);
    // Exact equality: the spring must end on the target, not merely near it.
    EXPECT_EQ(preview.cardRect(), preview.targetCardRect());

    // A style change moves along the style spring: the wider card grows in.
    note.style.width = 300;
    preview.setNote(note);
    loop.advance(100ms);
    EXPECT_TRUE(preview.isAnimating());
    // The target is 186 and the start 136.4, so a smaller width after 100 ms shows growth still
    // under way.
    EXPECT_LT(preview.cardRect().width(), 300 * 0.62);
    loop.advance(3s);
    EXPECT_DOUBLE_EQ(preview.cardRect().width(), 300 * 0.62);

    // New content shows at once.
    note.content = NoteContent::text(QStringLiteral("un\ndeux"));
    preview.setNote(note);
    // The loop is not advanced here. The taller card at the bottom right also needs a new y, and
    // that must jump too.
    EXPECT_FALSE(preview.isAnimating());
    EXPECT_EQ(preview.cardRect(), preview.targetCardRect());
}

TEST_F(NotePreviewTest, DrawsTheCardInTheNotesColours) {
    Note note = noteWith(NoteContent::text(QString()), NotePlacement::topLeft());
    note.style.background = {1, 0, 0, 1};
    // Full opacity keeps the wallpaper from mixing into the red.
    note.style.opacity = 1;
    preview.setNote(note);
    QImage image(preview.size(), QImage::Format_ARGB32_Premultiplied);
    // A spot left unpainted would read zero in all channels and fail the check of blue over green.
    image.fill(Qt::transparent);
    preview.render(&image);
    // Inside the card, away from its text: the note's red; outside it: the dark wallpaper.
    const QRectF card = preview.cardRect();
    const QColor inside = image.pixelColor(QPointF(card.left() + 3, card.bottom() - 3).toPoint());
    EXPECT_GT(inside.redF(), 0.9);
    EXPECT_LT(inside.greenF(), 0.15);
    const QColor outside = image.pixelColor(QPoint(preview.width() / 2, preview.height() - 4));
    EXPECT_LT(outside.redF(), 0.6);
    EXPECT_GT(outside.blueF(), outside.greenF());
}
