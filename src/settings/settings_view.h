#pragma once
// The content of the settings window: a header (the application's badge, the titles and the tab
// switcher) over the selected tab, on the window's aurora backdrop. The selected tab lives in the
// application controller (settingsTab), so it survives closing the window. Each time a tab is
// selected it is built afresh; the old one slides out towards its side while the new one slides
// in from the other, both fading.

#include <QWidget>

#include <memory>

#include "app/app_controller.h"
#include "platform/tracked_render.h"
#include "settings/general_settings_view.h"
#include "settings/kit/animation.h"
#include "settings/kit/kit_environment.h"

namespace brim {

class AuroraBackground;
class CapsulePickerView;
class NotesSettingsView;

class SettingsView : public QWidget {
    Q_OBJECT
public:
    static Animation tabAnimation() { return Animation::spring(0.38, 0.78); }

    SettingsView(KitEnvironment& environment, AppController& controller, GeneralSettingsView::Services services,
                 QWidget* parent = nullptr);
    ~SettingsView() override;

    // The header and the tab now shown.
    QWidget& header() const { return *header_; }
    CapsulePickerView& tabPicker() const { return *picker_; }
    QWidget* tabContent() const { return current_; }
    GeneralSettingsView* generalTab() const;
    NotesSettingsView* notesTab() const;
    // The tab on its way out, while it leaves.
    QWidget* leavingTab() const { return leaving_; }

private:
    void showTab(SettingsTab tab);
    void placeTabs();

    KitEnvironment& environment_;
    AppController& controller_;
    GeneralSettingsView::Services services_;
    QWidget* header_ = nullptr;
    CapsulePickerView* picker_ = nullptr;
    QWidget* host_ = nullptr;
    QWidget* current_ = nullptr;
    QWidget* leaving_ = nullptr;
    std::optional<SettingsTab> shown_;
    int direction_ = 1;  // +1: the new tab comes from the trailing edge
    AnimatedValue progress_;
    std::unique_ptr<TrackedRender> render_;
};

}  // namespace brim
