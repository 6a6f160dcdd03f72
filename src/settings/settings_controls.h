#pragma once
// Small pieces that the settings views build alike: a row by its symbol name, a switch bound to a
// value, the scroll area of a tab, which shows the window's backdrop through, and a plain widget
// that tells when its size changes.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "settings/kit/binding.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_environment.h"


namespace brim {

class GlossSwitch;
class KitScrollArea;
class SettingsRow;

SettingsRow* settingsRow(KitEnvironment& environment, const char* symbol, const GlossTint& tint, const QString& title,
                         QWidget* trailing, const std::optional<QString>& footnote = std::nullopt);

GlossSwitch* boundSwitch(KitEnvironment& environment, const GlossTint& tint, const QString& title, Binding<bool> value);

// A kit scroll area that fills `owner` and holds `content`, both transparent.
KitScrollArea* fillWithScrollArea(QWidget& owner, QWidget* content);

// A widget whose children are placed by its owner: `resized` runs after each change of its size.
class ResizeNotifier : public QWidget {
public:
    explicit ResizeNotifier(std::function<void()> resized) : resized_(std::move(resized)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        resized_();
    }

private:
    std::function<void()> resized_;
};

}  // namespace brim
