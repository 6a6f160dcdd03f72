#pragma once
// The content of the About window: the application's badge, its name, its version, the motto and
// a capsule naming the publisher with a link to its web site. The content fades in and rises a
// little when the window first shows.

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

#include "settings/kit/kit_environment.h"

namespace brim {

class KitTransition;
class ValueBadge;

class AboutView : public QWidget {
    Q_OBJECT
public:
    // Opens an address; empty: the desktop's browser.
    using URLOpener = std::function<void(const QUrl&)>;

    explicit AboutView(KitEnvironment& environment, URLOpener openURL = {}, QWidget* parent = nullptr);
    ~AboutView() override;

    // "0.1.0 (42)": this build's version and build number.
    static QString versionText();
    // The version text from its two parts; a missing part reads "?".
    static QString versionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
    // The publisher's web site, which the link opens.
    static const QUrl& publisherURL();

    void openPublisher();
    QWidget* publisherLink() const { return link_; }
    ValueBadge* versionBadge() const { return version_; }
    bool hasAppeared() const { return appeared_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    KitEnvironment& environment_;
    URLOpener openURL_;
    bool appeared_ = false;
    QWidget* content_ = nullptr;
    QWidget* link_ = nullptr;
    ValueBadge* version_ = nullptr;
    KitTransition* appear_ = nullptr;
};

}  // namespace brim
