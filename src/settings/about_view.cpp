/*
 * Lays out one centred column over an aurora background and ends it with a capsule whose link
 * leads to the publisher's site. The constructor builds the widgets once, with the content held
 * hidden; the first showEvent starts the transition that brings it in, and later shows leave it
 * alone. A click, a key or a screen reader's press on the link ends in openPublisher(), which
 * hands the address to the opener given at construction or, without one, to the desktop. The link
 * works its colours out in a tracked closure, apart from painting.
 */
#include "settings/about_view.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "model/strings.h"
#include "platform/tracked_render.h"
#include "settings/build_info.h"
#include "settings/kit/app_icon_badge.h"
#include "settings/kit/aurora_background.h"
#include "settings/kit/glass_card.h"
#include "settings/kit/kit_accessibility.h"
#include "settings/kit/kit_contrast.h"
#include "settings/kit/kit_keyboard.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_label.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/kit_painting.h"
#include "settings/kit/transition.h"
#include "settings/kit/value_badge.h"

namespace brim {

namespace {

// The publisher's name as a link, in a blue-violet gradient (darker in the light scheme and lighter
// in the dark one, where needed to read), with the pointing hand over it. For screen readers it is
// a link that opens the site when pressed.
class PublisherLink : public QWidget {
public:
    PublisherLink(KitEnvironment& environment, std::function<void()> open)
        : environment_(environment), open_(std::move(open)), render_(environment.loop(), [this] {
              // Reading the scheme inside the tracked closure ties the colours to it: a change of
              // scheme runs this again, and update() repaints the name with the new pair.
              const ColorScheme scheme = environment_.colorScheme();
              from_ = readableOn(QColor::fromRgbF(0.42f, 0.36f, 0.90f), worstTextBackground(scheme));
              to_ = readableOn(QColor::fromRgbF(0.29f, 0.56f, 0.96f), worstTextBackground(scheme));
              update();
          }) {
        // The first run is made by hand: until then both colours are invalid QColors.
        render_.renderNow();
        QFont font = kitFont(13, QFont::DemiBold);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessiblePress(*this, QAccessible::Link, [this] { open_(); });
        setToolTip(Strings::aboutPublisherHint());
        setAccessibleName(Strings::aboutPublisher());
        setAccessibleDescription(Strings::aboutPublisherHint());
        // Room around the name for the focus ring.
        setKitOutsets(*this, QMargins(5, 3, 5, 3));
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The name, 2 pixels to spare and the outsets on each side: a name 80 wide and 16 high
        // asks for 80 + 2 + 10 = 92 by 16 + 6 = 22.
        return QSize(metrics.horizontalAdvance(Strings::aboutPublisher()) + 2, metrics.height()) +
               QSize(kitOutsets(*this).left() + kitOutsets(*this).right(), kitOutsets(*this).top() + kitOutsets(*this).bottom());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = kitFrame(*this);
        QLinearGradient gradient(frame.left(), 0, frame.right(), 0);
        gradient.setColorAt(0, from_);
        gradient.setColorAt(1, to_);
        // A pen made from the gradient brush colours the glyphs themselves, from from_ at the left
        // edge of the frame to to_ at the right.
        painter.setPen(QPen(QBrush(gradient), 1));
        painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, Strings::aboutPublisher());
        if (showsKeyboardFocus(*this)) drawFocusRing(painter, KitShape::continuous(4), frame.adjusted(-1, 0, 1, 0));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release and within the frame, so a press dragged off the name before letting go
        // opens nothing.
        if (event->button() == Qt::LeftButton && kitFrame(*this).contains(event->position())) open_();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            open_();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    KitEnvironment& environment_;
    std::function<void()> open_;
    QColor from_;
    QColor to_;
    // Last of the fields, so it is destroyed first: its closure writes the two colours above.
    TrackedRender render_;
};

}  // namespace

AboutView::AboutView(KitEnvironment& environment, URLOpener openURL, QWidget* parent)
    : QWidget(parent), environment_(environment), openURL_(std::move(openURL)) {
    KitEnvironment& env = environment_;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new AuroraBackground(env);
    outer->addWidget(background);
    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);

    // The transition made at the end works on this inner widget, so the background stays in place
    // while the content comes in.
    content_ = new QWidget;
    backgroundLayout->addWidget(content_);
    auto* stack = new QVBoxLayout(content_);
    // The window manager's title bar takes the room of the top space's first part.
    stack->setContentsMargins(24, 0, 24, 26);
    stack->setSpacing(0);
    // This stretch and the one below the motto share the spare height equally, which centres the
    // column above the capsule; the fixed spacings are what remains when there is no height to
    // spare.
    stack->addStretch(1);
    stack->addSpacing(6);
    addKitWidget(*stack, new AppIconBadge(env, 104), 0, Qt::AlignHCenter);
    stack->addSpacing(14);
    stack->addWidget(new KitLabel(env, Strings::appName(), kitFont(26, QFont::Bold), KitColor::primary()), 0, Qt::AlignHCenter);
    stack->addSpacing(8);
    version_ = new ValueBadge(env, Strings::aboutVersion(versionText()), GlossTint::orange());
    stack->addWidget(version_, 0, Qt::AlignHCenter);
    stack->addSpacing(12);
    auto* motto = new KitLabel(env, Strings::settingsHeaderSubtitle(), kitFont(13, QFont::Medium), KitColor::secondary());
    motto->setWordWrap(true);
    motto->setAlignment(Qt::AlignHCenter);
    stack->addWidget(motto);
    stack->addStretch(1);
    stack->addSpacing(18);

    auto* capsule = new QWidget;
    auto* capsuleLayout = new QHBoxLayout(capsule);
    capsuleLayout->setContentsMargins(16, 9, 16, 9);
    capsuleLayout->setSpacing(4);
    capsuleLayout->addWidget(new KitLabel(env, Strings::aboutMadeWith(), kitFont(13, QFont::Medium), KitColor::secondary()));
    link_ = new PublisherLink(env, [this] { openPublisher(); });
    addKitWidget(*capsuleLayout, link_, 0, Qt::AlignVCenter);
    addKitWidget(*stack, glassCard(env, capsule, 14), 0, Qt::AlignHCenter);

    appear_ = new KitTransition(env, *content_, KitTransition::Hidden{1, 8}, Animation::spring(0.45, 0.8), false);
    appear_->setParent(this);
}

AboutView::~AboutView() = default;

void AboutView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt also sends this event when a minimised window comes back; the flag keeps the entrance to
    // the first one.
    if (appeared_) return;
    appeared_ = true;
    appear_->setIsVisible(true);
}

QString AboutView::versionText() {
    // An empty build number counts as missing, so version 0.1.0 without one reads "0.1.0 (?)".
    const QString build = QString::fromUtf8(buildInfo::buildNumber);
    return versionText(QString::fromUtf8(buildInfo::version), build.isEmpty() ? std::nullopt : std::optional<QString>(build));
}

QString AboutView::versionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build) {
    // One arg() call with both parts fills the places in a single pass, so a "%2" inside the
    // version would be left as it is.
    return QStringLiteral("%1 (%2)").arg(shortVersion.value_or(QStringLiteral("?")), build.value_or(QStringLiteral("?")));
}

const QUrl& AboutView::publisherURL() {
    static const QUrl url(QStringLiteral("https://") + Strings::publisherWebAddress());
    return url;
}

void AboutView::openPublisher() {
    if (openURL_)
        openURL_(publisherURL());
    else
        QDesktopServices::openUrl(publisherURL());
}

}  // namespace brim
