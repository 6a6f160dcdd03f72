#pragma once
// A slim vertical scroll bar without arrows: only a handle with round ends in the ink of the scroll
// bar's palette (WindowText), over a clear groove, a little stronger under the pointer. The notes
// and the settings windows draw their scroll bars with it, each with its own measures.
//
// A scroll bar can keep further room at its ends (setScrollBarEndInsets), for example to stay clear
// of the round corners of the card it lies in.

#include <QProxyStyle>

class QScrollBar;

namespace brim {

class SlimScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    struct Look {
        int width;           // the scroll bar's extent
        QMargins groove;     // the groove inside the scroll bar
        qreal handleRadius;  // the handle's corners
        int handleMinimumLength;
        qreal handleAlpha;       // of the ink, at rest
        qreal handleHoverAlpha;  // under the pointer
    };

    explicit SlimScrollBarStyle(Look look);

    const Look& look() const { return look_; }

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    Look look_;
};

// Room that `bar`'s groove keeps at its top and bottom, beyond its style's.
void setScrollBarEndInsets(QScrollBar& bar, int top, int bottom);

}  // namespace brim
