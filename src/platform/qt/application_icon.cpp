/*
 * Supplies two icons whose engines decide at each request whether to hand out a picture. The first
 * draws through a callback and keeps the result in an inner QIcon, to which painting and pixmap
 * requests are forwarded. Before forwarding they consult a per-thread count of live
 * WithoutApplicationIcon objects and give nothing while it is above zero. The second icon never
 * has a picture, yet reports itself as not null.
 */
#include "platform/qt/application_icon.h"

#include <QIconEngine>
#include <QPainter>

namespace brim {

namespace {

// A count and not a flag, so scopes can nest: two live objects make 2, and destroying the inner
// one leaves 1, which still withholds the pictures.
thread_local int scopes = 0;

// Makes the icon, every side of it, the first time a picture is asked for outside a scope. Its
// sizes are known without drawing, and stay the same in a scope: a window system that found none
// would try sizes of its own.
class ApplicationIconEngine final : public QIconEngine {
public:
    ApplicationIconEngine(QList<int> sides, std::function<QImage(int)> draw)
        : sides_(std::move(sides)), draw_(std::move(draw)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        if (!WithoutApplicationIcon::isActive()) icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return WithoutApplicationIcon::isActive() ? QPixmap() : icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return WithoutApplicationIcon::isActive() ? QPixmap() : icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : sides_) sizes.append(QSize(side, side));
        return sizes;
    }
    bool isNull() override { return sides_.isEmpty(); }
    // The copy takes icon_ along, so a clone made after drawing reuses the pictures, while one
    // made before draws its own set on first need.
    QIconEngine* clone() const override { return new ApplicationIconEngine(*this); }
    QString key() const override { return QStringLiteral("brimoleta-application"); }

private:
    // An icon_ that is still null means nothing was drawn yet; the first call draws every side and
    // later calls return the same icon. With no sides it stays null and draw_ is not called.
    const QIcon& icon() {
        if (icon_.isNull())
            for (const int side : sides_) icon_.addPixmap(QPixmap::fromImage(draw_(side)));
        return icon_;
    }

    QList<int> sides_;
    std::function<QImage(int)> draw_;
    QIcon icon_;  // made by icon()
};

class NoPictureEngine final : public QIconEngine {
public:
    void paint(QPainter*, const QRect&, QIcon::Mode, QIcon::State) override {}
    QPixmap pixmap(const QSize&, QIcon::Mode, QIcon::State) override { return {}; }
    QPixmap scaledPixmap(const QSize&, QIcon::Mode, QIcon::State, qreal) override { return {}; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(1, 1)}; }
    // QIcon::isNull() asks the engine, so this answer is what makes the icon count as set.
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new NoPictureEngine; }
    QString key() const override { return QStringLiteral("brimoleta-no-picture"); }
};

}  // namespace

QIcon applicationIcon(QList<int> sides, std::function<QImage(int side)> draw) {
    return QIcon(new ApplicationIconEngine(std::move(sides), std::move(draw)));
}

QIcon noPictureIcon() {
    // The QIcon owns the engine, and every caller gets a copy sharing it.
    static const QIcon icon(new NoPictureEngine);
    return icon;
}

WithoutApplicationIcon::WithoutApplicationIcon() { ++scopes; }
WithoutApplicationIcon::~WithoutApplicationIcon() { --scopes; }
bool WithoutApplicationIcon::isActive() { return scopes > 0; }

}  // namespace brim
