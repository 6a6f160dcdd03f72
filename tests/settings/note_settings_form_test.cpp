/*
 * Operates the note settings form as a user would and checks both directions of its link with the
 * notes store. A control writes into the store, the store reports the change, and after the loop
 * runs the controls and the preview show what the store holds, whoever changed it. The store is
 * the real class on a fake file system, with fake screens and a settable clock; localChanges
 * counts saved notes and calls records what the form asks of its surroundings. The form refers to
 * the store and screens, so it is built after them and destroyed first. Two helpers, for screen
 * names and percentages, are tested without the fixture.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

#include "model/strings.h"
#include "settings/kit/entrance.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/gloss_slider.h"
#include "settings/kit/gloss_switch.h"
#include "settings/kit/settings_rows.h"
#include "settings/kit/value_badge.h"
#include "settings/note_preview.h"
#include "settings/note_settings_form.h"
#include "support/fake_file_system.h"
#include "support/fake_screens.h"
#include "support/manual_main_loop.h"
#include "support/recording_log.h"

using namespace brim;
using namespace std::chrono_literals;

namespace {

// Screens are placed side by side through x. The visible frame is 30 shorter than the full one.
ScreenInfo screen(const char* id, const char* name, qreal x, bool isMain) {
    ScreenInfo info;
    info.id = QString::fromUtf8(id);
    info.name = QString::fromUtf8(name);
    info.frame = Rect{x, 0, 1920, 1080};
    info.visibleFrame = Rect{x, 0, 1920, 1050};
    info.isMain = isMain;
    return info;
}

class NoteSettingsFormTest : public ::testing::Test {
protected:
    NoteSettingsFormTest() {
        // Assigned directly because no form exists yet. Once it does, tests go through setScreens
        // and run the loop so the form can follow.
        screens.list = {screen("ecran-a", "Écran intégré", 0, true), screen("ecran-b", "DELL U2720Q", 1920, false)};
        const QDateTime created = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        // The blank line between a and b matters to the kind conversion test, which expects two
        // items and not three.
        const Note first(QUuid::createUuid(), NoteContent::text(QStringLiteral("a\n\nb")), NoteStyle::defaultStyle(),
                         NotePlacement::belowNotch(), std::nullopt, false, false, created);
        noteID = first.id;
        // The note comes from the first lambda and is found again by noteID. The clock lambda
        // reads the member now, 100,000,000 seconds after the creation date, so a modifiedAt equal
        // to now can come only from an edit.
        store = std::make_unique<NotesStore>(NotesStore::Config{QStringLiteral("/data/Brimoleta/notes.json"), files, loop, 500ms,
                                                                [first] { return first; }, [this] { return now; }, &log});
        // Counts saved notes, not calls, and ignores the second set. One edit of one note adds 1.
        store->onLocalChange = [this](const QSet<QUuid>& saved, const QSet<QUuid>&) { localChanges += saved.size(); };
        form = std::make_unique<NoteSettingsForm>(
            env,
            NoteSettingsForm::Controller{*store, screens, [this] { calls << QStringLiteral("refresh"); },
                                         [this](const QUuid& id) {
                                             calls << QStringLiteral("edit");
                                             EXPECT_EQ(id, noteID);
                                         }},
            noteID);
        form->resize(480, 1200);
        form->show();
        // Lets the form's first round of queued work finish, so each test starts from settled
        // controls.
        loop.runUntilIdle();
    }

    // The form goes first because its controller holds references to the store and screens. The
    // loop then runs well past the 500 ms given to the store, and nothing may remain queued.
    void TearDown() override {
        form.reset();
        loop.advance(3s);
        EXPECT_EQ(loop.pendingCount(), 0);
    }

    const NoteSettingsForm::Controls& controls() const { return form->controls(); }
    // Needs the note to exist. After a deletion, tests read the store's list or the preview
    // instead.
    Note note() const { return store->note(noteID).value(); }

    // Picks an item of a pop-up with the pointer: opens it and clicks the item.
    void choose(QComboBox* combo, int index) {
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        const QRect item = list->visualRect(list->model()->index(index, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        loop.runUntilIdle();
        EXPECT_FALSE(list->isVisible());
    }

    void pickColor(ColorWell* well, const QColor& color) {
        well->openPicker();
        // A failed ASSERT leaves this helper but not the calling test, whose later checks still
        // run.
        ASSERT_NE(well->picker(), nullptr);
        well->picker()->setCurrentColor(color);
        well->picker()->close();
        loop.runUntilIdle();
    }

    test::ManualMainLoop loop;
    KitEnvironment env{loop};
    test::FakeFileSystem files;
    test::FakeScreens screens;
    test::RecordingLogSink log;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    std::unique_ptr<NotesStore> store;
    QUuid noteID;
    int localChanges = 0;
    QStringList calls;
    // Declared last, so even without TearDown it would be destroyed before the store, screens,
    // environment and loop it uses.
    std::unique_ptr<NoteSettingsForm> form;
};

}  // namespace

TEST_F(NoteSettingsFormTest, EachControlWritesItsFieldAndShowsChangesMadeElsewhere) {
    const auto& c = controls();
    // One row covers a round trip for a field. elsewhere must store a value different from
    // byUser's, otherwise shown could pass without the control having followed.
    struct Row {
        const char* name;
        std::function<void()> byUser;               // through the control, as a person would
        std::function<bool(const Note&)> stored;    // what the store then holds
        std::function<void()> elsewhere;            // the same field changed by another part
        std::function<bool()> shown;                // what the control then shows
    };
    // The rows share one note and run in order, each starting from what the previous one left.
    // User moves land on the step grid: 0.73 becomes 0.75, 13.5 becomes 14, 254 becomes 250 and
    // 7.4 becomes 7. Values stored elsewhere are not snapped: the font slider holds 27.5 while its
    // badge rounds to 28. Colours compare exactly because the expected channels are the picker's
    // 8-bit values divided by 255.
    const Row rows[] = {
        {"kind", [&] { c.kind->segmentButton(1)->click(); }, [](const Note& n) { return n.content.isChecklist(); },
         [&] { store->toggleChecklist(noteID); }, [&] { return c.kind->selectedIndex() == 0; }},
        {"hide this note", [&] { c.hidden->click(); }, [](const Note& n) { return n.isHidden; },
         [&] { store->show(noteID); }, [&] { return !c.hidden->isChecked(); }},
        {"palette", [&] { c.swatches[1]->click(); },
         [](const Note& n) { return n.style.palette() == NotePalette::pink; },
         [&] { store->applyPalette(noteID, NotePalette::blue); },
         [&] { return c.swatches[3]->isSelected() && !c.swatches[1]->isSelected(); }},
        {"background", [&] { pickColor(c.background, QColor(200, 40, 40)); },
         [](const Note& n) { return n.style.background == RGBAColor{200 / 255.0, 40 / 255.0, 40 / 255.0, 1}; },
         [&] { store->setColor(noteID, NotesStore::ColorKey::background, {0, 0, 1, 1}); },
         [&] { return c.background->color() == QColor(0, 0, 255); }},
        {"text colour", [&] { pickColor(c.textColor, QColor(10, 120, 30)); },
         [](const Note& n) { return n.style.text == RGBAColor{10 / 255.0, 120 / 255.0, 30 / 255.0, 1}; },
         [&] { store->setColor(noteID, NotesStore::ColorKey::text, {1, 1, 1, 1}); },
         [&] { return c.textColor->color() == QColor(255, 255, 255); }},
        {"opacity", [&] { c.opacity->setValueFromUser(0.73); }, [](const Note& n) { return n.style.opacity == 0.75; },
         // Off the grid, from another machine: shown as it is.
         [&] { store->update(noteID, [](Note& n) { n.style.opacity = 0.93; }); },
         [&] { return c.opacity->value() == 0.93 && c.opacityBadge->text() == percentText(0.93); }},
        {"font size", [&] { c.fontSize->setValueFromUser(13.5); }, [](const Note& n) { return n.style.fontSize == 14; },
         [&] { store->update(noteID, [](Note& n) { n.style.fontSize = 27.5; }); },
         [&] { return c.fontSize->value() == 27.5 && c.fontSizeBadge->text() == QStringLiteral("28\u00A0pt"); }},
        {"bold", [&] { c.bold->click(); }, [](const Note& n) { return n.style.isBold; },
         [&] { store->update(noteID, [](Note& n) { n.style.isBold = false; }); }, [&] { return !c.bold->isChecked(); }},
        {"alignment", [&] { c.alignment->segmentButton(0)->click(); },
         [](const Note& n) { return n.style.alignment == NoteTextAlignment::leading; },
         [&] { store->update(noteID, [](Note& n) { n.style.alignment = NoteTextAlignment::trailing; }); },
         [&] { return c.alignment->selectedIndex() == 2; }},
        {"width", [&] { c.width->setValueFromUser(254); }, [](const Note& n) { return n.style.width == 250; },
         [&] { store->update(noteID, [](Note& n) { n.style.width = 480; }); },
         [&] { return c.width->value() == 480 && c.widthBadge->text() == QStringLiteral("480\u00A0pt"); }},
        {"corner radius", [&] { c.cornerRadius->setValueFromUser(7.4); }, [](const Note& n) { return n.style.cornerRadius == 7; },
         [&] { store->update(noteID, [](Note& n) { n.style.cornerRadius = 20; }); },
         [&] { return c.cornerRadius->value() == 20 && c.cornerRadiusBadge->text() == QStringLiteral("20\u00A0pt"); }},
        {"placement", [&] { choose(c.placement, 2); }, [](const Note& n) { return n.placement == NotePlacement::topRight(); },
         [&] { store->setPlacement(noteID, NotePlacement::bottomLeft()); },
         [&] { return c.placement->currentText() == Strings::placementBottomLeft(); }},
        {"screen", [&] { choose(c.screen, 2); }, [](const Note& n) { return n.screenID == QStringLiteral("ecran-b"); },
         [&] { store->setPlacement(noteID, NotePlacement::bottomLeft(), QStringLiteral("ecran-a")); },
         [&] { return c.screen->currentText() == QStringLiteral("Écran intégré"); }},
        {"click-through", [&] { c.clickThrough->click(); }, [](const Note& n) { return n.isClickThrough; },
         [&] { store->update(noteID, [](Note& n) { n.isClickThrough = false; }); },
         [&] { return !c.clickThrough->isChecked(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Read afresh for each row, since the change made elsewhere in the row before may have
        // raised it too.
        const int before = localChanges;
        row.byUser();
        loop.runUntilIdle();
        EXPECT_TRUE(row.stored(note()));
        EXPECT_EQ(localChanges, before + 1);  // one store operation, stamped and reported
        EXPECT_EQ(note().modifiedAt, now);
        row.elsewhere();
        // Controls catch up through the loop, so they are read after it has run.
        loop.runUntilIdle();
        EXPECT_TRUE(row.shown());
        // The preview follows every change.
        EXPECT_EQ(controls().preview->note(), note());
    }
}

TEST_F(NoteSettingsFormTest, SlidersWriteTheNearestStepWithinTheRange) {
    struct Case {
        double lower, upper, step, moved, stored;
    };
    // Values go to the nearest step, halves go up and the ends clamp. 0.73 is nearer 0.75 than
    // 0.70, 254 falls to 250 while 255 rises to 260, and 40 stops at 28.
    const Case cases[] = {
        {0.4, 1.0, 0.05, 0.73, 0.75}, {0.4, 1.0, 0.05, 0.975, 1.0}, {0.4, 1.0, 0.05, 0.2, 0.4},
        {10, 28, 1, 13.5, 14},         {10, 28, 1, 40, 28},            {120, 480, 10, 254, 250},
        {120, 480, 10, 255, 260},      {0, 20, 1, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        Observable<double> value{0.93};
        const Binding<double> stepped = NoteSettingsForm::stepped(Binding<double>::to(value), c.lower, c.upper, c.step);
        // Reading neither snaps nor clamps: 0.93 comes back as it is even when the range is 10 to
        // 28.
        EXPECT_EQ(stepped.get(), 0.93);  // read unchanged, off the grid or not
        stepped.set(c.moved);
        // The tolerance is needed because multiples of 0.05 have no exact binary form.
        EXPECT_NEAR(value.peek(), c.stored, 1e-12);
    }
}

TEST_F(NoteSettingsFormTest, TheKindPickerConvertsAndTheCurrentKindChangesNothing) {
    const auto& c = controls();
    const QDateTime before = note().modifiedAt;
    c.kind->segmentButton(0)->click();  // already a text
    // Choosing the kind already in use must not reach the store, or the note would be stamped as
    // modified with nothing changed.
    EXPECT_EQ(localChanges, 0);
    EXPECT_EQ(note().modifiedAt, before);

    c.kind->segmentButton(1)->click();
    ASSERT_TRUE(note().content.isChecklist());
    const QList<ChecklistItem> items = note().content.checklistItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].text, QStringLiteral("a"));
    EXPECT_EQ(items[1].text, QStringLiteral("b"));
    EXPECT_FALSE(items[0].isDone || items[1].isDone);
    c.kind->segmentButton(0)->click();
    // The way back joins the items with single line breaks, so the blank line of the original text
    // is gone for good.
    EXPECT_EQ(note().content, NoteContent::text(QStringLiteral("a\nb")));
}

TEST_F(NoteSettingsFormTest, SwatchesFollowThePaletteOfTheColours) {
    const auto& c = controls();
    // Collects all selected swatches instead of the first, so two lit at once would fail the
    // comparisons.
    const auto selected = [&] {
        QList<NotePalette> palettes;
        for (PaletteSwatch* swatch : c.swatches)
            if (swatch->isSelected()) palettes.append(swatch->palette());
        return palettes;
    };
    EXPECT_EQ(selected(), QList<NotePalette>{NotePalette::yellow});
    EXPECT_EQ(c.swatches[0]->accessibleName(), Strings::paletteYellow());
    pickColor(c.background, QColor(12, 34, 56));
    // One colour outside the palettes is enough to clear the selection, although the text colour
    // has not changed.
    EXPECT_TRUE(selected().isEmpty());
    // A swatch sets background and text together, which is why the yellow one becomes selected
    // again.
    c.swatches[0]->click();
    EXPECT_EQ(note().style.background, background(NotePalette::yellow));
    EXPECT_EQ(note().style.text, text(NotePalette::yellow));
    loop.runUntilIdle();
    EXPECT_EQ(selected(), QList<NotePalette>{NotePalette::yellow});
}

TEST_F(NoteSettingsFormTest, PlacementPickerOffersAFreePositionOnlyWhileTheNoteHasOne) {
    QComboBox* picker = controls().placement;
    EXPECT_EQ(picker->count(), 5);
    EXPECT_EQ(picker->currentText(), Strings::placementBelowNotch());

    store->setPlacement(noteID, NotePlacement::free(300, 40));  // dragged on the desktop
    loop.runUntilIdle();
    // The sixth entry exists just to show a position that cannot be picked from the list.
    EXPECT_EQ(picker->count(), 6);
    EXPECT_EQ(picker->currentText(), Strings::placementFree());

    // Index 2 is top right with five entries or six, so the extra one does not shift it. Leaving
    // the free position removes that entry again.
    choose(picker, 2);
    EXPECT_EQ(note().placement, NotePlacement::topRight());
    EXPECT_EQ(picker->count(), 5);
    EXPECT_EQ(picker->currentText(), Strings::placementTopRight());
}

TEST_F(NoteSettingsFormTest, ScreenPickerKeepsAnUnpluggedScreenAndFollowsTheScreens) {
    QComboBox* picker = controls().screen;
    const auto texts = [&] {
        QStringList list;
        for (int i = 0; i < picker->count(); ++i) list << picker->itemText(i);
        return list;
    };
    EXPECT_EQ(texts(), (QStringList{Strings::settingsMainScreen(), QStringLiteral("Écran intégré"), QStringLiteral("DELL U2720Q")}));
    EXPECT_EQ(picker->currentIndex(), 0);

    choose(picker, 2);
    EXPECT_EQ(note().screenID, QStringLiteral("ecran-b"));
    // The screen is stored apart from the placement, so picking one must leave the other alone.
    EXPECT_EQ(note().placement, NotePlacement::belowNotch());  // only the screen changes

    // Copied before the list is replaced, so the same screen can be plugged back in later.
    const ScreenInfo unplugged = screens.list[1];
    screens.setScreens({screens.list[0]});
    loop.runUntilIdle();
    EXPECT_EQ(texts(), (QStringList{Strings::settingsMainScreen(), QStringLiteral("Écran intégré"), Strings::settingsDisconnectedScreen()}));
    EXPECT_EQ(picker->currentText(), Strings::settingsDisconnectedScreen());

    screens.setScreens({screens.list[0], unplugged});
    loop.runUntilIdle();
    // The name returns without a new choice, which shows that the stored id survived the
    // unplugging.
    EXPECT_EQ(picker->currentText(), QStringLiteral("DELL U2720Q"));

    choose(picker, 0);
    // The main screen is stored as no id at all, so the note is not tied to a particular display.
    EXPECT_EQ(note().screenID, std::nullopt);
}

TEST_F(NoteSettingsFormTest, TheEditButtonShowsTheNoteAndOpensItsEditor) {
    // Hidden first, so the button has a note to bring back.
    store->hide(noteID);
    loop.runUntilIdle();
    controls().edit->click();
    EXPECT_FALSE(note().isHidden);
    // The order counts: refresh comes before the request to edit. Both happen within the click,
    // without running the loop.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("refresh"), QStringLiteral("edit")}));
}

TEST_F(NoteSettingsFormTest, AGoneNoteShowsThePlaceholderAndNothingIsWritten) {
    const auto& c = controls();
    store->deleteNote(noteID);
    loop.runUntilIdle();
    // Taken after the deletion, so the final comparison covers just the attempts below.
    const int before = localChanges;

    EXPECT_EQ(NotePreview::contentOf(c.preview->note()->content).text, Strings::noteEmptyPlaceholder());
    EXPECT_EQ(c.preview->note()->style, NoteStyle::defaultStyle());
    // Sliders fall to the low end of their ranges, 0.4, 10, 120 and 0, while the preview uses the
    // default style, so the two need not agree here.
    EXPECT_EQ(c.opacity->value(), 0.4);
    EXPECT_EQ(c.fontSize->value(), 10);
    EXPECT_EQ(c.width->value(), 120);
    EXPECT_EQ(c.cornerRadius->value(), 0);
    EXPECT_EQ(c.alignment->selectedIndex(), 1);
    EXPECT_EQ(c.kind->selectedIndex(), 0);
    EXPECT_EQ(c.placement->currentText(), Strings::placementBelowNotch());
    EXPECT_EQ(c.screen->currentIndex(), 0);
    EXPECT_EQ(c.background->color(), QColor(Qt::black));
    EXPECT_FALSE(c.hidden->isChecked());

    // These go through different kinds of control, and none may recreate the note or count as a
    // change.
    c.bold->click();
    c.width->setValueFromUser(300);
    c.swatches[2]->click();
    choose(c.placement, 3);
    c.edit->click();
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_EQ(localChanges, before);
}

TEST_F(NoteSettingsFormTest, ThePreviewAndTheFiveSectionsEnterInOrder) {
    const auto& c = controls();
    ASSERT_EQ(c.sections.size(), 5);
    const QStringList titles{Strings::settingsContent(), Strings::settingsColors(), Strings::settingsTextSection(),
                             Strings::settingsShape(), Strings::settingsPosition()};
    for (qsizetype i = 0; i < 5; ++i) EXPECT_EQ(c.sections[i]->header().accessibleName(), titles[i]);
    // One entrance for the preview and one for each of the five sections. The assertion also
    // guards the indexing below.
    ASSERT_EQ(form->entrances().size(), 6);
    EXPECT_EQ(&form->entrances()[0]->target(), c.preview);
    for (qsizetype i = 0; i < 6; ++i) {
        // The index must match the position in the list, from 0 for the preview to 5 for the last
        // section.
        EXPECT_EQ(form->entrances()[i]->index(), i);
        EXPECT_TRUE(form->entrances()[i]->isVisible());
    }
    // Two seconds let the last entrance finish as well, after which all must be fully opaque.
    loop.advance(2s);
    for (EntranceModifier* entering : form->entrances()) EXPECT_EQ(entering->opacity(), 1);
    // Screen readers hear each slider's badge.
    EXPECT_EQ(c.fontSize->accessibleName(), Strings::settingsFontSize());
    EXPECT_EQ(c.fontSize->accessibleValueText(), QStringLiteral("13\u00A0pt"));
}

TEST(ScreenName, TheModelElseTheRankNeverTheConnector) {
    const struct {
        QStringList models;
        qsizetype index;
        const char* name;
    } cases[] = {
        {{QStringLiteral("DELL U2720Q")}, 0, "DELL U2720Q"},
        {{QString()}, 0, "Écran 1"},
        {{QStringLiteral("LG HDR 4K"), QString()}, 1, "Écran 2"},
        {{QStringLiteral("DELL U2720Q"), QStringLiteral("DELL U2720Q")}, 0, "DELL U2720Q (1)"},
        {{QStringLiteral("DELL U2720Q"), QStringLiteral("DELL U2720Q")}, 1, "DELL U2720Q (2)"},
        {{QString(), QString(), QStringLiteral("BenQ")}, 2, "BenQ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.models.join(u'|').toStdString());
        EXPECT_EQ(NoteSettingsForm::screenName(c.models, c.index), QString::fromUtf8(c.name));
    }
}

TEST_F(NoteSettingsFormTest, AScreenWithoutAModelIsListedByItsRank) {
    screens.list[1].name.clear();
    // Passing the list back to itself announces the edited name, and the loop then lets the picker
    // rebuild.
    screens.setScreens(screens.list);
    loop.runUntilIdle();
    // Entry 0 is the main screen choice, so the second screen sits at index 2.
    EXPECT_EQ(controls().screen->itemText(2), QStringLiteral("Écran 2"));
}

TEST(PercentText, FollowsTheLocale) {
    // The locale is passed in, so the result does not depend on the machine. French and German put
    // a no-break space before the sign and English does not.
    EXPECT_EQ(percentText(0.93, "fr_FR"), QStringLiteral("93\u00A0%"));
    EXPECT_EQ(percentText(0.93, "en_US"), QStringLiteral("93%"));
    EXPECT_EQ(percentText(1.0, "de_DE"), QStringLiteral("100\u00A0%"));
}
