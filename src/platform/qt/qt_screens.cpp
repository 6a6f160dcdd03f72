/*
 * Turns Qt's screens into ScreenInfo values and signals when they may have changed.
 * QtScreens::screens() copies each QScreen into plain facts, asks the optional details source for
 * its monitors, and hands both to describeScreens(), which computes everything afresh without
 * cached state. Qt's screen signals and the source's own signal restart nothing by themselves:
 * they arm one shared timer, which emits screensChanged.
 */
#include "platform/qt/qt_screens.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/qt/desktop_coordinates.h"

namespace brim {

namespace {

// The result points into `details`, so it is valid only while that list is alive and unchanged;
// null means no monitor has this connector.
const DisplayDetails* detailsFor(const QString& connector, const QList<DisplayDetails>& details) {
    for (const auto& d : details) {
        if (d.connector == connector) return &d;
    }
    return nullptr;
}

// A rectangle in the monitor's native pixels, mapped into Qt's coordinates for that monitor
// (Qt keeps a screen's origin and divides its size by the scale factor).
QRectF nativeToQt(const QRect& native, const QRect& nativeBounds, const QRect& geometry) {
    // Without a usable native size there is no scale to divide by, so the whole screen is
    // returned.
    if (nativeBounds.width() <= 0 || nativeBounds.height() <= 0) return geometry;
    // With native bounds of 3840x2160 at 0,0 and a Qt geometry of 1920x1080 at 0,0, both factors
    // are 0.5: a work area starting at y 64 with height 2096 becomes y 32 with height 1048.
    const double fx = double(geometry.width()) / nativeBounds.width();
    const double fy = double(geometry.height()) / nativeBounds.height();
    return QRectF(geometry.x() + (native.x() - nativeBounds.x()) * fx,
                  geometry.y() + (native.y() - nativeBounds.y()) * fy, native.width() * fx, native.height() * fy);
}

}  // namespace

QList<ScreenInfo> describeScreens(const QList<QtScreenFacts>& screens, const QList<DisplayDetails>& details) {
    QList<ScreenInfo> out;
    if (screens.isEmpty()) return out;

    // If no screen is flagged primary, the first one serves as the main screen.
    qsizetype mainIndex = 0;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens[i].isPrimary) {
            mainIndex = i;
            break;
        }
    }
    QList<QtScreenFacts> ordered{screens[mainIndex]};
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (i != mainIndex) ordered.append(screens[i]);
    }
    // Every frame below is converted relative to this rectangle, so the main screen has to be
    // settled before the loop.
    const QRect main = ordered.first().geometry;

    for (qsizetype i = 0; i < ordered.size(); ++i) {
        const QtScreenFacts& s = ordered[i];
        const DisplayDetails* d = detailsFor(s.name, details);
        ScreenInfo info;
        // A monitor without a reported identifier is known by its connector: "HDMI-1" gives
        // "display-HDMI-1".
        info.id = d && !d->id.isEmpty() ? d->id : QStringLiteral("display-") + s.name;
        info.name = d ? d->name : QString();
        info.frame = toDesktopRect(s.geometry, main);
        QRectF visible = s.availableGeometry;
        if (d && d->workArea) visible = nativeToQt(*d->workArea, d->bounds, s.geometry);
        // A work area reaching past the screen is trimmed to it; if nothing is left, the full
        // frame is used instead, so the visible frame is not empty merely because the work area
        // was.
        visible = visible.intersected(QRectF(s.geometry));
        info.visibleFrame = visible.isEmpty() ? info.frame : toDesktopRect(visible, main);
        // Without details only the size is scaled, as Qt leaves the origin alone: 1920x1080 at
        // ratio 2 gives 3840x2160.
        info.nativeBounds = d ? Rect(d->bounds.x(), d->bounds.y(), d->bounds.width(), d->bounds.height())
                              : Rect(s.geometry.x(), s.geometry.y(), s.geometry.width() * s.devicePixelRatio,
                                     s.geometry.height() * s.devicePixelRatio);
        info.notchHeight = 0;
        info.isMain = i == 0;
        out.append(info);
    }
    return out;
}

QtScreens::QtScreens(DisplayDetailsSource* details, QObject* parent) : ScreenPort(parent), details_(details) {
    coalesce_.setSingleShot(true);
    // A zero interval fires once control is back in the event loop, so a burst of changes ends in
    // one signal.
    coalesce_.setInterval(0);
    connect(&coalesce_, &QTimer::timeout, this, &ScreenPort::screensChanged);

    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app) {
        // Screens plugged in later need their own geometry connections; those of a removed screen
        // vanish with the QScreen.
        connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
            watch(s);
            scheduleNotification();
        });
        connect(app, &QGuiApplication::screenRemoved, this, &QtScreens::scheduleNotification);
        connect(app, &QGuiApplication::primaryScreenChanged, this, &QtScreens::scheduleNotification);
        for (QScreen* s : QGuiApplication::screens()) watch(s);
    }
    if (details_) connect(details_, &DisplayDetailsSource::changed, this, &QtScreens::scheduleNotification);
}

void QtScreens::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &QtScreens::scheduleNotification);
    connect(screen, &QScreen::availableGeometryChanged, this, &QtScreens::scheduleNotification);
}

void QtScreens::scheduleNotification() {
    if (!coalesce_.isActive()) coalesce_.start();
}

QList<ScreenInfo> QtScreens::screens() const {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    const QScreen* primary = QGuiApplication::primaryScreen();
    QList<QtScreenFacts> facts;
    for (const QScreen* s : QGuiApplication::screens()) {
        facts.append(QtScreenFacts{s->name(), s->geometry(), s->availableGeometry(), s->devicePixelRatio(),
                                   s == primary});
    }
    return describeScreens(facts, details_ ? details_->displays() : QList<DisplayDetails>{});
}

}  // namespace brim
