#pragma once
// Small pieces that the settings views build alike: a row by its symbol name, a switch bound to a
// value, and the scroll area of a tab, which shows the window's backdrop through.

#include <QString>

#include <optional>

#include "settings/kit/binding.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_environment.h"

class QScrollArea;
class QWidget;

namespace brim {

class GlossSwitch;
class SettingsRow;

SettingsRow* settingsRow(KitEnvironment& environment, const char* symbol, const GlossTint& tint, const QString& title,
                         QWidget* trailing, const std::optional<QString>& footnote = std::nullopt);

GlossSwitch* boundSwitch(KitEnvironment& environment, const GlossTint& tint, const QString& title, Binding<bool> value);

// A vertical scroll area that fills `owner` and holds `content`, both transparent.
QScrollArea* fillWithScrollArea(QWidget& owner, QWidget* content);

}  // namespace brim
