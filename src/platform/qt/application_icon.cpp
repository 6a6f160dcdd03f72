#include "platform/qt/application_icon.h"

#include <QIconEngine>
#include <QPainter>

namespace brim {

namespace {

thread_local int scopes = 0;

// The wrapped icon's pictures, or none inside a scope. Its sizes stay the same in a scope: a
// window system that found none would try sizes of its own.
class ApplicationIconEngine final : public QIconEngine {
public:
    explicit ApplicationIconEngine(QIcon icon) : icon_(std::move(icon)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        if (!WithoutApplicationIcon::isActive()) icon_.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return WithoutApplicationIcon::isActive() ? QPixmap() : icon_.pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return WithoutApplicationIcon::isActive() ? QPixmap() : icon_.pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon_.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon_.availableSizes(mode, state);
    }
    bool isNull() override { return icon_.isNull(); }
    QIconEngine* clone() const override { return new ApplicationIconEngine(icon_); }
    QString key() const override { return QStringLiteral("brimoleta-application"); }

private:
    QIcon icon_;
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

QIcon applicationIcon(const QIcon& icon) { return QIcon(new ApplicationIconEngine(icon)); }

QIcon noPictureIcon() {
    static const QIcon icon(new NoPictureEngine);
    return icon;
}

WithoutApplicationIcon::WithoutApplicationIcon() { ++scopes; }
WithoutApplicationIcon::~WithoutApplicationIcon() { --scopes; }
bool WithoutApplicationIcon::isActive() { return scopes > 0; }

}  // namespace brim
