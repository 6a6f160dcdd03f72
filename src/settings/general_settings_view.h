#pragma once
// The General tab of the settings window: six sections (start-up, display, synchronisation,
// updates, keyboard shortcuts, discretion). The tab keeps no state of its own: every control
// reads and writes the preferences, the login item, the synchronisation, the updates or the
// application controller, and redraws when what it read changes.
//
// The settings window builds the tab afresh each time it is selected; the sections come in one
// after another when it is first shown.

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/hot_key_service.h"
#include "model/hot_key_combo.h"
#include "platform/main_loop.h"
#include "platform/tracked_render.h"
#include "settings/kit/animation.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_environment.h"
#include "sync/cloud_sync.h"

class QAbstractButton;
class QBoxLayout;

namespace brim {

class AppController;
class DovuzodoUpdates;
class EntranceModifier;
class GlossButton;
class GlossSwitch;
class HotKeyRecorder;
class IconChip;
class KitLabel;
class RowFootnote;
class SettingsSection;

// The synchronisation's status as the tab shows it: text, icon, colours and button.
struct CloudStatusLook {
    enum class Button { none, syncNow, syncNowDisabled, accountSettings };

    QString text;
    QString symbol;
    const GlossTint* tint;
    bool turning = false;
    // The text's colour: the tint's deep colour, or the secondary colour when none.
    const GlossTint* textTint = nullptr;
    Button button = Button::none;
};

class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    // How often the status row reads the time again, so that "il y a 5 minutes" stays true.
    static constexpr std::chrono::seconds statusRefreshInterval{30};
    // One turn of the busy icon.
    static constexpr double turnPeriod = 1.2;

    struct Services {
        DovuzodoUpdates& updates;
        // Opens the desktop's online-accounts settings; the status row's button runs it when no
        // account is set up. False when none could be opened: a line under the row says so.
        // Empty: the button does nothing.
        std::function<bool()> openAccountSettings;
        // The current time, for relative times; empty: the system clock.
        std::function<QDateTime()> now;
    };

    GeneralSettingsView(KitEnvironment& environment, AppController& controller, Services services,
                        QWidget* parent = nullptr);
    ~GeneralSettingsView() override;

    // The Dock switch: stores a new value and applies the taskbar policy; the stored value again
    // does nothing.
    void setShowInDock(bool show);
    // The synchronisation switch: starts turning synchronisation on or off.
    void setSyncEnabled(bool enabled);
    // A shortcut recorder's new combination (none: no shortcut) for an action; false when refused.
    bool hotKeyChanged(const std::optional<HotKeyCombo>& combo, HotKeyService::Action action);
    // A recorder started or stopped recording. While any records, both shortcuts stay unregistered.
    void recordingChanged(bool recording);
    // The status row's buttons.
    void syncNow();
    void openAccountSettings();
    // The updates section's button: asks the checker to look now; nothing before it has started.
    void checkNow();

    // What the status row shows for a status; `available` false shows the status `unavailable`.
    static CloudStatusLook statusLook(const CloudSync::Status& status, bool available,
                                      const std::optional<QDateTime>& lastSync, const QDateTime& now);
    // "il y a 5 minutes", "hier", "maintenant": `date` relative to `now`, in French.
    static QString relativeTime(const QDateTime& date, const QDateTime& now);
    // The last-check line: "Jamais vérifié", or the date and time of the last check.
    static QString lastCheckText(const std::optional<QDateTime>& lastCheck);

    // The parts, for tests and for the keyboard.
    struct Controls {
        QList<SettingsSection*> sections;
        GlossSwitch* openAtLogin = nullptr;
        RowFootnote* loginError = nullptr;
        GlossSwitch* showInDock = nullptr;
        GlossSwitch* sync = nullptr;
        IconChip* statusIcon = nullptr;
        KitLabel* statusText = nullptr;
        GlossButton* syncNow = nullptr;          // only while the status offers it
        GlossButton* accountSettings = nullptr;  // only while no account is set up
        RowFootnote* accountSettingsMissing = nullptr;  // shown once the button found nothing to open
        GlossSwitch* automaticChecks = nullptr;
        KitLabel* lastCheck = nullptr;
        GlossButton* checkNow = nullptr;
        HotKeyRecorder* toggleAllRecorder = nullptr;
        HotKeyRecorder* newNoteRecorder = nullptr;
        RowFootnote* toggleAllProblem = nullptr;
        RowFootnote* newNoteProblem = nullptr;
        GlossSwitch* hideInFullScreen = nullptr;
        GlossSwitch* excludeFromCapture = nullptr;
    };
    const Controls& controls() const { return controls_; }
    bool hasAppeared() const { return appeared_; }
    // The busy icon's turn now, in degrees; the status text's opacity (a new text fades in).
    qreal statusIconAngle() const;
    qreal statusTextOpacity() const { return statusFade_.value(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build(QWidget* content);
    QWidget* statusRow();
    QWidget* lastCheckRow();
    void renderStatus();
    void showStatusButton(CloudStatusLook::Button button);
    void updateTurning();
    void fadeStatusText();
    QDateTime now() const;
    void track(std::function<void()> render);

    KitEnvironment& environment_;
    AppController& controller_;
    Services services_;
    Controls controls_;
    QBoxLayout* statusLine_ = nullptr;
    AnimatedValue statusFade_;  // the status text's opacity after a change
    bool appeared_ = false;
    QList<EntranceModifier*> entrances_;
    Observable<int> clockTick_{0};
    TimerHandle statusTimer_;
    bool turning_ = false;
    MainLoop::TimePoint turnStart_{};
    FrameClock::Subscription turnFrames_;
    std::vector<std::unique_ptr<TrackedRender>> renders_;
};

}  // namespace brim
