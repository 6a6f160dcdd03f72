// Renders the settings window (both tabs) and the About window as they show on a desktop in the
// light and the dark scheme, into PNG files: <folder>/window-<general|notes|about>-<scheme>.png.
// The application controller runs on fakes, with four notes, one hidden and one a checklist.
//
//     windows_gallery build/gallery

#include <QApplication>
#include <QDir>

#include <cstdio>

#include "settings/controller_rig.h"
#include "settings/settings_view.h"
#include "settings/settings_window_controller.h"
#include "support/fake_desktop_appearance.h"
#include "support/gallery.h"

using namespace brim;
using namespace std::chrono_literals;

namespace {

// The palette overrides only the background and the text colour of the default style, and both
// come from the same palette so that they fit together. The checklist is made by converting
// finished text content.
Note galleryNote(const QString& words, NotePalette palette, bool hidden = false, bool checklist = false) {
    Note note(QUuid::createUuid(), NoteContent::text(words), NoteStyle::defaultStyle(), NotePlacement::topLeft(), std::nullopt,
              hidden, false, QDateTime::currentDateTimeUtc());
    note.style.background = background(palette);
    note.style.text = text(palette);
    if (checklist) note.content = note.content.converted(true);
    return note;
}

// Advances the fake clock by five seconds. Qt's events are handled after each second because a
// timer may post events and an event may arm another timer, which the next pass then reaches.
void settle(test::ControllerRig& rig) {
    for (int i = 0; i < 5; ++i) {
        rig.loop.advance(1s);
        QApplication::processEvents();
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return test::shootBothSchemes(argc, argv, [](const QDir& folder, ColorScheme scheme, const QString& name) {
        // Combined with &=, which does not short-circuit: after one failed image the later ones
        // are still rendered, and the result is false.
        bool ok = true;
        test::ControllerRig rig;
        test::FakeDesktopAppearance desktop;
        desktop.scheme = scheme;
        // The order matters: notes[1], the checklist, is the one opened below. The third text has
        // 52 characters, past the 32 it speaks of.
        const QList<Note> notes{galleryNote(QStringLiteral("Appeler le plombier\navant jeudi"), NotePalette::yellow),
                                galleryNote(QStringLiteral("Pain\nLait\nŒufs"), NotePalette::green, false, true),
                                galleryNote(QStringLiteral("Une idée bien plus longue que trente-deux caractères"), NotePalette::blue),
                                galleryNote(QStringLiteral("Anniversaire de Léa"), NotePalette::pink, true)};
        rig.writeNotes(notes);
        // Both factories pass the rig's loop, which settle() drives, and the fake desktop, so the
        // scheme is the requested one and not the machine's.
        AppController& controller = rig.start(
            [&](AppController& c) -> std::unique_ptr<OwnWindow> {
                return std::make_unique<SettingsWindowController>(c, rig.loop, &desktop,
                                                                  GeneralSettingsView::Services{rig.updates, {}, {}});
            },
            [&](AppController& c) -> std::unique_ptr<OwnWindow> {
                return std::make_unique<AboutWindowController>(c, rig.loop, &desktop);
            });
        controller.showSettings();
        settle(rig);
        ok &= test::saveRendering(*controller.settingsWindow(), 2, folder.filePath(QStringLiteral("window-general-%1.png").arg(name)));
        // The window is already open here; the id moves it to the checklist note for the second
        // image.
        controller.showSettings(notes[1].id);
        settle(rig);
        ok &= test::saveRendering(*controller.settingsWindow(), 2, folder.filePath(QStringLiteral("window-notes-%1.png").arg(name)));
        controller.showAbout();
        settle(rig);
        ok &= test::saveRendering(*controller.aboutWindow(), 2, folder.filePath(QStringLiteral("window-about-%1.png").arg(name)));
        return ok;
    });
}
