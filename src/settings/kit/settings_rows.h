#pragma once
// The building blocks of the settings forms: titled sections on glass cards, their rows, the
// separators between rows and the explanatory lines under them.
//
//     auto* section = new SettingsSection(env, tr("Démarrage"), "sunrise.fill", GlossTint::green());
//     auto* toggle = new GlossSwitch(env, GlossToggleStyle{GlossTint::green()}, title);
//     section->addWidget(new SettingsRow(env, "power", GlossTint::green(), title, std::nullopt, toggle));
//     section->addWidget(new RowDivider(env));
//     section->addWidget(new SettingsRow(...));

#include <QVBoxLayout>
#include <QWidget>

#include <optional>

#include "platform/tracked_render.h"
#include "settings/kit/animation.h"
#include "settings/kit/gloss_tint.h"
#include "settings/kit/kit_environment.h"

namespace brim {

class GlassCard;
class KitLabel;

// A titled card that stacks its content vertically with no spacing: a header (the symbol in the
// tint's gradient and the title, presented to screen readers as one heading), and under it the
// content on a glass card with corner radius 16.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    SettingsSection(KitEnvironment& environment, const QString& title, const QString& symbol, const GlossTint& tint,
                    QWidget* parent = nullptr);

    // Adds a row, a divider or a footnote under what the card holds.
    void addWidget(QWidget* widget);
    QVBoxLayout& contentLayout() const { return *content_; }
    GlassCard& card() const { return *card_; }
    QWidget& header() const { return *header_; }

private:
    QWidget* header_;
    GlassCard* card_;
    QVBoxLayout* content_;
};

// One line of a section: the symbol's tile, the title with an optional footnote under it, which
// wraps onto as many lines as it needs, and a trailing control at the far end. Under the pointer
// the row takes a faint wash of its tint.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    // The row takes `trailing` (a switch, a button, a badge, a picker, a slider...), which may be
    // null.
    SettingsRow(KitEnvironment& environment, const QString& symbol, const GlossTint& tint, const QString& title,
                const std::optional<QString>& footnote, QWidget* trailing, QWidget* parent = nullptr);

    QWidget* trailing() const { return trailing_; }
    KitLabel& titleLabel() const { return *title_; }
    KitLabel* footnoteLabel() const { return footnote_; }
    bool isHovering() const { return hovering_; }
    // 0 at rest, 1 under the pointer.
    qreal hoverProgress() const { return hover_.value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    KitEnvironment& environment_;
    GlossTint tint_;
    KitLabel* title_;
    KitLabel* footnote_ = nullptr;
    QWidget* trailing_;
    bool hovering_ = false;
    AnimatedValue hover_;
};

// The separator between two rows of a section, inset past the rows' tiles.
class RowDivider : public QWidget {
    Q_OBJECT
public:
    explicit RowDivider(KitEnvironment& environment, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& environment_;
    ColorScheme scheme_ = ColorScheme::light;
    TrackedRender render_;
};

// A full-width explanatory line under a row, indented to the row's text, with an optional symbol
// before it. Text and symbol are drawn in `color`; the text wraps.
class RowFootnote : public QWidget {
    Q_OBJECT
public:
    RowFootnote(KitEnvironment& environment, const QString& text, const KitColor& color,
                const std::optional<QString>& symbol = std::nullopt, QWidget* parent = nullptr);

    KitLabel& label() const { return *label_; }
    const std::optional<QString>& symbol() const { return symbol_; }

private:
    std::optional<QString> symbol_;
    KitLabel* label_;
};

}  // namespace brim
