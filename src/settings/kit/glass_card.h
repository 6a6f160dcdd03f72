#pragma once
// The glass card: a translucent rounded surface with a sheen, a fine inner border and a soft
// shadow, behind a group of views. With a highlight colour, the border and the shadow take that
// colour.
//
// GlassCard is the card as a container (lay out its content inside it); glassCard() puts an
// existing view on a card. The views inside cast their shadows onto the card. Its layers are drawn
// once per size, scale and scheme and then copied, as its shadows are.

#include <QImage>
#include <QList>
#include <QWidget>

#include <optional>

#include "platform/tracked_render.h"
#include "settings/kit/kit_environment.h"
#include "settings/kit/shadows.h"

namespace brim {

class GlassCard : public QWidget {
    Q_OBJECT
public:
    GlassCard(KitEnvironment& environment, qreal cornerRadius, std::optional<QColor> highlight = std::nullopt,
              QWidget* parent = nullptr);

    qreal cornerRadius() const { return cornerRadius_; }
    const std::optional<QColor>& highlight() const { return highlight_; }
    const ShadowCaster& caster() const { return caster_; }

    // The card's layers over `rect`, without its shadows.
    static void paint(QPainter& painter, const QRectF& rect, qreal cornerRadius, const std::optional<QColor>& highlight,
                      ColorScheme scheme);
    // The card's two shadows.
    static QList<KitShadow> shadows(const QRectF& rect, qreal cornerRadius, const std::optional<QColor>& highlight,
                                    ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShadows();

    QImage face_;  // the layers as last drawn
    ColorScheme faceScheme_ = ColorScheme::light;

    KitEnvironment& environment_;
    qreal cornerRadius_;
    std::optional<QColor> highlight_;
    ColorScheme scheme_ = ColorScheme::light;
    ShadowCaster caster_;
    TrackedRender render_;
};

// Puts `content` on a new card that holds nothing else, and returns the card.
GlassCard* glassCard(KitEnvironment& environment, QWidget* content, qreal cornerRadius,
                     std::optional<QColor> highlight = std::nullopt);

}  // namespace brim
