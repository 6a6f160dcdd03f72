/*
 * Follows the desktop's colour scheme and animation setting through the settings portal, and gives
 * the application a dark palette when the desktop wants dark but its own palette is light. Answers
 * to the first reads and later SettingChanged signals both go through store and then
 * notifyIfChanged, which applies the palette and emits changed when the outcome differs. A palette
 * set from outside enters through eventFilter and joins the same path. desktopPalette_ keeps the
 * palette that is not ours, darkened_ says whether ours is in place, and settingPalette_ marks our
 * own changes so that the filter ignores them.
 */
#include "platform/qt/portal_appearance.h"

#include <QColor>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace brim {

namespace {

// The namespace and key that name one setting, both in the portal's Read methods and in its change
// signal.
struct SettingKey {
    const char* nameSpace;
    const char* key;
};

constexpr SettingKey colorSchemeKey{"org.freedesktop.appearance", "color-scheme"};
constexpr SettingKey animationsKey{"org.gnome.desktop.interface", "enable-animations"};

// The portal's older Read method wraps the value in one more variant than ReadOne does.
QVariant unwrapped(QVariant value) {
    while (value.metaType() == QMetaType::fromType<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

// Judges by the window background alone: a grey of 0x2b is 43/255, about 0.17, and so dark.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5; }

}  // namespace

PortalAppearance::PortalAppearance(QDBusConnection bus, QObject* parent)
    : DesktopAppearance(parent), bus_(std::move(bus)), desktopPalette_(QGuiApplication::palette()) {
    // Taken before the portal has answered, from the desktop palette, so the first answers emit
    // changed only if they alter the outcome.
    lastScheme_ = colorScheme();
    lastReduceMotion_ = reduceMotion();
    if (qApp) qApp->installEventFilter(this);
    if (!bus_.isConnected()) return;
    // Subscribing before the first reads means that a change made between the two is not missed.
    bus_.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                 QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QDBusMessage)));
    read(Setting::colorScheme, false);
    read(Setting::animations, false);
}

PortalAppearance::~PortalAppearance() {
    // Nothing to restore when our palette is not in place, and nothing to restore it on once the
    // GUI application is gone.
    if (!darkened_ || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    settingPalette_ = true;
    QGuiApplication::setPalette(desktopPalette_);
}

// The portal's 1 and 2 decide; another value, such as 0 for no preference, falls back on the
// desktop's palette. It must be desktopPalette_ and not the current one, or our own dark palette
// would be taken for the desktop's wish.
ColorScheme PortalAppearance::colorScheme() const {
    if (portalScheme_ == 1u) return ColorScheme::dark;
    if (portalScheme_ == 2u) return ColorScheme::light;
    return isDark(desktopPalette_) ? ColorScheme::dark : ColorScheme::light;
}

QPalette PortalAppearance::darkPalette() {
    const auto grey = [](int level) { return QColor(level, level, level); };
    const QColor window = grey(0x2b);
    const QColor base = grey(0x1f);
    const QColor text = grey(0xee);
    const QColor dimmed = grey(0x80);
    const QColor button = grey(0x36);
    const QColor highlight(0x35, 0x84, 0xe4);
    // The constructor derives a colour for each role from these two; roles not set below keep the
    // derived one.
    QPalette palette(button, window);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, disabled ? dimmed : text);
        palette.setColor(group, QPalette::Base, disabled ? window : base);
        palette.setColor(group, QPalette::AlternateBase, grey(0x26));
        palette.setColor(group, QPalette::Text, disabled ? dimmed : text);
        palette.setColor(group, QPalette::PlaceholderText, dimmed);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, disabled ? dimmed : text);
        palette.setColor(group, QPalette::BrightText, Qt::white);
        // The relief roles step down in brightness around the button's 0x36: 0x48 and 0x3c above
        // it, 0x26, 0x16 and 0x05 below.
        palette.setColor(group, QPalette::Light, grey(0x48));
        palette.setColor(group, QPalette::Midlight, grey(0x3c));
        palette.setColor(group, QPalette::Mid, grey(0x26));
        palette.setColor(group, QPalette::Dark, grey(0x16));
        palette.setColor(group, QPalette::Shadow, grey(0x05));
        palette.setColor(group, QPalette::Highlight, disabled ? grey(0x40) : highlight);
        palette.setColor(group, QPalette::HighlightedText, disabled ? dimmed : Qt::white);
        palette.setColor(group, QPalette::Link, QColor(0x78, 0xae, 0xed));
        palette.setColor(group, QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xe8));
        palette.setColor(group, QPalette::ToolTipBase, grey(0x3a));
        palette.setColor(group, QPalette::ToolTipText, text);
    }
    return palette;
}

void PortalAppearance::applyPalette() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    // A desktop whose own palette is dark already needs nothing; one that asks for light keeps its own.
    const bool darken = colorScheme() == ColorScheme::dark && !isDark(desktopPalette_);
    // Acts only on a transition. With a light desktop palette, scheme 1 installs the dark palette
    // once, repeated notices change nothing, and scheme 2 puts desktopPalette_ back.
    if (darken == darkened_) return;
    darkened_ = darken;
    // setPalette sends the palette event before it returns; without the flag, eventFilter would
    // store our dark palette as the desktop's.
    settingPalette_ = true;
    QGuiApplication::setPalette(darken ? darkPalette() : desktopPalette_);
    settingPalette_ = false;
}

// Motion is reduced only after an explicit false; until the setting is known, animations stay on.
bool PortalAppearance::reduceMotion() const {
    return animationsEnabled_.has_value() && !*animationsEnabled_;
}

// Asks for one setting with ReadOne and, if the portal does not know that method, once more with
// Read. legacyMethod keeps the retry from repeating itself. Other errors leave the stored value as
// it was.
void PortalAppearance::read(Setting setting, bool legacyMethod) {
    const SettingKey& key = setting == Setting::colorScheme ? colorSchemeKey : animationsKey;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface),
                                                       legacyMethod ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
    call << QString::fromLatin1(key.nameSpace) << QString::fromLatin1(key.key);
    ++pendingReads_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, setting, legacyMethod](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        --pendingReads_;
        const QDBusMessage reply = w->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            store(setting, reply.arguments().constFirst());
        } else if (!legacyMethod && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            // A portal older than ReadOne.
            read(setting, true);
            // No notice yet: nothing was stored, and the retry's own answer will give it.
            return;
        }
        notifyIfChanged();
    });
}

void PortalAppearance::store(Setting setting, const QVariant& wrapped) {
    const QVariant value = unwrapped(wrapped);
    const QMetaType type = value.metaType();
    if (setting == Setting::colorScheme) {
        // A value of another type is a broken answer and changes nothing.
        if (type == QMetaType::fromType<uint>() || type == QMetaType::fromType<int>()) portalScheme_ = value.toUInt();
    } else if (type == QMetaType::fromType<bool>()) {
        animationsEnabled_ = value.toBool();
    }
}

void PortalAppearance::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // The signal carries namespace, key and value; a message of another shape is dropped before
    // the indexing below.
    if (arguments.size() != 3) return;
    const QString nameSpace = arguments[0].toString();
    const QString key = arguments[1].toString();
    if (nameSpace == QLatin1String(colorSchemeKey.nameSpace) && key == QLatin1String(colorSchemeKey.key)) {
        store(Setting::colorScheme, arguments[2]);
    } else if (nameSpace == QLatin1String(animationsKey.nameSpace) && key == QLatin1String(animationsKey.key)) {
        store(Setting::animations, arguments[2]);
    } else {
        return;
    }
    notifyIfChanged();
}

bool PortalAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !settingPalette_) {
        // The desktop (or the program) set a palette of its own: it replaces ours.
        desktopPalette_ = QGuiApplication::palette();
        // Our palette has just been replaced, so the flag must drop before the notice. If the
        // portal says 1 and the new palette is light, applyPalette then sees a transition and
        // darkens again.
        darkened_ = false;
        notifyIfChanged();
    }
    // The event is only observed, so the application still handles it.
    return false;
}

// The palette is applied first, so receivers of changed already find it in place. The last values
// are stored before the signal, so a nested call does not emit the same change twice.
void PortalAppearance::notifyIfChanged() {
    applyPalette();
    const ColorScheme scheme = colorScheme();
    const bool reduce = reduceMotion();
    if (scheme == lastScheme_ && reduce == lastReduceMotion_) return;
    lastScheme_ = scheme;
    lastReduceMotion_ = reduce;
    Q_EMIT changed();
}

}  // namespace brim
