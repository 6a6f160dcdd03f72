/*
 * Paints widgets' shadows on an ancestor, the host, so that they can spill past the casting
 * widget's rectangle and still lie under the host's children. A caster climbs from its owner to
 * the nearest host, watches the widgets on the way and registers with the host's ShadowLayer. The
 * layer intercepts the host's paint events, lets the host draw itself, then has each caster draw.
 * Images come from the caster's own cache, then from a store shared by all casters, and are
 * rendered when both miss. Changes of place, size, visibility or parent invalidate the old and new
 * areas on the host.
 */
#include "settings/kit/shadows.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <unordered_map>

#include "ui/painting.h"

namespace brim {

namespace {

constexpr const char* hostProperty = "brimShadowHost";

// True for the widget directly inside a scroll area's viewport. Shadows painted on it scroll along
// with the content instead of staying fixed to the viewport.
bool isScrollContent(const QWidget& widget) {
    QWidget* viewport = widget.parentWidget();
    auto* area = viewport ? qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->viewport() == viewport;
}

bool isHost(const QWidget& widget) {
    return widget.property(hostProperty).toBool() || widget.isWindow() || isScrollContent(widget);
}

// The square root of the area factor, one figure for both axes: doubling both gives 2, a rotation
// gives 1, and a stretch of 4 by 1 gives 2. The absolute value admits mirrored transforms.
qreal scaleOf(const QTransform& transform) { return std::sqrt(std::abs(transform.determinant())); }

// The area a shadow can darken, in the caster's coordinates.
QRectF reach(const KitShadow& shadow) {
    const QRectF shape = shadow.mask.isNull() ? shadow.path.boundingRect() : shadow.maskRect;
    // Three standard deviations and 2 for rounding: a radius of 4 gives 14 on each side. A
    // shrinking transform does not reduce the margin, because the blur is not shrunk with the
    // shape.
    const qreal margin = 3 * shadow.radius * std::max<qreal>(1, scaleOf(shadow.transform)) + 2;
    return shadow.transform.mapRect(shape).translated(shadow.offset).adjusted(-margin, -margin, margin, margin);
}

// Works in device pixels relative to the caster's origin. The offset goes through `linear` but not
// through the shadow's own transform, so scaling or turning the shape leaves its shadow's
// displacement alone.
ShadowImage renderMaskShadow(const KitShadow& shadow, const QTransform& linear) {
    const QTransform shape = shadow.transform * linear;
    const QPointF offset = linear.map(shadow.offset);
    const qreal sigma = shadow.radius * scaleOf(linear);
    // Room for the blur to fade out: a radius of 4 at a scale of 2 gives a sigma of 8 and a margin
    // of 25.
    const int margin = static_cast<int>(std::ceil(3 * sigma)) + 1;
    const QRect box = shape.mapRect(shadow.maskRect).translated(offset).toAlignedRect().adjusted(-margin, -margin, margin, margin);
    if (box.isEmpty()) return {};
    QImage shade(box.size(), QImage::Format_ARGB32_Premultiplied);
    shade.fill(Qt::transparent);
    {
        // The inner block ends the painter before gaussianBlur works on the same image.
        QPainter painter(&shade);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The last translation moves the box's top-left corner to pixel (0, 0) of the image.
        painter.setTransform(shape * QTransform::fromTranslate(offset.x() - box.left(), offset.y() - box.top()));
        painter.drawImage(shadow.maskRect, shadow.mask);
        painter.resetTransform();
        // SourceIn keeps the mask's alpha and replaces its colours, so the fill turns the mask
        // into a silhouette in the shadow's colour. The transform is reset first so that the fill
        // covers the image exactly.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shade.rect(), shadow.color);
    }
    gaussianBlur(shade, sigma);
    return {std::move(shade), box.topLeft()};
}

size_t hashOf(const KitShadow& shadow, const QTransform& linear) {
    // The cache key stands for the mask's pixels without reading them; copies of an image share
    // it.
    size_t seed = qHashMulti(0, shadow.mask.cacheKey(), shadow.maskRect.x(), shadow.maskRect.y(), shadow.maskRect.width(),
                             shadow.maskRect.height(), shadow.color.rgba(), shadow.radius, shadow.offset.x(), shadow.offset.y());
    for (const QTransform& t : {shadow.transform, linear})
        seed = qHashMulti(seed, t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy());
    for (int i = 0; i < shadow.path.elementCount(); ++i) {
        const QPainterPath::Element e = shadow.path.elementAt(i);
        seed = qHashMulti(seed, int(e.type), e.x, e.y);
    }
    return seed;
}

// Rendered shadows, shared by all casters: the views of a tab made again, and the many chips,
// rows and buttons of one shape and tint, find theirs made. The oldest go once the images take
// more than a few screenfuls.
class ShadowStore {
public:
    static ShadowStore& shared() {
        static ShadowStore store;
        return store;
    }

    ShadowImage image(const KitShadow& shadow, const QTransform& linear) {
        const size_t key = hashOf(shadow, linear);
        // Different shadows can have the same hash, so a hit also needs the stored shadow and
        // transform to be equal.
        if (const auto found = entries_.find(key); found != entries_.end() && found->second.shadow == shadow &&
                                                    found->second.linear == linear) {
            found->second.used = ++clock_;
            return found->second.image;
        }
        // DropShadow receives twice the radius, whereas renderMaskShadow uses the radius itself as
        // its standard deviation.
        const DropShadow drop{shadow.color, 2 * shadow.radius, shadow.offset};
        // A mask takes precedence. The rounded-rectangle renderer is given no shape transform, so
        // it serves only untransformed shapes; the others have their path mapped first.
        ShadowImage made = !shadow.mask.isNull() ? renderMaskShadow(shadow, linear)
                           : shadow.rounded && shadow.transform.isIdentity()
                               ? renderRoundedRectShadow(*shadow.rounded, linear, drop)
                               : renderShadow(shadow.transform.map(shadow.path), linear, drop);
        bytes_ += made.image.sizeInBytes();
        // The new entry carries the highest stamp, so the eviction that follows removes others
        // before it. One entry stays even if it exceeds the limit alone.
        entries_[key] = Entry{shadow, linear, made, ++clock_};
        while (bytes_ > byteLimit && entries_.size() > 1) dropOldest();
        return made;
    }

private:
    static constexpr qsizetype byteLimit = 32 * 1024 * 1024;
    struct Entry {
        KitShadow shadow;
        QTransform linear;
        ShadowImage image;
        quint64 used = 0;
    };
    // Least recently used goes first, found by scanning the whole map. Casters still holding the
    // image keep it, since QImage shares its data by reference count.
    void dropOldest() {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.used < oldest->second.used) oldest = it;
        bytes_ -= oldest->second.image.image.sizeInBytes();
        entries_.erase(oldest);
    }

    std::unordered_map<size_t, Entry> entries_;
    qsizetype bytes_ = 0;
    quint64 clock_ = 0;
};

// Every caster alive, for ShadowCaster::castersIn.
QList<ShadowCaster*>& allCasters() {
    static QList<ShadowCaster*> casters;
    return casters;
}

// Paints the shadows cast onto one host, between the host's own painting and its children's.
class ShadowLayer final : public QObject {
public:
    static ShadowLayer* find(QWidget& host) {
        // Direct children only, so that the layer of a host nested inside this one is not taken
        // for its own. The class has no Q_OBJECT, hence dynamic_cast.
        return dynamic_cast<ShadowLayer*>(host.findChild<QObject*>(QLatin1String(name), Qt::FindDirectChildrenOnly));
    }
    static ShadowLayer& of(QWidget& host) {
        if (ShadowLayer* layer = find(host)) return *layer;
        // The host becomes the layer's parent and deletes it.
        return *new ShadowLayer(host);
    }

    void add(ShadowCaster* caster) {
        if (!casters_.contains(caster)) casters_.append(caster);
    }
    void remove(ShadowCaster* caster) { casters_.removeAll(caster); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &host_ || event->type() != QEvent::Paint || painting_) return false;
        painting_ = true;
        // The host paints itself first: the shadows lie over its background.
        static_cast<QObject&>(host_).event(event);
        casters_.removeAll(nullptr);
        if (!casters_.isEmpty()) {
            QPainter painter(&host_);
            painter.setClipRegion(static_cast<QPaintEvent*>(event)->region());
            for (const QPointer<ShadowCaster>& caster : std::as_const(casters_)) {
                if (caster) caster->paintOnHost(painter);
            }
        }
        painting_ = false;
        // Stops normal delivery, which would paint the host a second time over the shadows.
        // Filters installed on the host before this one do not see the event either.
        return true;
    }

private:
    static constexpr const char* name = "brimShadowLayer";

    explicit ShadowLayer(QWidget& host) : QObject(&host), host_(host) {
        setObjectName(QLatin1String(name));
        host.installEventFilter(this);
    }

    QWidget& host_;
    QList<QPointer<ShadowCaster>> casters_;
    bool painting_ = false;
};

}  // namespace

bool KitShadow::operator==(const KitShadow& other) const {
    // Masks are compared by cache key: equal pixels in separately made images count as different,
    // which costs a new rendering but no wrong picture.
    return path == other.path && mask.cacheKey() == other.mask.cacheKey() && maskRect == other.maskRect &&
           transform == other.transform && color == other.color && radius == other.radius && offset == other.offset;
}

// Mark the widget before casters below it look for a host: one already attached keeps its host
// until a parent changes along its chain.
void makeShadowHost(QWidget& widget) { widget.setProperty(hostProperty, true); }

// No host is sought yet, since the owner may not be in its final place; that waits for the first
// call to host().
ShadowCaster::ShadowCaster(QWidget& owner) : QObject(&owner), owner_(owner) { allCasters().append(this); }

ShadowCaster::~ShadowCaster() {
    allCasters().removeOne(this);
    // The host may be on its way out together with the owner: repaint it later, if it stays.
    if (host_ && !lastBounds_.isEmpty()) {
        // The caster is gone when this runs, so the lambda holds copies. The host is the timer's
        // context, which drops the call if the host dies first.
        QTimer::singleShot(0, host_.data(), [host = host_, bounds = lastBounds_] {
            if (host) host->update(bounds);
        });
    }
    detach();
}

QList<ShadowCaster*> ShadowCaster::castersIn(const QWidget& widget) {
    QList<ShadowCaster*> inside;
    for (ShadowCaster* caster : std::as_const(allCasters())) {
        // The climb starts at the owner itself, so a caster owned by `widget` counts as inside it.
        for (const QWidget* w = &caster->owner_; w; w = w->parentWidget()) {
            if (w == &widget) {
                inside.append(caster);
                break;
            }
        }
    }
    return inside;
}

void ShadowCaster::setShadows(QList<KitShadow> shadows) {
    if (shadows == shadows_) return;
    shadows_ = std::move(shadows);
    repaintHost();
}

QWidget* ShadowCaster::host() {
    if (!host_) attach();
    return host_;
}

void ShadowCaster::attach() {
    detach();
    QWidget* widget = &owner_;
    QList<QPointer<QWidget>> chain;
    // The owner is passed over even if it qualifies as a host, because its shadow belongs behind
    // it. If the parents run out, nothing is attached and host() tries again next time.
    while (widget && (widget == &owner_ || !isHost(*widget))) {
        chain.append(widget);
        widget = widget->parentWidget();
    }
    if (!widget) return;
    host_ = widget;
    watched_ = chain;
    // The host too: a host that was only a window for want of a parent stops being one when it
    // gets a parent.
    watched_.append(host_);
    for (const QPointer<QWidget>& w : std::as_const(watched_)) w->installEventFilter(this);
    ShadowLayer::of(*host_).add(this);
}

void ShadowCaster::detach() {
    for (const QPointer<QWidget>& w : std::as_const(watched_)) {
        if (w) w->removeEventFilter(this);
    }
    watched_.clear();
    if (host_) {
        // Uses find(), not of(), so that detaching does not create a layer.
        if (ShadowLayer* layer = ShadowLayer::find(*host_)) layer->remove(this);
    }
    host_ = nullptr;
}

bool ShadowCaster::eventFilter(QObject* watched, QEvent* event) {
    // Shadows are placed relative to the host, so its own moves and visibility do not affect them.
    if (watched == host_ && event->type() != QEvent::ParentChange) return false;
    switch (event->type()) {
    case QEvent::ParentChange:
        // The old area must be invalidated before detach() forgets the host. The bounds are then
        // cleared because they are in the old host's coordinates; repaintHost() attaches to the
        // new one.
        if (host_) host_->update(lastBounds_);
        lastBounds_ = {};
        detach();
        repaintHost();
        break;
    // Any watched widget between owner and host can shift or hide the owner, so these events count
    // for the whole chain.
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        repaintHost();
        break;
    default: break;
    }
    return false;
}

ShadowCaster::Placement ShadowCaster::placementIn(const QWidget& widget) const {
    Placement place;
    place.position = owner_.mapTo(&widget, QPointF());
    for (const QWidget* w = &owner_; w && w != &widget; w = w->parentWidget()) {
        // mapTo() knows nothing of graphics effects, so their offsets are added here and their
        // opacities multiplied: 0.5 inside 0.8 gives 0.4. The effect of `widget` itself is left
        // out.
        if (const auto* effect = dynamic_cast<const ShiftingEffect*>(w->graphicsEffect())) {
            place.opacity *= effect->drawnOpacity();
            place.position += effect->drawnOffset();
        }
    }
    return place;
}

QRect ShadowCaster::boundsOnHost() const { return host_ ? reachIn(*host_) : QRect(); }

QRect ShadowCaster::reachIn(const QWidget& layer) const {
    if (shadows_.isEmpty()) return {};
    QRectF area;
    for (const KitShadow& shadow : shadows_) area |= reach(shadow);
    return area.translated(placementIn(layer).position).toAlignedRect();
}

void ShadowCaster::repaintHost() {
    if (!host()) return;
    const QRect now = boundsOnHost();
    // Both areas are needed, or the shadow would linger where it was: an area 50 wide moved from x
    // 10 to 30 repaints from 10 to 80.
    host_->update(lastBounds_ | now);
    lastBounds_ = now;
}

void ShadowCaster::paintOnHost(QPainter& painter) {
    // `carried_` silences this path but not paintInLayer(). isVisibleTo() asks about the widgets
    // up to the host, not whether the host is on screen.
    if (carried_ || shadows_.isEmpty() || !host_ || !owner_.isVisibleTo(host_)) return;
    paint(painter, placementIn(*host_));
}

void ShadowCaster::paintInLayer(QPainter& painter, const QWidget& layer) {
    if (shadows_.isEmpty() || !owner_.isVisibleTo(&layer)) return;
    paint(painter, placementIn(layer));
}

void ShadowCaster::paint(QPainter& painter, const Placement& place) {
    if (place.opacity <= 0) return;
    const QTransform toDevice = QTransform::fromTranslate(place.position.x(), place.position.y()) * painter.deviceTransform();
    // Without the translation, one image serves a shape wherever it stands.
    const QTransform linear(toDevice.m11(), toDevice.m12(), toDevice.m21(), toDevice.m22(), 0, 0);
    // Rounded to whole device pixels: a position of 10.25 at a scale of 2 is 20.5 and becomes 21.
    const QPoint shift(static_cast<int>(std::lround(toDevice.dx())), static_cast<int>(std::lround(toDevice.dy())));

    painter.save();
    // setOpacity() replaces the painter's value, so the two are multiplied to keep an opacity
    // already in force.
    painter.setOpacity(painter.opacity() * place.opacity);
    for (qsizetype i = 0; i < shadows_.size(); ++i) {
        const Rendered& shade = rendered(i, linear);
        if (!shade.image.isNull()) drawAtDevicePixel(painter, shade.origin + shift, shade.image);
    }
    painter.restore();
}

const ShadowCaster::Rendered& ShadowCaster::rendered(qsizetype index, const QTransform& linear) {
    // The cache runs parallel to `shadows_`. The returned reference points into it, so use it
    // before a call that may resize it.
    cache_.resize(shadows_.size());
    Rendered& made = cache_[index];
    const KitShadow& shadow = shadows_[index];
    // A null image marks a slot not yet filled, or a shadow that came out empty; both ask the
    // store again.
    if (!(made.shadow == shadow) || made.linear != linear || made.image.isNull()) {
        ShadowImage image = ShadowStore::shared().image(shadow, linear);
        made = {shadow, linear, std::move(image.image), image.origin};
    }
    return made;
}

}  // namespace brim
