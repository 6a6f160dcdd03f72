#pragma once
// The symbol tile of the kit: a rounded square shaded with a tint, with a white symbol, casting a
// tinted shadow. It is decorative: the row or label beside it carries the meaning, and screen
// readers skip it. Every proportion follows its size, so a small chip looks like a large one.

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include "settings/kit/gloss_tint.h"
#include "settings/kit/shadows.h"

namespace brim {

class IconChip : public QWidget {
    Q_OBJECT
public:
    IconChip(QString symbol, GlossTint tint, qreal size, QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    const GlossTint& tint() const { return tint_; }
    qreal chipSize() const { return size_; }
    void setSymbol(const QString& symbol);
    void setTint(const GlossTint& tint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The tile over `rect` (a square), without its shadow.
    static void paint(QPainter& painter, const QRectF& rect, const QString& symbol, const GlossTint& tint);
    static KitShadow shadow(const QRectF& rect, const GlossTint& tint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF tileRect() const;
    void changed();

    QString symbol_;
    GlossTint tint_;
    qreal size_;
    QImage image_;  // the tile at the last scale drawn
    ShadowCaster caster_;
};

}  // namespace brim
