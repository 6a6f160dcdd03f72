// The note view, driven as a person would: mouse events go through the window system of the
// offscreen platform (so hit areas and grabs are the real ones), keys go to the focused editor.
#define QTEST_QPA_MOUSE_HANDLING
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <optional>

#include "desktop/note_content_view.h"
#include "desktop/note_editor_view.h"
#include "desktop/note_view.h"
#include "model/strings.h"
#include "platform/observation.h"
#include "support/manual_main_loop.h"
#include "support/qstring_printer.h"
#include "ui/menu_icons.h"
#include "ui/note_appearance.h"
#include "ui/system_symbols.h"

using namespace brim;
using ::testing::ElementsAre;

namespace {

// Each call creates a fresh id, so a note set later on the same view carries another id than the
// one the view was built with. The creation date is fixed and in UTC, so it does not depend on the
// clock or the time zone.
Note makeNote(NoteContent content, NoteStyle style = NoteStyle::defaultStyle()) {
    return Note(QUuid::createUuid(), std::move(content), style, NotePlacement(), std::nullopt, false, false,
                QDateTime(QDate(2025, 3, 1), QTime(8, 30), Qt::UTC));
}

// ChecklistItem::make is given the text alone, so the done state is set on its result.
ChecklistItem item(const QString& text, bool isDone = false) {
    ChecklistItem result = ChecklistItem::make(text);
    result.isDone = isDone;
    return result;
}

// An opaque card in plain colours, so that pixels can be compared with the note's colours.
NoteStyle opaqueStyle() {
    NoteStyle style = NoteStyle::defaultStyle();
    style.opacity = 1;
    style.alignment = NoteTextAlignment::leading;
    return style;
}

// Blends linearly per channel: amount 0 gives `under`, 1 gives `over`. A channel of 1.0 under and
// 0.2 over at 0.5 gives 1.0 - 0.8 * 0.5 = 0.6. Alpha is not used, so the result matches painted
// pixels on an opaque card.
QColor mix(const RGBAColor& under, const RGBAColor& over, double amount) {
    return QColor::fromRgbF(static_cast<float>(under.red + (over.red - under.red) * amount),
                            static_cast<float>(under.green + (over.green - under.green) * amount),
                            static_cast<float>(under.blue + (over.blue - under.blue) * amount));
}

// The darkest pixel within `rect`: where a glyph covers a pixel fully, it is the ink colour.
QColor darkest(const QImage& image, const QRect& rect) {
    // Starting from white means that an empty rectangle, or one without a darker pixel, returns
    // white. The search finds ink as long as the text is darker than the card, and `rect` must lie
    // within the image.
    QColor result = Qt::white;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.lightness() < result.lightness()) result = pixel;
        }
    return result;
}

// The tolerance applies to each channel separately, on the scale of 0 to 255. Alpha is not
// compared.
void expectNear(const QColor& actual, const QColor& expected, int tolerance) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
}

// Wires a NoteView to a note and a session held by the test. The view reads the note through a
// closure and answers through actions that are recorded here. Changes to the observables reach the
// view once the manual loop runs, so a test changes a value, calls settle and then looks at the
// view.
class NoteViewTest : public ::testing::Test {
protected:
    test::ManualMainLoop loop;
    NoteSession session;
    Observable<std::optional<Note>> note;
    QStringList calls;
    QList<QUuid> toggled;
    // Height reports are kept apart from `calls`, so a test can expect `calls` to be empty
    // although the view has measured its content.
    QList<double> heights;
    // Declared last so that it is destroyed first: the view refers to the loop, the session and
    // the note above.
    std::unique_ptr<NoteView> view;

    // Records every request; the height report goes to the session, as the controller does.
    NoteActions recordingActions() {
        NoteActions actions;
        // The inner lambda copies the pointer `name`, which stays valid after this function
        // returns because the callers pass string literals.
        auto record = [this](const char* name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        actions.beginEditing = record("beginEditing");
        actions.commitEditing = record("commitEditing");
        actions.cancelEditing = record("cancelEditing");
        actions.toggleItem = [this](const QUuid& id) {
            calls << QStringLiteral("toggleItem");
            toggled << id;
        };
        actions.convert = record("convert");
        actions.duplicate = record("duplicate");
        actions.hide = record("hide");
        actions.showStyle = record("showStyle");
        actions.deleteNote = record("deleteNote");
        actions.dragChanged = record("dragChanged");
        actions.dragEnded = record("dragEnded");
        actions.contentHeightChanged = [this](double height) {
            heights << height;
            // Writing the session here closes the circle: a report changes an observable the view
            // may depend on, which is one reason settle runs several rounds.
            session.contentHeight.set(height);
        };
        return actions;
    }

    // Builds a new view in place of the previous one, while `session`, `calls`, `toggled` and
    // `heights` keep their contents. A test that calls this in a loop must therefore reset what it
    // compares. A failed ASSERT returns from this function alone; the calling test goes on.
    void show(const Note& shown, QSize size = QSize(220, 120)) {
        // The note must be set before the view is built, since the closure reads it from then on.
        note.set(shown);
        view = std::make_unique<NoteView>(
            shown.id, [this] { return note.get(); }, session, recordingActions(), loop);
        view->resize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }

    void settle() {
        // Work done in one queue can post to the other, so both are drained in turn. The fixed
        // number of rounds lets a render, its height report and the render that follows settle
        // without waiting on time.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            loop.runUntilIdle();
        }
    }

    // Format_ARGB32 stores colours without premultiplied alpha. The grab is in device pixels, so
    // the view coordinates used by the tests match the image at a device pixel ratio of 1.
    QImage picture() const { return view->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    // Opens the editor on `draft` in the view's window, made active: the editor has the focus.
    NoteEditorView* editInActiveWindow(const QString& draft) {
        // The window is activated before the editor opens, because a widget has keyboard focus
        // only in an active window. The check below is an EXPECT since ASSERT macros cannot be
        // used in a function that returns a value.
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        // The draft is in place before the flag is raised, and both are seen by the render that
        // settle runs.
        session.draft.set(draft);
        session.isEditing.set(true);
        settle();
        return view->editorView();
    }

    QList<ChecklistBox*> boxes() const { return view->contentView()->boxes(); }

    // The centre of a box's symbol, in view coordinates.
    QPointF symbolCentre(ChecklistBox* box) const {
        // The centre is taken from a QRectF to keep half points: a box 17 wide has its centre at
        // 8.5, where QRect::center would give 8.
        return QPointF(box->mapTo(view.get(), QPoint(0, 0))) + QRectF(box->rect()).center();
    }

    // The rectangle of a row's text to the right of its box, in view coordinates.
    QRect rowText(ChecklistBox* box) const {
        const QRect geometry(box->mapTo(view.get(), QPoint(0, 0)), box->size());
        // QRect::right is the last column inside the box, so the text starts one further. The
        // width leaves 12 columns free at the view's right edge: in a view 220 wide with right at
        // 28, the rectangle starts at 29, is 179 wide and ends at column 207.
        return QRect(geometry.right() + 1, geometry.top(), view->width() - geometry.right() - 13, geometry.height());
    }

    void click(QPoint at) { QTest::mouseClick(view.get(), Qt::LeftButton, {}, at); }
};

// Placeholder

struct PlaceholderCase {
    const char* name;
    NoteContent content;
    bool placeholder;
};

TEST_F(NoteViewTest, PlaceholderStandsForEmptyContentOnly) {
    const PlaceholderCase cases[] = {
        {"empty text", NoteContent::text(QString()), true},
        {"spaces and line breaks", NoteContent::text(QStringLiteral("  \n\t \r\n ")), true},
        {"empty checklist", NoteContent::checklist({}), true},
        {"text", NoteContent::text(QStringLiteral(" a ")), false},
        {"checklist of one empty item", NoteContent::checklist({item(QString())}), false},
    };
    for (const PlaceholderCase& c : cases) {
        show(makeNote(c.content));
        EXPECT_EQ(view->contentView()->showsPlaceholder(), c.placeholder) << c.name;
        // The placeholder also serves as the accessible name for an empty text note. An empty
        // checklist shows the placeholder too, but must not carry it as its name, hence the second
        // condition.
        EXPECT_EQ(view->contentView()->accessibleName() == Strings::noteEmptyPlaceholder(),
                  c.placeholder && !c.content.isChecklist())
            << c.name;
    }
}

TEST_F(NoteViewTest, PlaceholderIsDrawnAtHalfOpacity) {
    const NoteStyle style = opaqueStyle();
    show(makeNote(NoteContent::text(QStringLiteral("HHHH")), style));
    // Covers the first line of text, 12 points in from both sides of a view 220 wide: 12 + 196 =
    // 208.
    const QRect area(12, 8, 196, 20);
    expectNear(darkest(picture(), area), mix(style.background, style.text, 1.0), 12);

    // Three spaces count as empty, so the placeholder replaces them. Its darkest pixel is expected
    // halfway between background and text colour, where the real text above reached the full text
    // colour.
    note.set(makeNote(NoteContent::text(QStringLiteral("   ")), style));
    settle();
    expectNear(darkest(picture(), area), mix(style.background, style.text, 0.5), 12);
}

// Checklist rows

TEST_F(NoteViewTest, CheckedItemIsStruckThroughAndDimmed) {
    const NoteStyle style = opaqueStyle();
    // Both rows hold the same word, so any difference in their pixels comes from the done state.
    // The narrow letter leaves gaps between its stems, which the run length below relies on.
    const Note shown = makeNote(NoteContent::checklist({item(QStringLiteral("iiiiiiii")), item(QStringLiteral("iiiiiiii"), true)}), style);
    show(shown);
    ASSERT_EQ(boxes().size(), 2);
    const QImage image = picture();

    const QRect open = rowText(boxes()[0]);
    const QRect done = rowText(boxes()[1]);
    expectNear(darkest(image, open), mix(style.background, style.text, 1.0), 12);
    expectNear(darkest(image, done), mix(style.background, style.text, 0.55), 12);
    // geometry() is relative to the box's parent, so it is shifted by the parent's position in the
    // view. The symbol of a done item is dimmed to the same 0.55 as its text.
    expectNear(darkest(image, boxes()[1]->geometry().translated(boxes()[1]->parentWidget()->mapTo(view.get(), QPoint()))),
               mix(style.background, style.text, 0.55), 12);

    // A strike-through is one unbroken line of ink across the word; the letters alone leave gaps.
    auto longestInkRun = [&](const QRect& rect) {
        // Lightness runs from 0 to 255. A pixel counts as ink when it is more than 40 darker than
        // the card, which leaves out faint edges while the dimmed text still has to pass.
        const int background = QColor(viewColor(style.background)).lightness();
        int longest = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            int run = 0;
            for (int x = rect.left(); x <= rect.right(); ++x) {
                // One lighter pixel resets the run, and every pixel row starts again from 0, so
                // the result is the longest horizontal stretch. Stems 2 wide with gaps give 2,
                // however many there are.
                run = image.pixelColor(x, y).lightness() < background - 40 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    };
    // Letters alone stay below 6 pixels; the line through the word has to exceed 20. The wide
    // distance between the two limits absorbs differences between fonts.
    EXPECT_LT(longestInkRun(open), 6);
    EXPECT_GT(longestInkRun(done), 20);

    EXPECT_EQ(boxes()[0]->symbolName(), QStringLiteral("circle"));
    EXPECT_EQ(boxes()[1]->symbolName(), QStringLiteral("checkmark.circle.fill"));
}

// The item's text is the name and its state is the description, so a screen reader can tell the
// two apart.
TEST_F(NoteViewTest, BoxesSpeakForTheirItems) {
    show(makeNote(NoteContent::checklist({item(QStringLiteral("Lait")), item(QStringLiteral("Pain"), true)})));
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_EQ(boxes()[0]->accessibleName(), QStringLiteral("Lait"));
    EXPECT_EQ(boxes()[0]->accessibleDescription(), Strings::noteItemToDo());
    EXPECT_EQ(boxes()[1]->accessibleName(), QStringLiteral("Pain"));
    EXPECT_EQ(boxes()[1]->accessibleDescription(), Strings::noteItemDone());
}

struct BoxClick {
    const char* where;
    QPointF offset;  // from the symbol's edge (or centre), in points
    // Tells from which point of the symbol the offset is counted; the test moves from the centre
    // by half the symbol for the four edges.
    enum Edge { centre, left, right, top, bottom } edge;
    bool toggles;
};

TEST_F(NoteViewTest, ClickOnTheBoxOrJustBesideItTogglesThatItem) {
    const Note shown = makeNote(NoteContent::checklist({item(QStringLiteral("Lait")), item(QStringLiteral("Pain"))}));
    show(shown);
    ASSERT_EQ(boxes().size(), 2);
    // The second row is the one clicked, so a hit credited to the wrong row shows up as another
    // id.
    const QUuid second = shown.content.checklistItems()[1].id;
    // Half the width serves for the top and bottom edges too, which takes the symbol as square.
    const qreal half = systemSymbolSize(shown.style.fontSize).width() / 2;

    const BoxClick cases[] = {
        {"centre", {0, 0}, BoxClick::centre, true},
        {"2.5 pt left", {-2.5, 0}, BoxClick::left, true},
        {"2.5 pt right", {2.5, 0}, BoxClick::right, true},
        {"1.5 pt above", {0, -1.5}, BoxClick::top, true},
        {"1.5 pt below", {0, 1.5}, BoxClick::bottom, true},
        {"5 pt left", {-5, 0}, BoxClick::left, false},
        {"5 pt right", {5, 0}, BoxClick::right, false},
    };
    for (const BoxClick& c : cases) {
        calls.clear();
        toggled.clear();
        QPointF at = symbolCentre(boxes()[1]);
        if (c.edge == BoxClick::left) at.rx() -= half;
        if (c.edge == BoxClick::right) at.rx() += half;
        if (c.edge == BoxClick::top) at.ry() -= half;
        if (c.edge == BoxClick::bottom) at.ry() += half;
        // The sum is rounded to whole points. With a centre at x = 30 and a half of 8, "2.5 pt
        // left" gives 30 - 8 - 2.5 = 19.5, which is clicked at 20. The real distance can thus
        // differ from the offset by up to half a point.
        click((at + c.offset).toPoint());
        if (c.toggles) {
            EXPECT_THAT(toggled, ElementsAre(second)) << c.where;
        } else {
            EXPECT_TRUE(toggled.isEmpty()) << c.where;
        }
        EXPECT_FALSE(calls.contains(QStringLiteral("beginEditing"))) << c.where;
    }
}

// Pointer: double-click and drag

TEST_F(NoteViewTest, DoubleClickOnTheCardBeginsEditingButNotOnABox) {
    show(makeNote(NoteContent::checklist({item(QStringLiteral("Lait"))})), QSize(220, 120));
    // A point near the bottom right corner, away from the box of the single row.
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(200, 100));
    EXPECT_THAT(calls, ElementsAre(QStringLiteral("beginEditing")));

    calls.clear();
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, symbolCentre(boxes()[0]).toPoint());
    EXPECT_FALSE(calls.contains(QStringLiteral("beginEditing")));
    // A double-click on a box arrives as two complete clicks, and each one asks for a toggle. The
    // first click is not held back to wait for a second.
    EXPECT_EQ(calls.count(QStringLiteral("toggleItem")), 2);
}

struct DragCase {
    const char* name;
    QPoint move;
    bool drags;
};

TEST_F(NoteViewTest, OnlyAMoveOfThreePointsOrMoreIsADrag) {
    show(makeNote(NoteContent::text(QStringLiteral("Texte"))));
    // The straight distance counts, not the sum of the axes: 2 x 2 points is about 2.83 and stays
    // a click, although the sum would be 4. The row that moves exactly 3 points shows that the
    // limit itself is already a drag.
    const DragCase cases[] = {
        {"2 pt", {2, 0}, false},
        {"2 x 2 pt", {2, 2}, false},
        {"4 pt", {4, 0}, true},
        {"3 pt up", {0, -3}, true},
    };
    // The middle of the card, so that all moves end inside it.
    const QPoint start(110, 60);
    for (const DragCase& c : cases) {
        calls.clear();
        QTest::mousePress(view.get(), Qt::LeftButton, {}, start);
        QTest::mouseMove(view.get(), start + c.move);
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, start + c.move);
        if (c.drags) {
            // One move gives one dragChanged, and the release adds dragEnded without a further
            // dragChanged.
            EXPECT_THAT(calls, ElementsAre(QStringLiteral("dragChanged"), QStringLiteral("dragEnded"))) << c.name;
        } else {
            EXPECT_TRUE(calls.isEmpty()) << c.name;
        }
    }
}

TEST_F(NoteViewTest, EveryMoveOfADragIsReportedAndADragFromABoxTogglesNothing) {
    show(makeNote(NoteContent::checklist({item(QStringLiteral("Lait"))})));
    const QPoint start = symbolCentre(boxes()[0]).toPoint();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, start);
    // One point is below the limit and reports nothing. The move to 5 starts the drag and the one
    // to 30 continues it, which makes two dragChanged for three moves.
    QTest::mouseMove(view.get(), start + QPoint(1, 0));
    QTest::mouseMove(view.get(), start + QPoint(5, 0));
    QTest::mouseMove(view.get(), start + QPoint(30, 10));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, start + QPoint(30, 10));
    // The exact list also shows that no toggleItem was asked for, although the press began on a
    // box.
    EXPECT_THAT(calls, ElementsAre(QStringLiteral("dragChanged"), QStringLiteral("dragChanged"),
                                   QStringLiteral("dragEnded")));

    // The box still works afterwards.
    calls.clear();
    click(start);
    EXPECT_THAT(calls, ElementsAre(QStringLiteral("toggleItem")));
}

// Editing

TEST_F(NoteViewTest, EditingShowsTheDraftInAFocusedEditor) {
    show(makeNote(NoteContent::text(QStringLiteral("Avant"))), QSize(220, 140));
    // Without an active window the focus check further down could not hold.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    EXPECT_FALSE(view->isShowingEditor());

    session.draft.set(QStringLiteral("Avant"));
    session.isEditing.set(true);
    EXPECT_FALSE(view->isShowingEditor());  // renders on the next turn of the loop
    settle();
    ASSERT_TRUE(view->isShowingEditor());
    NoteEditorView* editor = view->editorView();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->editor()->hasFocus());
    EXPECT_EQ(editor->editor()->toPlainText(), QStringLiteral("Avant"));
    EXPECT_EQ(editor->doneButton()->text(), Strings::noteDone());
    EXPECT_EQ(editor->hint()->accessibleName(), Strings::noteEditingHint());
    EXPECT_EQ(editor->editor()->accessibleName(), QStringLiteral("Avant"));  // screen readers: the note's title

    // Typing writes the draft.
    QTest::keyClicks(editor->editor(), QStringLiteral(" et apres"));
    // The text is appended, so the caret stands at the end of the draft when the editor opens.
    EXPECT_EQ(session.draft.peek(), QStringLiteral("Avant et apres"));
    // Return without a modifier breaks the line and leaves the editor open.
    QTest::keyClick(editor->editor(), Qt::Key_Return);
    QTest::keyClicks(editor->editor(), QStringLiteral("fin"));
    EXPECT_EQ(session.draft.peek(), QStringLiteral("Avant et apres\nfin"));
    EXPECT_TRUE(calls.isEmpty());

    // Clearing the flag is enough to close the editor; the view takes its state from the session
    // and not from its own requests.
    session.isEditing.set(false);
    settle();
    EXPECT_FALSE(view->isShowingEditor());
}

TEST_F(NoteViewTest, TheEditorsCaretHasTheTextColourAndItsLinesTheNotesAlignment) {
    struct Case {
        NoteTextAlignment alignment;
        double caretAt;  // share of the editor's width where the caret of an empty line stands
    };
    for (const Case c : {Case{NoteTextAlignment::leading, 0.0}, Case{NoteTextAlignment::center, 0.5},
                         Case{NoteTextAlignment::trailing, 1.0}}) {
        SCOPED_TRACE(int(c.alignment));
        NoteStyle style = opaqueStyle();
        // A strong red makes it plain whether the caret takes the text colour.
        style.text = RGBAColor{0.7, 0.1, 0.1, 1};
        style.alignment = c.alignment;
        show(makeNote(NoteContent::text(QString()), style), QSize(220, 140));
        NoteEditorView* editor = editInActiveWindow(QString());
        ASSERT_TRUE(editor->editor()->hasFocus());

        const QRect caret = editor->caretRect();
        const int width = editor->editor()->viewport()->width();
        // With a viewport 200 wide the caret is expected near 0, 100 and 200. The 8 points of
        // tolerance leave room for the document's margin at either side.
        EXPECT_NEAR(caret.center().x(), c.caretAt * width, 8);
        // Drawn in the text colour, not in the inverse of the card.
        const QImage shot = editor->editor()->viewport()->grab().toImage();
        // The caret's rectangle is in viewport coordinates, so the picture must be of the viewport
        // as well.
        expectNear(shot.pixelColor(caret.center()), viewColor(style.text), 2);
        // The session outlives the view that show replaces. Left raised, the flag would make the
        // next view start out in editing.
        session.isEditing.set(false);
        settle();
    }
}

TEST_F(NoteViewTest, ADraftWrittenElsewhereReachesTheEditorWithoutComingBack) {
    show(makeNote(NoteContent::text(QStringLiteral("x"))));
    // Both fields change before the loop runs, so their order does not matter here: the render
    // finds the flag raised and the draft in place.
    session.isEditing.set(true);
    session.draft.set(QStringLiteral("un\r\ndeux"));
    settle();
    EXPECT_EQ(view->editorView()->text(), QStringLiteral("un\ndeux"));
    // Showing the draft is no edit: the draft keeps its own line breaks until the user types.
    EXPECT_EQ(session.draft.peek(), QStringLiteral("un\r\ndeux"));
}

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* request;  // none: the key is typed into the draft
};

TEST_F(NoteViewTest, CtrlReturnCommitsAndEscapeCancels) {
    show(makeNote(NoteContent::text(QStringLiteral("x"))), QSize(220, 140));
    session.isEditing.set(true);
    settle();
    // The same editor serves all rows: the actions merely record the request, so nothing lowers
    // the flag and the editor stays open after a commit or cancel key.
    QPlainTextEdit* editor = view->editorView()->editor();
    const KeyCase cases[] = {
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, "commitEditing"},
        {"Ctrl+Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, "commitEditing"},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "cancelEditing"},
        {"Return", Qt::Key_Return, Qt::NoModifier, nullptr},
    };
    for (const KeyCase& c : cases) {
        calls.clear();
        // Read anew for each row, so a row is compared with what the previous ones left in the
        // draft.
        const QString before = session.draft.peek();
        QTest::keyClick(editor, c.key, c.modifiers);
        if (c.request) {
            EXPECT_THAT(calls, ElementsAre(QString::fromLatin1(c.request))) << c.name;
            // A key that asks for something must not be typed as well: Ctrl+Return may not leave a
            // line break in the draft.
            EXPECT_EQ(session.draft.peek(), before) << c.name;
        } else {
            EXPECT_TRUE(calls.isEmpty()) << c.name;
            EXPECT_EQ(session.draft.peek(), before + u'\n') << c.name;
        }
    }

    calls.clear();
    QTest::mouseClick(view->editorView()->doneButton(), Qt::LeftButton);
    EXPECT_THAT(calls, ElementsAre(QStringLiteral("commitEditing")));
}

TEST_F(NoteViewTest, APasteWithoutTextIsIgnoredAndTextIsPastedPlain) {
    show(makeNote(NoteContent::text(QStringLiteral("Avant"))), QSize(220, 140));
    session.draft.set(QStringLiteral("Avant"));
    session.isEditing.set(true);
    settle();
    QPlainTextEdit* editor = view->editorView()->editor();
    // Puts the caret behind "Avant", so that pasted text is appended there.
    editor->moveCursor(QTextCursor::End);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // What the selection offers when nobody owns it: a source without a single format, on which
    // Qt 6.4's own paste crashes.
    clipboard->setMimeData(new QMimeData);
    editor->paste();
    EXPECT_EQ(session.draft.peek(), QStringLiteral("Avant"));
    auto* image = new QMimeData;
    image->setImageData(QImage(4, 4, QImage::Format_ARGB32));
    // An image is a format, but not text, so the paste again leaves the draft as it was.
    clipboard->setMimeData(image);
    editor->paste();
    EXPECT_EQ(session.draft.peek(), QStringLiteral("Avant"));

    // A page's selection comes as HTML and text: the text flavour is pasted, line breaks and all.
    auto* page = new QMimeData;
    page->setHtml(QStringLiteral("<b>en gras</b><br>suite"));
    // The text begins with a space that the HTML lacks. Finding that space in the draft therefore
    // shows which of the two flavours was pasted.
    page->setText(QStringLiteral(" en gras\nsuite"));
    clipboard->setMimeData(page);
    editor->paste();
    EXPECT_EQ(session.draft.peek(), QStringLiteral("Avant en gras\nsuite"));
    // The clipboard is shared by the whole process, so it is emptied for the tests that follow.
    clipboard->clear();
}

TEST_F(NoteViewTest, TheInputMethodIsToldWhereTheCaretIsDrawn) {
    show(makeNote(NoteContent::text(QStringLiteral("Avant"))), QSize(220, 140));
    NoteEditorView* editor = editInActiveWindow(QStringLiteral("Avant"));
    ASSERT_TRUE(editor->editor()->hasFocus());
    ASSERT_EQ(QGuiApplication::focusObject(), editor->editor());

    // The caret drawn, in the window: where an input method opens its candidate window. An empty
    // rectangle would be ignored.
    const auto drawnCaret = [&] {
        // caretRect is in the viewport's coordinates, whereas the input method reports in those of
        // the window. The view is that window, so mapping to it makes the two comparable.
        const QRect caret = editor->caretRect();
        return QRectF(QRect(editor->editor()->viewport()->mapTo(view.get(), caret.topLeft()), caret.size()));
    };
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    const QRectF reported = QGuiApplication::inputMethod()->cursorRectangle();
    EXPECT_GT(reported.width(), 0);
    EXPECT_GT(reported.height(), 0);
    EXPECT_EQ(reported, drawnCaret());

    // It follows the caret, into text being composed too.
    QTest::keyClicks(editor->editor(), QStringLiteral(" et"));
    // The attribute puts the cursor behind the fifth character, the end of the composed word. Its
    // length of 1 keeps the cursor visible; Qt hides it at 0.
    QInputMethodEvent composing(QStringLiteral("apres"), {QInputMethodEvent::Attribute(
                                                              QInputMethodEvent::Cursor, 5, 1, QVariant())});
    QCoreApplication::sendEvent(editor->editor(), &composing);
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    // The caret has moved right past the typed text and the composed word, so a rectangle
    // remembered from the first query would fail here.
    EXPECT_GT(QGuiApplication::inputMethod()->cursorRectangle().left(), reported.left());
    EXPECT_EQ(QGuiApplication::inputMethod()->cursorRectangle(), drawnCaret());
}

TEST_F(NoteViewTest, CommittingTheCompositionMakesItPartOfTheDraftOnce) {
    show(makeNote(NoteContent::text(QStringLiteral("x"))), QSize(220, 140));
    NoteEditorView* editor = editInActiveWindow(QString());
    QInputMethodEvent typed;
    // An event with a commit string and no composed text enters the draft at once.
    typed.setCommitString(QStringLiteral("水"));
    QCoreApplication::sendEvent(editor->editor(), &typed);
    // Text still being composed is shown in the editor but stays out of the draft, and can be read
    // through composition().
    QInputMethodEvent composing(QStringLiteral("你好"), {});
    QCoreApplication::sendEvent(editor->editor(), &composing);
    EXPECT_EQ(editor->composition(), QStringLiteral("你好"));
    EXPECT_EQ(session.draft.peek(), QStringLiteral("水"));

    editor->commitComposition();
    EXPECT_EQ(session.draft.peek(), QStringLiteral("水你好"));
    EXPECT_TRUE(editor->composition().isEmpty());
    // With nothing left to compose, a second call must add nothing; otherwise the draft would end
    // in the composed word twice.
    editor->commitComposition();
    EXPECT_EQ(session.draft.peek(), QStringLiteral("水你好"));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(NoteViewTest, WhileEditingTheContentNeitherDragsNorReportsItsHeight) {
    show(makeNote(NoteContent::text(QStringLiteral("x"))), QSize(220, 140));
    session.isEditing.set(true);
    settle();
    // The view reported its height before the editor opened, so those entries are dropped first.
    heights.clear();
    // Three lines instead of one would change the measured height, so the silence below is due to
    // editing and not to an equal value.
    note.set(makeNote(NoteContent::text(QStringLiteral("un\ndeux\ntrois"))));
    settle();
    // The move of 40 points is far above the limit for a drag, and the double-click after it would
    // otherwise begin editing.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(40, 130));
    QTest::mouseMove(view.get(), QPoint(80, 130));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(80, 130));
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(40, 130));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(heights.isEmpty());
}

// Context menu

QStringList titles(QMenu& menu) {
    // Separators become "---", so a single comparison covers the titles, their order and their
    // grouping.
    QStringList result;
    for (QAction* action : menu.actions()) result << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return result;
}

QImage iconImage(const QIcon& icon) {
    // Fixing the size and the pixel ratio lets two icons be compared pixel by pixel, whatever the
    // screen.
    return icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(NoteViewTest, ContextMenuOfATextNote) {
    show(makeNote(NoteContent::text(QStringLiteral("Texte"))));
    // The caller owns the returned menu, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(view->makeContextMenu());
    EXPECT_THAT(titles(*menu), ElementsAre(Strings::noteMenuEdit(), Strings::noteMenuToChecklist(), QStringLiteral("---"),
                                           Strings::noteMenuDuplicate(), Strings::noteMenuHide(), Strings::noteMenuStyle(),
                                           QStringLiteral("---"), Strings::noteMenuDelete()));
    // The second entry is the conversion. Its icon shows the kind the note would become: a
    // checklist for a text note, lines of text for a checklist.
    EXPECT_EQ(iconImage(menu->actions()[1]->icon()),
              iconImage(MenuIcons::chip(QStringLiteral("checklist"), MenuIcons::teal())->toIcon()));
}

TEST_F(NoteViewTest, ContextMenuOfAChecklistAndWhatEachItemAsks) {
    show(makeNote(NoteContent::checklist({item(QStringLiteral("Lait"))})));
    std::unique_ptr<QMenu> menu(view->makeContextMenu());
    EXPECT_THAT(titles(*menu), ElementsAre(Strings::noteMenuEdit(), Strings::noteMenuToText(), QStringLiteral("---"),
                                           Strings::noteMenuDuplicate(), Strings::noteMenuHide(), Strings::noteMenuStyle(),
                                           QStringLiteral("---"), Strings::noteMenuDelete()));

    struct Chip {
        const char* symbol;
        const QColor& color;
    };
    // Runs parallel to the menu's actions, separators included, so it needs one row per action: 2
    // entries, a separator, 3 entries, a separator and 1 entry make 8. A null symbol marks a
    // separator, and its colour is not used.
    const Chip chips[] = {{"pencil", MenuIcons::blue()},  {"text.alignleft", MenuIcons::teal()},
                          {nullptr, MenuIcons::blue()},   {"plus.square.on.square", MenuIcons::indigo()},
                          {"eye.slash", MenuIcons::purple()}, {"paintpalette", MenuIcons::pink()},
                          {nullptr, MenuIcons::blue()},   {"trash", MenuIcons::red()}};
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (!chips[i].symbol) continue;
        EXPECT_EQ(iconImage(actions[i]->icon()),
                  iconImage(MenuIcons::chip(QString::fromLatin1(chips[i].symbol), chips[i].color)->toIcon()))
            << chips[i].symbol;
    }

    // Triggering the entries from top to bottom lets one ordered list check both that every entry
    // asks for something and that it asks for the right thing.
    for (QAction* action : actions)
        if (!action->isSeparator()) action->trigger();
    EXPECT_THAT(calls, ElementsAre(QStringLiteral("beginEditing"), QStringLiteral("convert"), QStringLiteral("duplicate"),
                                   QStringLiteral("hide"), QStringLiteral("showStyle"), QStringLiteral("deleteNote")));
}

TEST_F(NoteViewTest, RightClickOpensTheNoteMenu) {
    show(makeNote(NoteContent::text(QStringLiteral("Texte"))));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 50), view->mapToGlobal(QPoint(50, 50)));
    // Sent to the content, which covers the card, with the same point given in local and in global
    // coordinates.
    QApplication::sendEvent(view->contentView(), &event);
    // The menu is open once sendEvent has returned, so showing it does not block the event handler
    // and it can be inspected here.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().first()->text(), Strings::noteMenuEdit());
    // An open popup would keep receiving the mouse and key events of later steps.
    menu->close();
}

// Height and scrolling

TEST_F(NoteViewTest, ReportedHeightIsTheContentsWithItsPaddings) {
    show(makeNote(NoteContent::text(QStringLiteral("un"))));
    ASSERT_FALSE(heights.isEmpty());
    const double one = heights.last();
    note.set(makeNote(NoteContent::text(QStringLiteral("un\ndeux"))));
    settle();
    const double two = heights.last();
    note.set(makeNote(NoteContent::text(QStringLiteral("un\ndeux\ntrois"))));
    settle();
    const double three = heights.last();

    // The line height is derived from two reports rather than from font metrics. With lines of 17
    // and a padding of 8, the reports would be 33, 50 and 67: the differences are 17 and 17, and
    // 33 = 17 + 2 * 8.
    const double line = two - one;
    EXPECT_GT(line, 10);
    EXPECT_DOUBLE_EQ(three - two, line);
    EXPECT_DOUBLE_EQ(one, line + 2 * NoteContentView::verticalPadding);
    EXPECT_EQ(view->reportedContentHeight(), three);
}

TEST_F(NoteViewTest, AnUnchangedHeightIsNotReportedAgain) {
    show(makeNote(NoteContent::text(QStringLiteral("un"))));
    const qsizetype reports = heights.size();
    // Another text with the same number of lines has the same height, so a new note alone is no
    // reason to report.
    note.set(makeNote(NoteContent::text(QStringLiteral("deux"))));
    settle();
    // The height changes but the width stays at 220, because a narrower view could wrap the text
    // and really change its height.
    view->resize(220, 90);
    settle();
    EXPECT_EQ(heights.size(), reports);
}

TEST_F(NoteViewTest, ContentScrollsOnlyWhenTallerThanTheMaximumHeight) {
    QString lines;
    // Twenty lines make content taller than the view's 80 points and than the maximum of 100 set
    // later, yet it has to stay within the initial maximum of 400.
    for (int i = 0; i < 20; ++i) lines += QStringLiteral("ligne %1\n").arg(i);
    show(makeNote(NoteContent::text(lines)), QSize(220, 80));
    ASSERT_GT(session.contentHeight.peek(), 200);
    auto wheel = [&](QWidget* target) {
        // An angle delta of -120 is one notch of a wheel turned towards the user, which scrolls
        // down.
        QWheelEvent event(QPointF(50, 40), target->mapToGlobal(QPointF(50, 40)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    NoteContentView* content = view->contentView();
    // Kept as the reference for the unscrolled position, to which the content has to return at the
    // end.
    const QPoint top = content->mapTo(view.get(), QPoint(0, 0));

    // The maximum (400) is above the content: it sits at the top of the view and the wheel moves nothing.
    EXPECT_FALSE(view->isScrollEnabled());
    wheel(content);
    EXPECT_EQ(content->mapTo(view.get(), QPoint(0, 0)), top);
    // The scroll area does not exist until scrolling is first needed.
    EXPECT_EQ(view->findChild<QScrollArea*>(), nullptr);

    session.maximumHeight.set(100);
    settle();
    EXPECT_TRUE(view->isScrollEnabled());
    auto* scrollArea = view->findChild<QScrollArea*>();
    ASSERT_NE(scrollArea, nullptr);
    EXPECT_TRUE(scrollArea->isVisible());
    EXPECT_EQ(scrollArea->geometry(), view->rect());
    // The viewport is the widget under the pointer in a scroll area, so the wheel event goes
    // there.
    wheel(scrollArea->viewport());
    EXPECT_GT(scrollArea->verticalScrollBar()->value(), 0);
    EXPECT_LT(content->mapTo(view.get(), QPoint(0, 0)).y(), top.y());

    // The boundary: content exactly as tall as the maximum is not taller, so it does not scroll.
    session.maximumHeight.set(session.contentHeight.peek());
    settle();
    EXPECT_FALSE(view->isScrollEnabled());
    // The scroll area is kept but hidden, while the content is shown in the view itself again,
    // back at the top and at the full width.
    EXPECT_FALSE(scrollArea->isVisible());
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(content->mapTo(view.get(), QPoint(0, 0)), top);
    EXPECT_EQ(content->width(), view->width());
}

// The card

TEST_F(NoteViewTest, CardFollowsOpacityAndCornerRadius) {
    NoteStyle style = NoteStyle::defaultStyle();
    style.cornerRadius = 20;
    show(makeNote(NoteContent::text(QString()), style));
    view->setBackdrop(NoteView::Backdrop::translucent);
    QImage image = picture();
    // The arc of this corner has its centre at (20, 20). The pixel at (1, 1) is about 26 from it,
    // more than the radius of 20, and so lies outside the card.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    // The default style's opacity of 0.95 gives 242.25, so an alpha of 242 or 243 passes.
    EXPECT_NEAR(image.pixelColor(110, 100).alpha(), 0.95 * 255, 1);

    style.cornerRadius = 0;
    note.set(makeNote(NoteContent::text(QString()), style));
    settle();
    image = picture();
    // Without rounding the tint reaches the outermost pixel of the corner.
    EXPECT_NEAR(image.pixelColor(0, 0).alpha(), 0.95 * 255, 1);

    // Without a compositor the card is opaque, darkened where the tint lets the backdrop through,
    // and square whatever its corner radius: the window has no transparent pixels to show.
    view->setBackdrop(NoteView::Backdrop::opaque);
    // No settle is needed after setBackdrop, because grabbing the view paints it anew with the
    // backdrop just set.
    image = picture();
    EXPECT_EQ(image.pixelColor(110, 100).alpha(), 255);
    EXPECT_LT(image.pixelColor(110, 100).lightness(), viewColor(style.background).lightness());
    style.cornerRadius = 20;
    note.set(makeNote(NoteContent::text(QString()), style));
    settle();
    image = picture();
    // Equal colours in the corner and in the middle show that the radius of 20 has no effect with
    // this backdrop.
    EXPECT_EQ(image.pixelColor(0, 0), image.pixelColor(110, 100));
}

TEST_F(NoteViewTest, NoteGoneShowsNothingAndComesBackWithTheNote) {
    const Note shown = makeNote(NoteContent::text(QStringLiteral("Texte")));
    show(shown);
    note.set(std::nullopt);
    settle();
    // Neither card nor text is painted while the closure returns no note, and a double-click then
    // asks for nothing.
    EXPECT_EQ(picture().pixelColor(110, 60).alpha(), 0);
    EXPECT_FALSE(view->contentView()->isVisible());
    QTest::mouseDClick(view.get(), Qt::LeftButton, {}, QPoint(110, 60));
    EXPECT_TRUE(calls.isEmpty());

    note.set(shown);
    settle();
    EXPECT_TRUE(view->contentView()->isVisible());
    EXPECT_GT(picture().pixelColor(110, 60).alpha(), 0);
}

TEST_F(NoteViewTest, ViewFollowsChangesOfTheNoteOnTheNextTurn) {
    show(makeNote(NoteContent::text(QStringLiteral("Avant"))));
    note.set(makeNote(NoteContent::text(QStringLiteral("Après"))));
    // The accessible name is set when the view renders, so it tells which note was rendered last.
    // Before the loop runs it is still the old one.
    EXPECT_EQ(view->contentView()->accessibleName(), QStringLiteral("Avant"));
    EXPECT_EQ(loop.postedCount(), 1);
    note.set(makeNote(NoteContent::text(QStringLiteral("Enfin"))));
    EXPECT_EQ(loop.postedCount(), 1);  // a burst of changes costs one pass
    settle();
    // The pass reads the note when it runs, so it shows the latest value and skips the one in
    // between.
    EXPECT_EQ(view->contentView()->accessibleName(), QStringLiteral("Enfin"));
}

}  // namespace
