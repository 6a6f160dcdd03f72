#pragma once
// The control that sets one global shortcut by pressing it.
//
// At rest it shows the shortcut as key caps, or "Aucun" when there is none, with a small button
// that clears it. A click (or Space) starts recording: the control shows a turning capsule and
// takes the next key press of the application, before any window, widget or shortcut of ours sees
// it. A combination that passes the shortcut acceptance rule goes to the owner through
// `onChange`; the owner says whether it took it (the new combination then comes back through
// `combo`, which the recorder reads and follows). Escape cancels; Backspace or Delete alone
// clears; a refused or unusable key beeps and recording goes on. Super-W and Super-Q still reach
// the window and stop recording.
//
// Only one recorder records at a time: a recorder that starts tells the others through the
// in-process notification HotKeyRecordingNotifier::name, and they stop. Recording also stops when
// any window of the application loses the keyboard focus, and when the recorder is hidden or
// destroyed. `onRecordingChange` hears true exactly once when recording starts and false exactly
// once when it stops, so that the owner can keep the global shortcuts unregistered meanwhile.
//
// Key presses are read as the key grabs of the global shortcuts see them: the key's X key code
// through the same table of key positions (platform/key_codes.h), and the modifiers that Qt reads
// from the same modifier map of the X server. So a recorded combination is exactly the one that a
// grab will catch.

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/hot_key_combo.h"
#include "platform/observation.h"
#include "platform/tracked_render.h"
#include "settings/kit/animation.h"
#include "settings/kit/kit_button.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/shadows.h"

class QKeyEvent;
class QWindow;

namespace brim {

class GlossCircleButton;
class KitTransition;
class KeysFace;
class NoneFace;
class RecorderControl;

// The in-process notification that a recorder started recording, carrying its token. One
// notifier serves the whole process.
class HotKeyRecordingNotifier {
public:
    static constexpr const char* name = "BrimoletaHotKeyRecordingStarted";
    static HotKeyRecordingNotifier& shared();

    // Calls every observer with `token`, in the order they started observing.
    void post(const QUuid& token);

    // Observes while the returned handle lives.
    class Observation {
    public:
        Observation() = default;
        ~Observation() { reset(); }
        Observation(Observation&& other) noexcept;
        Observation& operator=(Observation&& other) noexcept;
        void reset();

    private:
        friend class HotKeyRecordingNotifier;
        Observation(HotKeyRecordingNotifier* notifier, int id) : notifier_(notifier), id_(id) {}
        HotKeyRecordingNotifier* notifier_ = nullptr;
        int id_ = 0;
    };
    [[nodiscard]] Observation observe(std::function<void(const QUuid& token)> handler);

private:
    struct Entry {
        int id;
        std::shared_ptr<std::function<void(const QUuid&)>> handler;
    };
    std::vector<Entry> entries_;
    int nextId_ = 1;
};

// What a key press of Qt stands for as a shortcut's key event: the key's position from its X key
// code, the four modifiers (Alt is Option, Super is Command) and what the key types without them.
// None for a key that has no position in the table.
std::optional<KeyEvent> keyEventFrom(const QKeyEvent& event);

// A key that only modifies others (Shift, Control, Alt, Super, the locks, level shifts): pressed
// alone it is not a key press of a shortcut.
bool isModifierKey(const QKeyEvent& event);

// The capsule shown while recording: a pulsing red dot and "Tapez le raccourci…" inside a border
// whose colours turn once every 2.2 s. With reduced motion nothing moves: the dot rests small and
// dim, the border still.
class RecordingCapsule : public QWidget {
    Q_OBJECT
public:
    static constexpr double spinPeriod = 2.2;   // seconds per turn of the border
    static constexpr double pulsePeriod = 0.7;  // seconds from dim to bright

    explicit RecordingCapsule(KitEnvironment& environment, QWidget* parent = nullptr);

    // As drawn now: the border's turn in degrees, and the dot's pulse from 0 (small and dim) to 1.
    qreal spinAngle() const;
    qreal pulse() const;
    qreal dotScale() const;
    qreal dotOpacity() const;
    bool isMoving() const { return static_cast<bool>(frames_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void start();
    void stop();
    double secondsRunning() const;

    KitEnvironment& environment_;
    QString text_;
    ColorScheme scheme_ = ColorScheme::light;
    bool reduceMotion_ = false;
    std::optional<MainLoop::TimePoint> startedAt_;
    FrameClock::Subscription frames_;
    ShadowCaster caster_;
    TrackedRender render_;
};

class HotKeyRecorder : public QWidget {
    Q_OBJECT
public:
    using ComboSource = std::function<std::optional<HotKeyCombo>()>;
    // True when the owner took the new value (none: no shortcut).
    using ChangeHandler = std::function<bool(const std::optional<HotKeyCombo>&)>;
    using RecordingHandler = std::function<void(bool recording)>;

    static Animation animation() { return Animation::spring(0.3, 0.75); }
    static constexpr qreal minimumControlWidth = 124;
    static constexpr qreal controlHeight = 28;
    static constexpr qreal clearButtonSize = 18;

    // `combo` reads the shortcut now stored for the recorder's action; read under observation, so
    // an observed value behind it (a preference) redraws the recorder when it changes.
    // `accessibilityTitle` is the control's name for screen readers.
    HotKeyRecorder(KitEnvironment& environment, ComboSource combo, ChangeHandler onChange,
                   RecordingHandler onRecordingChange, const QString& accessibilityTitle = QString(),
                   QWidget* parent = nullptr);
    ~HotKeyRecorder() override;

    bool isRecording() const { return isRecording_.peek(); }
    const QUuid& token() const { return token_; }

    // The click on the control: starts recording, or stops it without a change.
    void toggleRecording();
    void startRecording();
    // Safe at any time; reports the stop once.
    void stopRecording();

    // What the control shows.
    enum class Face { none, keys, recording };
    Face face() const { return face_; }
    // The texts of the key caps shown (empty unless the face is keys).
    const QStringList& keyCaps() const { return caps_; }
    // What screen readers hear as the control's value.
    QString accessibleValue() const;

    QAbstractButton& control() const;
    GlossCircleButton& clearButton() const { return *clear_; }
    RecordingCapsule& capsule() const { return *capsule_; }
    bool isAnimating() const;

    // How the recorder sounds a refusal; the system beep unless replaced.
    void setBeep(std::function<void()> beep) { beep_ = std::move(beep); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    friend class RecorderKeyMonitor;
    // Returns true to pass the event on, false to swallow it.
    bool handleKeyDown(const QKeyEvent& event);
    // Whether the press is Super-W or Super-Q, which still reach the window.
    static bool passesThrough(const QKeyEvent& event);
    // Removes the key filter and reports the stop when recording; false when it was not.
    bool endRecording();
    void recordingStarted(const QUuid& token);
    void keyWindowChanged(QWindow* window);
    void render();
    void placeFaces();

    KitEnvironment& environment_;
    ComboSource combo_;
    ChangeHandler onChange_;
    RecordingHandler onRecordingChange_;
    QString title_;
    QUuid token_;
    std::function<void()> beep_;
    Observable<bool> isRecording_{false};
    std::unique_ptr<QObject> monitor_;  // the application-wide key filter, while recording
    QPointer<QWindow> keyWindow_;       // the window with the keyboard focus while recording
    QMetaObject::Connection focusConnection_;
    Face face_ = Face::none;
    QStringList caps_;
    RecorderControl* control_ = nullptr;
    NoneFace* noneFace_ = nullptr;
    KeysFace* keysFace_ = nullptr;
    RecordingCapsule* capsule_ = nullptr;
    GlossCircleButton* clear_ = nullptr;
    KitTransition* noneIn_ = nullptr;
    KitTransition* keysIn_ = nullptr;
    KitTransition* capsuleIn_ = nullptr;
    KitTransition* clearIn_ = nullptr;
    HotKeyRecordingNotifier::Observation observation_;
    TrackedRender render_;
};

}  // namespace brim
