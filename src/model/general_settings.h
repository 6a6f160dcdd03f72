#pragma once
// The application's preferences: five switches and the two global shortcuts, kept in the user
// defaults.
//
// Every read is tracked by observation. Once loaded, every assignment writes its key at once, even
// one that does not change the value; only a real change notifies the observers.
//
// A shortcut is stored as data: the compact JSON of the combination, empty data when the user
// turned the shortcut off, and no value at all while the user never changed it (the default
// applies). Data that cannot be decoded counts as the default and stays as it is in the store until
// the shortcut is next set.
//
// Main thread only.

#include <QString>

#include <optional>

#include "model/hot_key_combo.h"
#include "platform/observation.h"
#include "platform/user_defaults.h"

namespace brim {

class GeneralSettings {
public:
    static inline const QString hideInFullScreenKey = QStringLiteral("settings.hideInFullScreen");
    static inline const QString excludeFromCaptureKey = QStringLiteral("settings.excludeFromCapture");
    static inline const QString toggleAllHotKeyKey = QStringLiteral("settings.hotKey.toggleAll");
    static inline const QString newNoteHotKeyKey = QStringLiteral("settings.hotKey.newNote");
    static inline const QString showInDockKey = QStringLiteral("settings.showInDock");
    static inline const QString iCloudSyncEnabledKey = QStringLiteral("settings.iCloudSync");
    static inline const QString hasLaunchedBeforeKey = QStringLiteral("settings.hasLaunchedBefore");

    // Reads every preference from `defaults`, which must outlive this object. Loading writes nothing.
    explicit GeneralSettings(UserDefaults& defaults);
    GeneralSettings(const GeneralSettings&) = delete;
    GeneralSettings& operator=(const GeneralSettings&) = delete;

    // Hide the notes over another application's full-screen window.
    bool hideInFullScreen() const { return hideInFullScreen_.get(); }
    void setHideInFullScreen(bool value);
    // Keep the notes out of screen captures.
    bool excludeFromCapture() const { return excludeFromCapture_.get(); }
    void setExcludeFromCapture(bool value);
    // Shows or hides all notes; none: no shortcut.
    std::optional<HotKeyCombo> toggleAllHotKey() const { return toggleAllHotKey_.get(); }
    void setToggleAllHotKey(const std::optional<HotKeyCombo>& value);
    // Creates a note; none: no shortcut.
    std::optional<HotKeyCombo> newNoteHotKey() const { return newNoteHotKey_.get(); }
    void setNewNoteHotKey(const std::optional<HotKeyCombo>& value);
    bool showInDock() const { return showInDock_.get(); }
    void setShowInDock(bool value);
    bool iCloudSyncEnabled() const { return iCloudSyncEnabled_.get(); }
    void setICloudSyncEnabled(bool value);
    bool hasLaunchedBefore() const { return hasLaunchedBefore_.get(); }
    void setHasLaunchedBefore(bool value);

    bool isLoaded() const { return isLoaded_; }

private:
    // The stored shortcut: `fallback` when the key holds no data or undecodable data, none for
    // empty data.
    std::optional<HotKeyCombo> loadHotKey(const QString& key, const HotKeyCombo& fallback) const;
    void storeHotKey(const std::optional<HotKeyCombo>& combo, const QString& key);

    void assign(Observable<bool>& property, const QString& key, bool value);
    void assign(Observable<std::optional<HotKeyCombo>>& property, const QString& key, const std::optional<HotKeyCombo>& value);

    bool isLoaded_ = false;
    UserDefaults& defaults_;
    Observable<bool> hideInFullScreen_{false};
    Observable<bool> excludeFromCapture_{false};
    Observable<std::optional<HotKeyCombo>> toggleAllHotKey_;
    Observable<std::optional<HotKeyCombo>> newNoteHotKey_;
    Observable<bool> showInDock_{false};
    Observable<bool> iCloudSyncEnabled_{false};
    Observable<bool> hasLaunchedBefore_{false};
};

}  // namespace brim
