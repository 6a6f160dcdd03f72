/*
 * Loads the preferences from the user defaults into observables and writes later assignments back.
 * The constructor fills the switches directly and sends the shortcuts through their setters while
 * isLoaded_ is still false, which makes assign() skip the store. From then on each setter goes
 * through assign(), which writes the key and then updates the observable.
 */
#include "model/general_settings.h"

#include <QCoreApplication>
#include <QThread>

namespace brim {

namespace {
// Before an application object exists there is no thread to compare with, so the check passes.
bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}
}  // namespace

GeneralSettings::GeneralSettings(UserDefaults& defaults) : defaults_(defaults) {
    hideInFullScreen_.set(defaults_.boolean(hideInFullScreenKey));
    excludeFromCapture_.set(defaults_.boolean(excludeFromCaptureKey));
    hasLaunchedBefore_.set(defaults_.boolean(hasLaunchedBeforeKey));
    showInDock_.set(defaults_.boolean(showInDockKey));
    iCloudSyncEnabled_.set(defaults_.boolean(iCloudSyncEnabledKey));
    // Through the setters: nothing is written back while loading.
    setToggleAllHotKey(loadHotKey(toggleAllHotKeyKey, HotKeyCombo::defaultToggleAll()));
    setNewNoteHotKey(loadHotKey(newNoteHotKeyKey, HotKeyCombo::defaultNewNote()));
    // Has to come after the shortcuts: set earlier, it would make their setters store the default
    // under an absent key and overwrite data that could not be decoded.
    isLoaded_ = true;
}

std::optional<HotKeyCombo> GeneralSettings::loadHotKey(const QString& key, const HotKeyCombo& fallback) const {
    const std::optional<QByteArray> data = defaults_.data(key);
    if (!data) return fallback;
    if (data->isEmpty()) return std::nullopt;  // turned off by the user
    auto combo = HotKeyCombo::fromJsonData(*data);
    if (!combo) return fallback;
    return combo.value();
}

void GeneralSettings::storeHotKey(const std::optional<HotKeyCombo>& combo, const QString& key) {
    Q_ASSERT(onMainThread());
    // An absent key means the default, so a shortcut that is off needs a stored value of its own.
    defaults_.setData(key, combo ? combo->toJsonData() : QByteArray());
}

// The stored key is written before the observers hear of the change, so that they find it there.
void GeneralSettings::assign(Observable<bool>& property, const QString& key, bool value) {
    if (isLoaded_) defaults_.setBool(key, value);
    property.set(value);
}

void GeneralSettings::assign(Observable<std::optional<HotKeyCombo>>& property, const QString& key,
                             const std::optional<HotKeyCombo>& value) {
    const std::optional<HotKeyCombo> copy = value;  // `value` may be a reference to the property itself
    if (isLoaded_) storeHotKey(copy, key);
    property.set(copy);
}

void GeneralSettings::setHideInFullScreen(bool value) { assign(hideInFullScreen_, hideInFullScreenKey, value); }
void GeneralSettings::setExcludeFromCapture(bool value) { assign(excludeFromCapture_, excludeFromCaptureKey, value); }
void GeneralSettings::setToggleAllHotKey(const std::optional<HotKeyCombo>& value) {
    assign(toggleAllHotKey_, toggleAllHotKeyKey, value);
}
// Passing none once loaded stores empty data, so the next start finds no shortcut instead of
// falling back to defaultNewNote().
void GeneralSettings::setNewNoteHotKey(const std::optional<HotKeyCombo>& value) {
    assign(newNoteHotKey_, newNoteHotKeyKey, value);
}
void GeneralSettings::setShowInDock(bool value) { assign(showInDock_, showInDockKey, value); }
void GeneralSettings::setICloudSyncEnabled(bool value) { assign(iCloudSyncEnabled_, iCloudSyncEnabledKey, value); }
void GeneralSettings::setHasLaunchedBefore(bool value) { assign(hasLaunchedBefore_, hasLaunchedBeforeKey, value); }

}  // namespace brim
