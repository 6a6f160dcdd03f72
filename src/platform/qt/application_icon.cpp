#include "platform/qt/application_icon.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace brim {

namespace {

thread_local int scopes = 0;

// Draws each side once, when first asked for. Its sizes stay the same in a scope: a window system
// that found none would try sizes of its own.
class ApplicationIconEngine final : public QIconEngine {
public:
    ApplicationIconEngine(QList<int> sides, std::function<QImage(int)> draw)
        : sides_(std::move(sides)), draw_(std::move(draw)) {
        std::sort(sides_.begin(), sides_.end());
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const QPixmap picture = pixmap(rect.size(), mode, state);
        if (picture.isNull()) return;
        const QSize size = picture.size() / picture.devicePixelRatio();
        painter->drawPixmap(QRect(QPoint(rect.x() + (rect.width() - size.width()) / 2,
                                         rect.y() + (rect.height() - size.height()) / 2),
                                  size),
                            picture);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const int wanted = std::min(size.width(), size.height());
        if (WithoutApplicationIcon::isActive() || sides_.isEmpty() || wanted <= 0) return {};
        const int side = sideFor(wanted);
        QPixmap& picture = drawn_[side];
        if (picture.isNull()) picture = QPixmap::fromImage(draw_(side));
        QPixmap result = side > wanted ? picture.scaled(wanted, wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                       : picture;
        if (mode == QIcon::Disabled) {
            QStyleOption option;
            result = QApplication::style()->generatedIconPixmap(mode, result, &option);
        }
        return result;
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap result = pixmap(size * scale, mode, state);
        result.setDevicePixelRatio(scale);
        return result;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int wanted = std::min(size.width(), size.height());
        if (sides_.isEmpty() || wanted <= 0) return {};
        const int side = std::min(sideFor(wanted), wanted);
        return {side, side};
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : sides_) sizes.append(QSize(side, side));
        return sizes;
    }
    bool isNull() override { return sides_.isEmpty(); }
    QIconEngine* clone() const override { return new ApplicationIconEngine(*this); }
    QString key() const override { return QStringLiteral("brimoleta-application"); }

private:
    // The smallest side at least `wanted`, else the largest.
    int sideFor(int wanted) const {
        for (const int side : sides_)
            if (side >= wanted) return side;
        return sides_.last();
    }

    QList<int> sides_;
    std::function<QImage(int)> draw_;
    QHash<int, QPixmap> drawn_;
};

class NoPictureEngine final : public QIconEngine {
public:
    void paint(QPainter*, const QRect&, QIcon::Mode, QIcon::State) override {}
    QPixmap pixmap(const QSize&, QIcon::Mode, QIcon::State) override { return {}; }
    QPixmap scaledPixmap(const QSize&, QIcon::Mode, QIcon::State, qreal) override { return {}; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(1, 1)}; }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new NoPictureEngine; }
    QString key() const override { return QStringLiteral("brimoleta-no-picture"); }
};

}  // namespace

QIcon applicationIcon(QList<int> sides, std::function<QImage(int side)> draw) {
    return QIcon(new ApplicationIconEngine(std::move(sides), std::move(draw)));
}

QIcon noPictureIcon() {
    static const QIcon icon(new NoPictureEngine);
    return icon;
}

WithoutApplicationIcon::WithoutApplicationIcon() { ++scopes; }
WithoutApplicationIcon::~WithoutApplicationIcon() { --scopes; }
bool WithoutApplicationIcon::isActive() { return scopes > 0; }

}  // namespace brim
