/*
 * Allocates kit widgets for the settings views and wires them up: a titled row, a switch attached
 * to a binding, and a scroll area that fills its owner.
 */
#include "settings/settings_controls.h"

#include <QVBoxLayout>

#include "settings/kit/gloss_switch.h"
#include "settings/kit/kit_keyboard.h"
#include "settings/kit/settings_rows.h"

namespace brim {

SettingsRow* settingsRow(KitEnvironment& environment, const char* symbol, const GlossTint& tint, const QString& title,
                         QWidget* trailing, const std::optional<QString>& footnote) {
    return new SettingsRow(environment, QLatin1String(symbol), tint, title, footnote, trailing);
}

GlossSwitch* boundSwitch(KitEnvironment& environment, const GlossTint& tint, const QString& title, Binding<bool> value) {
    auto* control = new GlossSwitch(environment, GlossToggleStyle{tint}, title);
    control->setBinding(std::move(value));
    return control;
}

KitScrollArea* fillWithScrollArea(QWidget& owner, QWidget* content) {
    auto* scroll = new KitScrollArea(&owner);
    scroll->setWidget(content);
    // QScrollArea::setWidget() turns this property on, so it is cleared after that call; set
    // earlier, it would be overridden.
    content->setAutoFillBackground(false);
    // `owner` must not have a layout yet, because Qt keeps the first one.
    auto* layout = new QVBoxLayout(&owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return scroll;
}

}  // namespace brim
