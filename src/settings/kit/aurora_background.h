#pragma once
// The soft colour backdrop of the settings and About windows: a vertical gradient with four
// large blurred colour blobs. It is drawn once for each size, scale and colour scheme into an
// image, and every repaint copies that image; it has no animation of its own.
//
// The backdrop is a container: the window's content goes inside it, on top. It gives its content
// a palette that matches the scheme, and its content's shadows fall onto it.

#include <QImage>
#include <QWidget>

#include "platform/tracked_render.h"
#include "settings/kit/kit_environment.h"

namespace brim {

class AuroraBackground : public QWidget {
    Q_OBJECT
public:
    explicit AuroraBackground(KitEnvironment& environment, QWidget* parent = nullptr);

    // The backdrop of `size` points in `scheme`, with `scale` device pixels per point.
    static QImage backdrop(QSize size, qreal scale, ColorScheme scheme);

    ColorScheme colorScheme() const { return scheme_; }
    // How many times the image was drawn; repaints that reuse it do not count.
    int renderCount() const { return renderCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& environment_;
    ColorScheme scheme_ = ColorScheme::light;
    QImage image_;
    ColorScheme imageScheme_ = ColorScheme::light;
    int renderCount_ = 0;
    TrackedRender render_;
};

}  // namespace brim
