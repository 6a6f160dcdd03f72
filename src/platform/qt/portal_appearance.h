#pragma once
// The desktop's look and motion settings, from its settings portal
// (org.freedesktop.portal.Settings on the session bus):
// - the colour scheme: "org.freedesktop.appearance" "color-scheme" (1 dark, 2 light, 0 no
//   preference); without a preference, or without a portal, the application palette decides:
//   a dark window colour means the dark scheme;
// - reduced motion: "org.gnome.desktop.interface" "enable-animations" false; motion stays on when
//   the desktop does not publish the setting.
// Both follow the portal's SettingChanged signal and changes of the application palette.
//
// While the scheme is dark and the desktop's own palette is light (a Qt without a dark theme of
// its own), the application palette is a dark one, so that Qt's stock widgets (menus, message
// boxes, the colour dialog, combo lists, scroll bars) are dark like the rest; once the scheme is
// light again the desktop's palette comes back. The desktop's palette, not this dark one, is what
// decides the scheme when the portal has no preference.
//
// The portal is read asynchronously: until it answers, the palette and "motion on" stand in, and
// `changed` is emitted when the answer changes anything (after the palette changed).

#include <QDBusConnection>
#include <QPalette>

#include <optional>

#include "platform/desktop_appearance.h"

class QDBusMessage;

namespace brim {

class PortalAppearance final : public DesktopAppearance {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";

    explicit PortalAppearance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    // Gives the desktop's palette back when it had replaced it.
    ~PortalAppearance() override;

    // The application palette of the dark scheme.
    static QPalette darkPalette();
    // True while the application palette is darkPalette() because the scheme is dark.
    bool darkensApplicationPalette() const { return darkened_; }

    ColorScheme colorScheme() const override;
    bool reduceMotion() const override;

    // True once both settings were answered (with a value or an error).
    bool hasAnswered() const { return pendingReads_ == 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void settingChanged(const QDBusMessage& message);

private:
    enum class Setting { colorScheme, animations };
    void read(Setting setting, bool legacyMethod);
    void store(Setting setting, const QVariant& value);
    void notifyIfChanged();
    // Puts darkPalette() in place, or the desktop's palette back, as the scheme asks.
    void applyPalette();

    QDBusConnection bus_;
    QPalette desktopPalette_;   // the application palette as the desktop made it
    bool darkened_ = false;     // the application palette is darkPalette()
    bool settingPalette_ = false;
    std::optional<uint> portalScheme_;  // 0 no preference, 1 dark, 2 light
    std::optional<bool> animationsEnabled_;
    int pendingReads_ = 0;
    ColorScheme lastScheme_;
    bool lastReduceMotion_;
};

}  // namespace brim
