#pragma once
// The desktop entry that lets the user start Brimoleta from the application menu, with the
// actions of its launcher menu (new note, show or hide all, about, settings) that reach the
// running instance, and the application icon drawn from the status glyph.

#include <QIcon>
#include <QImage>
#include <QString>

#include "platform/result.h"

namespace brim {

struct DesktopEntryError {
    QString description;
};

// The text of the entry for the executable at `executablePath` (absolute).
QString desktopEntryText(const QString& executablePath);

// The application icon at `side` pixels.
QImage applicationIcon(int side);
// The same at the sizes window managers and taskbars show, for the application's windows: drawn
// when first needed, and not for windows made inside a WithoutApplicationIcon scope.
QIcon applicationWindowIcon();

// Writes the entry to $XDG_DATA_HOME/applications/com.ovandel.brimoleta.desktop and the icon to
// $XDG_DATA_HOME/icons/hicolor/256x256/apps/com.ovandel.brimoleta.png.
Result<Ok, DesktopEntryError> installDesktopEntry(const QString& executablePath);

}  // namespace brim
