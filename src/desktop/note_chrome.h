#pragma once
// The parts of a note card that the platform style would draw in its own colours, drawn instead in
// the note's text colour, taken from the widget's palette (WindowText): the slim scroll bar of a
// tall note, and the done button of the editor. One style object serves every note; nothing is
// made per note beyond the palette.

#include <QProxyStyle>

namespace brim {

class NoteChromeStyle final : public QProxyStyle {
    Q_OBJECT
public:
    // The scroll bar: this wide, its groove inset by these margins; the handle has rounded corners
    // and at least a minimum length.
    static constexpr int scrollBarWidth = 7;
    static constexpr int grooveTop = 4, grooveRight = 2, grooveBottom = 4, grooveLeft = 0;
    static constexpr qreal handleRadius = 2;
    static constexpr int handleMinimumLength = 24;
    static constexpr qreal handleAlpha = 0.3, handleHoverAlpha = 0.45;

    // The one instance, made on first use and kept until the application goes.
    static NoteChromeStyle* shared();

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    NoteChromeStyle();
};

}  // namespace brim
