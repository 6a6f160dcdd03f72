#pragma once
// The screen list from QScreen, completed by what the window system knows about each monitor
// (identity, native bounds, per-monitor work area) through a `DisplayDetailsSource`.

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>
#include <optional>

#include "platform/screens.h"

class QScreen;

namespace brim {

// What the window system tells about one monitor, in its native pixels (top-left origin).
struct DisplayDetails {
    QString connector;            // matches QScreen::name()
    QString id;                   // stable identifier (see ScreenInfo::id)
    QString name;                 // model name; empty when the monitor does not report one
    QRect bounds;                 // the monitor's rectangle
    std::optional<QRect> workArea;  // the part panels leave free, when known per monitor
    friend bool operator==(const DisplayDetails&, const DisplayDetails&) = default;
};

class DisplayDetailsSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<DisplayDetails> displays() const = 0;
Q_SIGNALS:
    // Something in `displays()` changed that Qt does not report by itself (a panel's reserved area).
    void changed();
};

// One QScreen as plain values, so that the description below can be tested without screens.
struct QtScreenFacts {
    QString name;
    QRect geometry;            // Qt's global coordinates
    QRect availableGeometry;
    double devicePixelRatio = 1;
    bool isPrimary = false;
};

// Turns the screens into ScreenInfo values: the primary screen first, then the others in their
// order; frames in desktop coordinates relative to the primary screen; details matched by name.
QList<ScreenInfo> describeScreens(const QList<QtScreenFacts>& screens, const QList<DisplayDetails>& details);

class QtScreens final : public ScreenPort {
    Q_OBJECT
public:
    // `details` may be null (no X11, or a test); then ids come from connector names, native bounds
    // from Qt, and visible frames from Qt's available geometry. Not owned.
    explicit QtScreens(DisplayDetailsSource* details = nullptr, QObject* parent = nullptr);

    QList<ScreenInfo> screens() const override;

private:
    void watch(QScreen* screen);
    void scheduleNotification();

    DisplayDetailsSource* details_;
    QTimer coalesce_;
};

}  // namespace brim
