// Renders the note settings form and the shortcut recorders, in the light and the dark scheme, at
// scale 1 and 2, into PNG files: <folder>/form-<scheme>@<scale>x.png. The recorders show a
// shortcut, no shortcut, and recording; the form a checklist note at the bottom right.
//
//     settings_gallery build/gallery

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

#include "model/notes_store.h"
#include "platform/observation.h"
#include "settings/hot_key_recorder.h"
#include "settings/kit/aurora_background.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/settings_rows.h"
#include "settings/note_settings_form.h"
#include "support/fake_file_system.h"
#include "support/fake_screens.h"
#include "support/gallery.h"
#include "support/manual_main_loop.h"
#include "support/recording_log.h"

using namespace brim;
using namespace std::chrono_literals;

namespace {

// Each call makes a new random id, so whoever needs the same note twice must keep the result and
// not call again.
Note galleryNote() {
    QList<ChecklistItem> items;
    for (const auto& [text, done] : {std::pair{"Pain", true}, std::pair{"Lait", false}, std::pair{"Œufs frais du marché", false},
                                     std::pair{"Café", false}}) {
        // The texts hold accents and a ligature as UTF-8 bytes, hence the explicit conversion.
        ChecklistItem item = ChecklistItem::make(QString::fromUtf8(text));
        item.isDone = done;
        items.append(item);
    }
    NoteStyle style = NoteStyle::defaultStyle();
    style.background = background(NotePalette::green);
    style.alignment = NoteTextAlignment::leading;
    style.width = 260;
    return Note(QUuid::createUuid(), NoteContent::checklist(items), style, NotePlacement::bottomRight(), std::nullopt, false,
                false, QDateTime::currentDateTimeUtc());
}

// Everything one picture needs, built in the constructor. The order of the members matters: the
// widgets under root refer to the store, the screens and the observables, so root is declared
// after them and destroyed before them.
struct Sheet {
    test::FakeFileSystem files;
    test::FakeScreens screens;
    test::RecordingLogSink log;
    std::unique_ptr<NotesStore> store;
    // One value for each recorder state to be shown: a shortcut set, none set, and the one that
    // main() puts into recording.
    Observable<std::optional<HotKeyCombo>> toggleAll{HotKeyCombo::defaultToggleAll()};
    Observable<std::optional<HotKeyCombo>> newNote{std::nullopt};
    Observable<std::optional<HotKeyCombo>> recording{std::nullopt};
    std::unique_ptr<AuroraBackground> root;
    // Not owned here; the widget belongs to the tree under root and goes with it.
    HotKeyRecorder* recordingOne = nullptr;

    Sheet(KitEnvironment& env, test::ManualMainLoop& loop) {
        ScreenInfo main;
        main.id = QStringLiteral("display-eDP-1");
        main.name = QStringLiteral("Écran intégré");
        main.isMain = true;
        screens.list = {main};
        // Made once and copied into the store's callback, so that the note the store gets has the
        // id under which the form looks it up below.
        const Note note = galleryNote();
        store = std::make_unique<NotesStore>(
            NotesStore::Config{QStringLiteral("/data/notes.json"), files, loop, 500ms, [note] { return note; }, {}, &log});

        root = std::make_unique<AuroraBackground>(env);
        auto* layout = new QHBoxLayout(root.get());
        layout->setContentsMargins(26, 26, 26, 26);
        layout->setSpacing(16);

        auto* shortcuts = new SettingsSection(env, QStringLiteral("Raccourcis clavier"), QStringLiteral("keyboard.fill"),
                                              GlossTint::purple());
        // Adds one row with a recorder bound to the given value. The callbacks stored in the
        // control refer to the observable itself, not to this call's parameter, so they stay valid
        // after the call as long as the Sheet lives.
        const auto recorder = [&](Observable<std::optional<HotKeyCombo>>& value, const char* symbol, const GlossTint& tint,
                                  const char* title) {
            auto* control = new HotKeyRecorder(
                env, [&value] { return value.get(); },
                [&value](const std::optional<HotKeyCombo>& combo) {
                    // Every combination is stored and accepted; nothing is registered with the
                    // system.
                    value.set(combo);
                    return true;
                },
                [](bool) {}, QString::fromUtf8(title));
            shortcuts->addWidget(new SettingsRow(env, QLatin1String(symbol), tint, QString::fromUtf8(title), std::nullopt, control));
            return control;
        };
        recorder(toggleAll, "eye.fill", GlossTint::purple(), "Afficher ou masquer toutes les notes");
        shortcuts->addWidget(new RowDivider(env));
        recorder(newNote, "plus", GlossTint::indigo(), "Créer une note");
        shortcuts->addWidget(new RowDivider(env));
        // Kept so that recording can start later, once the window is shown.
        recordingOne = recorder(recording, "keyboard.fill", GlossTint::teal(), "En cours d'enregistrement");
        shortcuts->addWidget(new RowFootnote(env,
                                             QStringLiteral("Avec Ctrl, ou Super et Alt ensemble (Maj en plus si besoin). "
                                                            "Échap annule, Retour arrière efface."),
                                             KitColor::secondary(), QStringLiteral("info.circle.fill")));
        auto* left = new QVBoxLayout;
        left->addWidget(shortcuts);
        // Takes up the spare height, so the section keeps its size at the top beside the taller
        // form.
        left->addStretch(1);
        // The stretch gives this column the width that the fixed-width form leaves over.
        layout->addLayout(left, 1);

        auto* form = new NoteSettingsForm(env, {*store, screens, {}, {}}, note.id);
        const QMargins room = kitOutsets(*form);
        // 478 is the width of the form proper; the outsets are added so that they do not eat into
        // it. With 10 on each side the widget would be 498 wide.
        form->setFixedWidth(478 + room.left() + room.right());
        addKitWidget(*layout, form);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return test::shootBothSchemes(argc, argv, [](const QDir& folder, ColorScheme scheme, const QString& name) {
        bool ok = true;
        // Loop, environment and sheet are made anew for each scheme, so no state carries over from
        // one picture to the next. They are declared in the order of their dependence and
        // destroyed in reverse.
        test::ManualMainLoop loop;
        KitEnvironment env(loop);
        // Set before the sheet is built, so the widgets are created in the right scheme.
        env.setColorScheme(scheme);
        Sheet sheet(env, loop);
        sheet.root->resize(1280, 1320);
        sheet.root->show();
        // Lets the window be shown and laid out before recording starts.
        QApplication::processEvents();
        sheet.recordingOne->startRecording();
        // The layouts grow to the capsule, level by level.
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        // Moves the virtual clock on by three seconds without waiting, so that what is timed by
        // this loop has moved on before the picture is taken.
        loop.advance(3s);
        // The same sheet is drawn at both scales, giving names that end in @1x.png and @2x.png.
        // The &= does not short-circuit: a failure at scale 1 is remembered, but scale 2 is still
        // saved.
        for (qreal scale : {1.0, 2.0})
            ok &= test::saveRendering(*sheet.root, scale, folder.filePath(QStringLiteral("form-%1@%2x.png").arg(name).arg(scale)));
        // Recording is ended while the sheet, its observables and the environment still exist.
        sheet.recordingOne->stopRecording();
        return ok;
    });
}
