/*
 * Builds the General tab as six sections and keeps them in step with the application. Values are
 * read in closures given to track(), which run at once and again when something they read has
 * changed; what the user does goes the other way, through switches, buttons and small action
 * methods, to the controller, the settings or the updater. The status line is the liveliest part:
 * renderStatus() asks statusLook() for its look, then drives the fade, the turning icon and the
 * button. A clock tick, advanced by a timer while the tab is shown, makes it read relative times
 * again.
 */
#include "settings/general_settings_view.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <cmath>

#include "app/app_controller.h"
#include "app/dovuzodo_updates.h"
#include "model/strings.h"
#include "settings/hot_key_recorder.h"
#include "settings/settings_controls.h"
#include "settings/kit/entrance.h"
#include "settings/kit/gloss_buttons.h"
#include "settings/kit/gloss_switch.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/icon_chip.h"
#include "settings/kit/kit_keyboard.h"
#include "settings/kit/kit_label.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/settings_rows.h"
#include "sync/cloudkit_note_transport.h"

namespace brim {

namespace {

// The texts of the tab are French, and so are the dates inside them.
const icu::Locale& textLocale() {
    static const icu::Locale locale("fr");
    return locale;
}

QString fromIcu(const icu::UnicodeString& text) {
    // Both strings hold UTF-16, so the units are copied as they are. The length is passed because
    // getBuffer() does not promise a closing zero.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}


// A line of the kind the status row and the last-check line are: a chip, a text, a button.
QWidget* chipLine(QWidget* chip, QWidget* text, const QList<QWidget*>& buttons) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(12, 9, 12, 9);
    layout->setSpacing(12);
    layout->addWidget(chip, 0, Qt::AlignVCenter);
    // The stretch of 1 gives the text the spare width and pushes the buttons to the right edge,
    // also those that showStatusButton() appends later.
    layout->addWidget(text, 1, Qt::AlignVCenter);
    for (QWidget* button : buttons) addKitWidget(*layout, button, 0, Qt::AlignVCenter);
    return line;
}

// The status icon, which turns while synchronisation is under way.
class TurningChip : public IconChip {
public:
    TurningChip(QString symbol, GlossTint tint, qreal size, std::function<qreal()> angle)
        : IconChip(std::move(symbol), std::move(tint), size), angle_(std::move(angle)) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        // Asked for at each paint instead of being stored: the owner only has to call update() for
        // the icon to move on.
        const qreal angle = angle_();
        if (angle == 0) {
            IconChip::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        // With the origin in the middle the rotation turns the chip on the spot; a chip of 26 is
        // then drawn from -13 to 13 both ways.
        painter.translate(centre);
        painter.rotate(angle);
        const qreal side = chipSize();
        IconChip::paint(painter, QRectF(-side / 2, -side / 2, side, side), symbol(), tint());
    }

private:
    std::function<qreal()> angle_;
};

}  // namespace

// The fade starts at 1, a fully opaque text, and calls fadeStatusText() as its value moves.
GeneralSettingsView::GeneralSettingsView(KitEnvironment& environment, AppController& controller, Services services,
                                         QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      controller_(controller),
      services_(std::move(services)),
      statusFade_(environment.frames(), 1, [this] { fadeStatusText(); }) {
    auto* content = new QWidget;
    build(content);
    fillWithScrollArea(*this, content);

    // The login item may have changed while the application was in the background.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) controller_.loginItem().refresh();
    });
}

GeneralSettingsView::~GeneralSettingsView() = default;

void GeneralSettingsView::track(std::function<void()> render) {
    // Kept in the view, so the closure may hold `this` and child widgets. renderNow() runs it
    // before track() returns: whatever it uses has to be assigned by then.
    renders_.push_back(std::make_unique<TrackedRender>(environment_.loop(), std::move(render)));
    renders_.back()->renderNow();
}

QDateTime GeneralSettingsView::now() const {
    // A clock handed in through the services replaces the real one, so the relative times can be
    // worked out for a chosen moment.
    return services_.now ? services_.now() : QDateTime::currentDateTimeUtc();
}

void GeneralSettingsView::build(QWidget* content) {
    KitEnvironment& env = environment_;
    AppController& app = controller_;
    GeneralSettings& settings = app.settings();
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(26, 6, 26, 24);
    stack->setSpacing(16);
    stack->setAlignment(Qt::AlignTop);

    // 1: start-up. The login item of this desktop never waits for an approval, so only a failed
    // change adds a line.
    auto* startup = new SettingsSection(env, Strings::settingsStartup(), QStringLiteral("sunrise.fill"), GlossTint::green());
    controls_.openAtLogin = boundSwitch(env, GlossTint::green(), Strings::settingsOpenAtLogin(),
                                   {[&app] { return app.loginItem().isEnabled(); },
                                    [&app](const bool& on) { app.loginItem().setEnabled(on); }});
    startup->addWidget(settingsRow(env, "power", GlossTint::green(), Strings::settingsOpenAtLogin(), controls_.openAtLogin));
    controls_.loginError = new RowFootnote(env, Strings::settingsLoginError(), KitColor::red(),
                                           QStringLiteral("exclamationmark.triangle.fill"));
    startup->addWidget(controls_.loginError);
    track([this, &app] { controls_.loginError->setVisible(app.loginItem().lastChangeFailed()); });

    // 2: display.
    auto* display = new SettingsSection(env, Strings::settingsDisplay(), QStringLiteral("macwindow"), GlossTint::blue());
    // Goes through the view's own method, because storing the setting is only half of the change:
    // the dock has to be brought in line too.
    controls_.showInDock = boundSwitch(env, GlossTint::blue(), Strings::settingsShowInDock(),
                                  {[&settings] { return settings.showInDock(); }, [this](const bool& on) { setShowInDock(on); }});
    display->addWidget(settingsRow(env, "dock.rectangle", GlossTint::blue(), Strings::settingsShowInDock(), controls_.showInDock,
                           Strings::settingsShowInDockFootnote()));

    // 3: synchronisation.
    auto* cloud = new SettingsSection(env, Strings::settingsIcloud(), QStringLiteral("icloud.fill"), GlossTint::sky());
    CloudSync& sync = app.cloudSync();
    controls_.sync = boundSwitch(env, GlossTint::sky(), Strings::settingsIcloudSync(),
                            {[&sync] { return sync.isEnabled(); }, [this](const bool& on) { setSyncEnabled(on); }});
    // Where synchronisation is unavailable but still on, the switch stays usable so that it can be
    // turned off. Once off it is disabled, as there is nothing to turn on.
    track([this, &sync] { controls_.sync->setEnabled(CloudKitNoteTransport::isAvailable() || sync.isEnabled()); });
    cloud->addWidget(settingsRow(env, "arrow.clockwise.icloud.fill", GlossTint::sky(), Strings::settingsIcloudSync(), controls_.sync,
                         Strings::settingsIcloudFootnote()));
    cloud->addWidget(new RowDivider(env));
    // The first renderStatus() runs inside this call, before the line about the missing accounts
    // panel is made; that is why showStatusButton() checks that pointer for null.
    cloud->addWidget(statusRow());
    controls_.accountSettingsMissing = new RowFootnote(env, Strings::settingsAccountSettingsMissing(), KitColor::red(),
                                                       QStringLiteral("exclamationmark.triangle.fill"));
    controls_.accountSettingsMissing->hide();
    cloud->addWidget(controls_.accountSettingsMissing);

    // 4: updates.
    auto* updates = new SettingsSection(env, Strings::updatesSection(), QStringLiteral("arrow.down.app.fill"), GlossTint::teal());
    DovuzodoUpdates& updater = services_.updates;
    controls_.automaticChecks = boundSwitch(env, GlossTint::teal(), Strings::updatesAutomatic(),
                                       {[&updater] { return updater.automaticChecks(); },
                                        [&updater](const bool& on) { updater.setAutomaticChecks(on); }});
    updates->addWidget(settingsRow(env, "arrow.triangle.2.circlepath", GlossTint::teal(), Strings::updatesAutomatic(),
                           controls_.automaticChecks, Strings::updatesFootnote()));
    updates->addWidget(new RowDivider(env));
    updates->addWidget(lastCheckRow());

    // 5: shortcuts.
    auto* shortcuts = new SettingsSection(env, Strings::settingsShortcuts(), QStringLiteral("keyboard.fill"), GlossTint::purple());
    // Makes one shortcut's row with its problem line, and hands both back through the reference
    // parameters so that controls_ holds them.
    const auto shortcutRow = [&](HotKeyService::Action action, const char* symbol, const GlossTint& tint, const QString& title,
                                 HotKeyRecorder*& recorder, RowFootnote*& problem) {
        recorder = new HotKeyRecorder(
            env,
            [&settings, action] {
                // Anything but toggleAll is read as the new-note shortcut, so a third action would
                // need a branch of its own here.
                return action == HotKeyService::Action::toggleAll ? settings.toggleAllHotKey() : settings.newNoteHotKey();
            },
            [this, action](const std::optional<HotKeyCombo>& combo) { return hotKeyChanged(combo, action); },
            [this](bool recording) { recordingChanged(recording); }, title);
        shortcuts->addWidget(settingsRow(env, symbol, tint, title, recorder));
        problem = new RowFootnote(env, QString(), KitColor::red(), QStringLiteral("exclamationmark.triangle.fill"));
        shortcuts->addWidget(problem);
        // The tracked closure outlives this call, so it takes a copy of the pointer and nothing
        // that refers to the parameter.
        RowFootnote* line = problem;
        track([&app, action, line] {
            const auto& problems = app.hotKeyProblems();
            // An action without an entry leaves the text empty, and so does one whose entry says
            // registered or disabled; an empty text hides the line.
            const auto found = problems.find(action);
            QString text;
            if (found != problems.end()) {
                switch (found->second.kind()) {
                case HotKeyService::RegistrationResult::Kind::reservedBySystem:
                    text = Strings::settingsShortcutReservedBySystem();
                    break;
                case HotKeyService::RegistrationResult::Kind::unavailable:
                    text = Strings::settingsShortcutUnavailable();
                    break;
                case HotKeyService::RegistrationResult::Kind::registered:
                case HotKeyService::RegistrationResult::Kind::disabled: break;
                }
            }
            line->label().setText(text);
            line->setVisible(!text.isEmpty());
        });
    };
    shortcutRow(HotKeyService::Action::toggleAll, "eye.fill", GlossTint::purple(), Strings::settingsToggleAllShortcut(),
                controls_.toggleAllRecorder, controls_.toggleAllProblem);
    shortcuts->addWidget(new RowDivider(env));
    shortcutRow(HotKeyService::Action::newNote, "plus", GlossTint::indigo(), Strings::settingsNewNoteShortcut(),
                controls_.newNoteRecorder, controls_.newNoteProblem);
    auto* hint = new RowFootnote(env, Strings::hotKeyHint(), KitColor::secondary(), QStringLiteral("info.circle.fill"));
    hint->setContentsMargins(hint->contentsMargins() + QMargins(0, 2, 0, -2));
    shortcuts->addWidget(hint);

    // 6: discretion.
    auto* discretion = new SettingsSection(env, Strings::settingsDiscretion(), QStringLiteral("eye.slash.fill"), GlossTint::pink());
    controls_.hideInFullScreen = boundSwitch(env, GlossTint::pink(), Strings::settingsHideInFullScreen(),
                                        {[&settings] { return settings.hideInFullScreen(); },
                                         [&settings](const bool& on) { settings.setHideInFullScreen(on); }});
    discretion->addWidget(settingsRow(env, "arrow.up.left.and.arrow.down.right", GlossTint::pink(), Strings::settingsHideInFullScreen(),
                              controls_.hideInFullScreen));
    discretion->addWidget(new RowDivider(env));
    controls_.excludeFromCapture = boundSwitch(env, GlossTint::red(), Strings::settingsExcludeFromCapture(),
                                          {[&settings] { return settings.excludeFromCapture(); },
                                           [&settings](const bool& on) { settings.setExcludeFromCapture(on); }});
    discretion->addWidget(settingsRow(env, "rectangle.dashed.badge.record", GlossTint::red(), Strings::settingsExcludeFromCapture(),
                              controls_.excludeFromCapture, Strings::settingsExcludeFromCaptureFootnote()));

    // The synchronisation and the updates come in together.
    controls_.sections = {startup, display, cloud, updates, shortcuts, discretion};
    // One entry for each section, in the same order; equal numbers enter together. A section added
    // to the list above needs an entry here too, or the loop reads past the end of the array.
    const int entranceIndex[] = {0, 1, 2, 2, 3, 4};
    for (qsizetype index = 0; index < controls_.sections.size(); ++index) {
        stack->addWidget(controls_.sections[index]);
        // Made hidden, which is the false; the first showEvent sets them visible.
        entrances_.append(entrance(env, *controls_.sections[index], entranceIndex[index], false));
    }
}

QWidget* GeneralSettingsView::statusRow() {
    KitEnvironment& env = environment_;
    controls_.statusIcon = new TurningChip(QStringLiteral("checkmark"), GlossTint::green(), 26, [this] { return statusIconAngle(); });
    controls_.statusText = new KitLabel(env, QString(), kitFont(12, QFont::Medium), KitColor::secondary());
    controls_.statusText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QWidget* line = chipLine(controls_.statusIcon, controls_.statusText, {});
    // chipLine() gives the line a QHBoxLayout, so the cast holds. It has to be stored before
    // track() below, whose first run may already add a button to it.
    statusLine_ = static_cast<QBoxLayout*>(line->layout());
    track([this] { renderStatus(); });
    return line;
}

// Brings the buttons of the status line to the wanted state, whatever they were before: each one
// is made or deleted only when its presence has to change. Repeated calls with the same value, as
// the clock tick causes, keep the existing button and the keyboard focus on it.
void GeneralSettingsView::showStatusButton(CloudStatusLook::Button button) {
    using Button = CloudStatusLook::Button;
    const bool syncNowShown = button == Button::syncNow || button == Button::syncNowDisabled;
    // The button is made for the status that shows it and goes with it, so that the line's
    // layout never counts a button that is not there.
    if (syncNowShown != (controls_.syncNow != nullptr)) {
        // One branch serves both ways: when the button is about to be made the pointer is null,
        // and deleting null does nothing.
        delete controls_.syncNow;
        controls_.syncNow = nullptr;
        if (syncNowShown) {
            controls_.syncNow = new GlossButton(environment_, Strings::syncSyncNow(), GlossButtonStyle{GlossTint::sky()},
                                                QStringLiteral("arrow.triangle.2.circlepath"));
            connect(controls_.syncNow, &QAbstractButton::clicked, this, [this] { syncNow(); });
            addKitWidget(*statusLine_, controls_.syncNow, 0, Qt::AlignVCenter);
        }
    }
    // Going from syncing to up to date passes from syncNowDisabled to syncNow: the same button
    // stays and is only enabled again.
    if (controls_.syncNow) controls_.syncNow->setEnabled(button == Button::syncNow);
    const bool accountShown = button == Button::accountSettings;
    // The line about a missing accounts panel goes with the button it is about.
    if (!accountShown && controls_.accountSettingsMissing) controls_.accountSettingsMissing->hide();
    if (accountShown != (controls_.accountSettings != nullptr)) {
        delete controls_.accountSettings;
        controls_.accountSettings = nullptr;
        if (accountShown) {
            controls_.accountSettings =
                new GlossButton(environment_, Strings::settingsOpenSystemSettings(), GlossButtonStyle{GlossTint::sky()});
            connect(controls_.accountSettings, &QAbstractButton::clicked, this, [this] { openAccountSettings(); });
            addKitWidget(*statusLine_, controls_.accountSettings, 0, Qt::AlignVCenter);
        }
    }
    // A button made now is reached with Tab where it shows, after the sync switch.
    orderTabStops(*this);
}

void GeneralSettingsView::renderStatus() {
    (void)clockTick_.get();  // relative times are read again on every tick
    CloudSync& sync = controller_.cloudSync();
    const CloudStatusLook look =
        statusLook(sync.status(), CloudKitNoteTransport::isAvailable(), sync.lastSyncDate(), now());
    controls_.statusIcon->setSymbol(look.symbol);
    // The tint is a pointer and is not checked here, so each case in statusLook() has to name one;
    // a status kind added there must do the same.
    controls_.statusIcon->setTint(*look.tint);
    // Compared before setText() below replaces the old text. The first text, which follows an
    // empty one, shows at once, and so does any change under reduced motion. A relative time that
    // has moved on counts as a new text and fades too.
    if (controls_.statusText->text() != look.text && !controls_.statusText->text().isEmpty() && !environment_.reduceMotion()) {
        // A new text fades in.
        statusFade_.jump(0);
        statusFade_.setTarget(1, Animation::easeInOut(0.25));
    }
    controls_.statusText->setText(look.text);
    controls_.statusText->setColor(look.textTint ? KitColor::schemed(look.textTint->textColor(ColorScheme::light),
                                                                     look.textTint->textColor(ColorScheme::dark))
                                                 : KitColor::secondary());
    showStatusButton(look.button);
    // Only a real change restarts the clock of the turn. Starting followed by syncing, or a tick
    // in the middle of either, leaves turnStart_ alone, so the icon does not jump back to upright.
    if (look.turning != turning_) {
        turning_ = look.turning;
        turnStart_ = environment_.loop().now();
        updateTurning();
    }
}

void GeneralSettingsView::updateTurning() {
    // The icon turns only while it is on screen: a hidden window costs no frames.
    const bool turn = turning_ && isVisible();
    // The subscription itself records whether frames are running, so calling this again without a
    // change neither subscribes twice nor drops it.
    if (turn == static_cast<bool>(turnFrames_)) return;
    turnFrames_.reset();
    if (turn) turnFrames_ = environment_.frames().subscribe([this] { controls_.statusIcon->update(); });
    // One more paint after the frames have stopped, so the icon does not stay at the angle of the
    // last frame.
    controls_.statusIcon->update();
}

void GeneralSettingsView::fadeStatusText() {
    const qreal opacity = std::clamp(statusFade_.value(), 0.0, 1.0);
    if (opacity >= 1) {
        // Qt deletes the effect that this replaces, so a text at rest is drawn directly again and
        // not through an offscreen image. The next fade makes a new effect.
        controls_.statusText->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(controls_.statusText->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(controls_.statusText);
        controls_.statusText->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

qreal GeneralSettingsView::statusIconAngle() const {
    // An angle of 0 makes TurningChip paint like a plain chip, so under reduced motion the icon
    // stands still while synchronisation runs.
    if (!turning_ || environment_.reduceMotion()) return 0;
    const double seconds = std::chrono::duration<double>(environment_.loop().now() - turnStart_).count();
    // The remainder keeps the angle from 0 up to 360 however long the turn lasts. With a period of
    // 2 seconds, 4.5 seconds leave 0.5, a quarter of a turn: 90 degrees.
    return std::fmod(seconds, turnPeriod) / turnPeriod * 360.0;
}

QWidget* GeneralSettingsView::lastCheckRow() {
    KitEnvironment& env = environment_;
    DovuzodoUpdates& updater = services_.updates;
    auto* chip = new IconChip(QStringLiteral("clock.fill"), GlossTint::teal(), 26);
    controls_.lastCheck = new KitLabel(env, QString(), kitFont(12, QFont::Medium), KitColor::secondary());
    controls_.checkNow = new GlossButton(env, Strings::updatesCheckNow(), GlossButtonStyle{GlossTint::teal()},
                                         QStringLiteral("arrow.down"));
    connect(controls_.checkNow, &QAbstractButton::clicked, this, [this] { checkNow(); });
    // The date and the button share one closure, so a check that starts or ends updates both
    // through whichever value of the updater changed.
    track([this, &updater] {
        controls_.lastCheck->setText(lastCheckText(updater.lastCheck()));
        controls_.checkNow->setEnabled(updater.canCheck());
    });
    return chipLine(chip, controls_.lastCheck, {controls_.checkNow});
}

void GeneralSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each tick changes clockTick_, which renderStatus() reads, and so has the status text worked
    // out again. hideEvent() cancels the timer, so a closed tab does no such work.
    statusTimer_ = environment_.loop().every(statusRefreshInterval, std::chrono::milliseconds(0),
                                             [this] { clockTick_.set(clockTick_.peek() + 1); });
    // Relative times may have aged while the window was closed.
    clockTick_.set(clockTick_.peek() + 1);
    updateTurning();
    // The rest belongs to the first show: later ones rely on the refresh made when the application
    // becomes active, and the sections do not enter again.
    if (appeared_) return;
    controller_.loginItem().refresh();
    appeared_ = true;
    for (EntranceModifier* entering : std::as_const(entrances_)) entering->setIsVisible(true);
}

void GeneralSettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    statusTimer_.cancel();
    updateTurning();
}

// MARK: - Actions

void GeneralSettingsView::setShowInDock(bool show) {
    GeneralSettings& settings = controller_.settings();
    // The same value again would only apply the dock's state a second time.
    if (show == settings.showInDock()) return;
    // Stored before it is applied: applyDockVisibility() is passed no value.
    settings.setShowInDock(show);
    controller_.applyDockVisibility();
}

void GeneralSettingsView::setSyncEnabled(bool enabled) {
    // Notifications are switched first, then the task is started without waiting for it; the tab
    // learns how it went from the tracked status.
    AppController::setRemoteNotificationsEnabled(enabled);
    (void)controller_.setCloudEnabledTask(enabled);
}

bool GeneralSettingsView::hotKeyChanged(const std::optional<HotKeyCombo>& combo, HotKeyService::Action action) {
    // The result goes back to the recorder that asked. The reason for a refusal takes another way,
    // through the problems that the line under the row reads.
    return controller_.setHotKey(combo, action);
}

void GeneralSettingsView::recordingChanged(bool recording) {
    if (recording)
        controller_.hotKeyRecordingStarted();
    else
        controller_.hotKeyRecordingStopped();
}

void GeneralSettingsView::syncNow() { (void)controller_.syncNowTask(); }

void GeneralSettingsView::openAccountSettings() {
    // Without an opener the button does nothing and claims no failure. With one, false shows the
    // red line and a later success hides it again.
    if (!services_.openAccountSettings) return;
    controls_.accountSettingsMissing->setVisible(!services_.openAccountSettings());
}

void GeneralSettingsView::checkNow() { services_.updates.checkNow(); }

// MARK: - Texts

CloudStatusLook GeneralSettingsView::statusLook(const CloudSync::Status& status, bool available,
                                                const std::optional<QDateTime>& lastSync, const QDateTime& now) {
    using Kind = CloudSync::Status::Kind;
    using Button = CloudStatusLook::Button;
    // The look points at the shared tints and copies none. Its fields come in this order: text,
    // symbol, tint of the chip, whether it turns, tint of the text (null for the secondary colour)
    // and button.
    const GlossTint* orange = &GlossTint::orange();
    // Unavailability outranks the status: a failed or even a disabled synchronisation reads as
    // unavailable when there is no transport.
    const Kind kind = available ? status.kind : Kind::unavailable;
    switch (kind) {
    // Network and quota have texts of their own and other problems share the general one. All keep
    // the button enabled, so the user can try again.
    case Kind::failed: {
        const QString text = status.problem == CloudSync::Problem::network ? Strings::syncNetwork()
                             : status.problem == CloudSync::Problem::quota ? Strings::syncQuota()
                                                                           : Strings::syncFailed();
        return {text, QStringLiteral("exclamationmark"), orange, false, orange, Button::syncNow};
    }
    case Kind::disabled:
        return {Strings::syncOff(), QStringLiteral("icloud.slash.fill"), &GlossTint::graphite(), false, nullptr, Button::none};
    case Kind::unavailable:
        return {Strings::syncUnavailable(), QStringLiteral("icloud.slash.fill"), &GlossTint::graphite(), false, nullptr,
                Button::none};
    case Kind::blocked:
        return {Strings::syncBlocked(), QStringLiteral("exclamationmark.icloud.fill"), orange, false, orange, Button::none};
    case Kind::noAccount:
        return {Strings::syncNoAccount(), QStringLiteral("exclamationmark.icloud.fill"), orange, false, orange,
                Button::accountSettings};
    case Kind::starting:
        // Differs from syncing in its text alone; both turn, which lets the icon run on from one
        // to the other.
        return {Strings::syncStarting(), QStringLiteral("arrow.triangle.2.circlepath"), &GlossTint::sky(), true, nullptr,
                Button::syncNowDisabled};
    case Kind::syncing:
        return {Strings::syncSyncing(), QStringLiteral("arrow.triangle.2.circlepath"), &GlossTint::sky(), true, nullptr,
                Button::syncNowDisabled};
    case Kind::upToDate: {
        // Up to date without a known date is possible, and the text then leaves the time out.
        const QString text = lastSync ? Strings::syncUpToDateAt(relativeTime(*lastSync, now)) : Strings::syncUpToDate();
        return {text, QStringLiteral("checkmark"), &GlossTint::green(), false, &GlossTint::green(), Button::syncNow};
    }
    }
    // Every case above returns, so only a kind without a case gets here.
    return {};
}

QString GeneralSettingsView::relativeTime(const QDateTime& date, const QDateTime& now) {
    // Negative for a date in the past, which is how ICU tells "il y a" from "dans". The sign is
    // kept in the amount, while the unit is chosen by the magnitude.
    const double seconds = static_cast<double>(date.toSecsSinceEpoch() - now.toSecsSinceEpoch());
    const double magnitude = std::abs(seconds);
    // The largest unit that the interval reaches, as the desktop's own "il y a 3 jours" does.
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // From the largest to the smallest, as the loop stops at the first step reached. Months and
    // years have fixed lengths of 30 and 365 days, so 364 days are still 12 months. Under a minute
    // no step is reached and the amount stays in seconds.
    static constexpr Step steps[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH}, {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},          {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE},
    };
    double amount = seconds;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps) {
        if (magnitude >= step.seconds) {
            // Cut towards zero, so only whole units count: 10 days ago is -864000 / 604800 = -1.43
            // and becomes -1 week; 90 seconds ago becomes -1 minute.
            amount = std::trunc(seconds / step.seconds);
            unit = step.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    // The null leaves the number format to ICU, which makes the one of the locale.
    icu::RelativeDateTimeFormatter formatter(textLocale(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return QString();
    icu::UnicodeString text;
    // format() prefers words to numbers where the language has them: -1 day gives "hier". A
    // failure here or above ends in an empty text.
    formatter.format(amount, unit, text, status);
    return U_FAILURE(status) ? QString() : fromIcu(text);
}

QString GeneralSettingsView::lastCheckText(const std::optional<QDateTime>& lastCheck) {
    if (!lastCheck) return Strings::updatesNever();
    // The caller owns the format that ICU creates here, hence the unique_ptr; it is null when ICU
    // could not make one.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, textLocale()));
    // The fallback writes the date in the application's default locale, which need not be French.
    // Qt has to be given local time, while the ICU format converts to the default time zone by
    // itself.
    if (!format) return Strings::updatesLastCheck(QLocale().toString(lastCheck->toLocalTime(), QLocale::ShortFormat));
    icu::UnicodeString text;
    // A UDate is a count of milliseconds since 1970 in UTC, as a double, so Qt's value fits
    // without conversion.
    format->format(static_cast<UDate>(lastCheck->toMSecsSinceEpoch()), text);
    return Strings::updatesLastCheck(fromIcu(text));
}

}  // namespace brim
