#include "settings/settings_controls.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "settings/kit/gloss_switch.h"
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

QScrollArea* fillWithScrollArea(QWidget& owner, QWidget* content) {
    auto* scroll = new QScrollArea(&owner);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The window's backdrop shows through.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(&owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return scroll;
}

}  // namespace brim
