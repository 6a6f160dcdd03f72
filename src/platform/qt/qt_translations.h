#pragma once
// Qt's own words in French: the standard buttons of dialogs, the context menu of text fields
// (Annuler, Couper, Coller…), key names in shortcuts and the command-line help. They come from
// the translations that Debian's Qt 6 packages install (qt6-translations-l10n).

#include "platform/log.h"

class QCoreApplication;

namespace brim {

// Loads Qt's French catalogue and installs it on `app` for the rest of its life. When the
// catalogue cannot be found or read, Qt keeps its English words and the failure is logged under
// "app"; nothing else depends on it. Returns whether the catalogue was installed.
bool installQtFrenchTranslations(QCoreApplication& app, LogSink* log = nullptr);

}  // namespace brim
