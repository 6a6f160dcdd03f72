/*
 * Shows one settings tab under a header and slides to another when the selection changes. The
 * picker writes the choice to the application controller; a tracked render reads it there and
 * calls showTab(), which replaces the tab widget and sets progress_ going. Animation steps and
 * resizes of the host both end in placeTabs(), which works out positions and opacities from
 * progress_ and retires the old tab once the slide is over.
 */
#include "settings/settings_view.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "model/strings.h"
#include "settings/kit/app_icon_badge.h"
#include "settings/kit/aurora_background.h"
#include "settings/kit/capsule_picker.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_label.h"
#include "settings/kit/kit_layout.h"
#include "settings/kit/transition.h"
#include "settings/notes_settings_view.h"
#include "settings/settings_controls.h"

namespace brim {

SettingsView::SettingsView(KitEnvironment& environment, AppController& controller, GeneralSettingsView::Services services,
                           QWidget* parent)
    : QWidget(parent),
      environment_(environment),
      controller_(controller),
      services_(std::move(services)),
      progress_(environment.frames(), 1, [this] { placeTabs(); }) {
    KitEnvironment& env = environment_;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new AuroraBackground(env);
    outer->addWidget(background);

    auto* stack = new QVBoxLayout(background);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    header_ = new QWidget;
    auto* header = new QHBoxLayout(header_);
    // The window manager's title bar sits above the content: the header starts right under it.
    header->setContentsMargins(26, 8, 26, 10);
    header->setSpacing(14);
    addKitWidget(*header, new AppIconBadge(env, 58), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new KitLabel(env, Strings::settingsHeaderTitle(), kitFont(24, QFont::Bold), KitColor::primary()));
    titles->addWidget(new KitLabel(env, Strings::settingsHeaderSubtitle(), kitFont(13, QFont::Medium), KitColor::secondary()));
    header->addLayout(titles);
    header->addStretch(1);
    header->addSpacing(16);
    AppController& app = controller_;
    picker_ = new CapsulePicker<SettingsTab>(
        env,
        {{SettingsTab::general, Strings::settingsGeneralTab(), QStringLiteral("gearshape.fill"), GlossTint::indigo()},
         {SettingsTab::notes, Strings::settingsNotesTab(), QStringLiteral("note.text"), GlossTint::orange()}},
        Binding<SettingsTab>{[&app] { return app.settingsTab(); }, [&app](const SettingsTab& tab) { app.setSettingsTab(tab); }},
        true);
    addKitWidget(*header, picker_, 0, Qt::AlignVCenter);
    stack->addWidget(header_);

    // The area under the header: it clips the tabs and lays them out itself, so that they can slide.
    host_ = new ResizeNotifier([this] { placeTabs(); });
    stack->addWidget(host_, 1);

    // Comes last because renderNow() leads straight to showTab(), which needs host_ as the parent
    // of the first tab.
    render_ = std::make_unique<TrackedRender>(env.loop(), [this] { showTab(controller_.settingsTab()); });
    render_->renderNow();
}

SettingsView::~SettingsView() = default;

// Both getters give null while the other tab is current, so callers must check.
GeneralSettingsView* SettingsView::generalTab() const { return qobject_cast<GeneralSettingsView*>(current_); }
NotesSettingsView* SettingsView::notesTab() const { return qobject_cast<NotesSettingsView*>(current_); }

void SettingsView::showTab(SettingsTab tab) {
    if (shown_ == tab) return;
    // The first tab has no predecessor to slide away from, so it appears in place, as does a
    // change made while the window is hidden.
    const bool animated = shown_.has_value() && !environment_.reduceMotion() && isVisible();
    shown_ = tab;
    // A quick second switch can come while an older tab is still leaving; that one goes at once,
    // so at most two tabs exist.
    delete leaving_;
    leaving_ = nullptr;
    if (current_) {
        if (animated) {
            leaving_ = current_;
            leaving_->setAttribute(Qt::WA_TransparentForMouseEvents);
        } else {
            delete current_;
        }
    }
    // The General tab lives at the leading edge, the Notes tab at the trailing one.
    direction_ = tab == SettingsTab::notes ? 1 : -1;
    // This runs inside render_'s tracked callback. Without the guard, whatever the tab's
    // constructor reads would count as a dependency of the tab selection.
    withoutObservationTracking([&] {
        if (tab == SettingsTab::general)
            current_ = new GeneralSettingsView(environment_, controller_, services_, host_);
        else
            current_ = new NotesSettingsView(environment_, controller_, host_);
    });
    // The widget owns its effect, and setting a new one deletes the old. A tab that starts leaving
    // in the middle of its entry therefore gets a fresh effect here.
    current_->setGraphicsEffect(new SnapshotOpacityEffect(*current_));
    if (leaving_) leaving_->setGraphicsEffect(new SnapshotOpacityEffect(*leaving_));
    progress_.jump(animated ? 0 : 1);
    placeTabs();
    // Qt does not show a child added to a visible parent by itself; placing it first keeps it from
    // appearing at the wrong spot.
    current_->show();
    if (animated) progress_.setTarget(1, tabAnimation());
}

void SettingsView::placeTabs() {
    const QRect area = host_->rect();
    const double t = progress_.value();
    const int width = area.width();
    if (current_) {
        // With width 780, direction_ 1 and t 0.25, the new tab sits at x = 585 and the old one at
        // -195, exactly one width apart.
        current_->setGeometry(area.translated(qRound(direction_ * width * (1 - t)), 0));
        if (auto* effect = qobject_cast<SnapshotOpacityEffect*>(current_->graphicsEffect())) {
            // At t = 1 the effect is removed for good; should t dip below 1 afterwards, the cast
            // yields null and the tab stays opaque.
            if (t >= 1)
                current_->setGraphicsEffect(nullptr);
            else
                effect->setOpacity(std::clamp(t, 0.0, 1.0));
        }
    }
    if (leaving_) {
        leaving_->setGeometry(area.translated(qRound(-direction_ * width * t), 0));
        if (auto* effect = qobject_cast<SnapshotOpacityEffect*>(leaving_->graphicsEffect()))
            effect->setOpacity(std::clamp(1 - t, 0.0, 1.0));
        // Reaching 1 is not enough while the value still moves. The tab is hidden at once because
        // deleteLater() waits for the event loop, and the pointer is cleared so that showTab()
        // cannot delete it again.
        if (!progress_.isMoving() && t >= 1) {
            leaving_->deleteLater();
            leaving_->hide();
            leaving_ = nullptr;
        }
    }
}

}  // namespace brim
