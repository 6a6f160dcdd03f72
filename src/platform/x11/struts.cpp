#include "platform/x11/struts.h"

#include <algorithm>

namespace brim {

std::optional<Strut> strutFromProperties(const QList<quint32>& partial, const QList<quint32>& full, QSize screen) {
    if (partial.size() >= 12) {
        return Strut{partial[0], partial[1], partial[2], partial[3], partial[4],  partial[5],
                     partial[6], partial[7], partial[8], partial[9], partial[10], partial[11]};
    }
    if (full.size() >= 4) {
        const quint32 lastY = quint32(std::max(screen.height() - 1, 0));
        const quint32 lastX = quint32(std::max(screen.width() - 1, 0));
        return Strut{full[0], full[1], full[2], full[3], 0, lastY, 0, lastY, 0, lastX, 0, lastX};
    }
    return std::nullopt;
}

namespace {

// Whether [start, end] (ends included) meets [from, from + length).
bool spans(qint64 start, qint64 end, qint64 from, qint64 length) { return start < from + length && end >= from; }

}  // namespace

QRect workArea(const QRect& monitor, QSize screen, const QList<Strut>& struts) {
    // 64-bit edges: strut values are unsigned and may exceed the screen. An edge's reservation
    // that covers the whole monitor is meant for a monitor beyond it (a panel on an inner edge
    // reserves everything up to the screen's border) and is left out.
    const qint64 mx = monitor.x(), my = monitor.y(), mw = monitor.width(), mh = monitor.height();
    qint64 left = mx, top = my, right = mx + mw, bottom = my + mh;
    for (const Strut& s : struts) {
        const qint64 l = s.left, t = s.top;
        const qint64 r = qint64(screen.width()) - s.right, b = qint64(screen.height()) - s.bottom;
        if (s.left > 0 && l > mx && l < mx + mw && spans(s.leftStartY, s.leftEndY, my, mh)) left = std::max(left, l);
        if (s.right > 0 && r < mx + mw && r > mx && spans(s.rightStartY, s.rightEndY, my, mh)) right = std::min(right, r);
        if (s.top > 0 && t > my && t < my + mh && spans(s.topStartX, s.topEndX, mx, mw)) top = std::max(top, t);
        if (s.bottom > 0 && b < my + mh && b > my && spans(s.bottomStartX, s.bottomEndX, mx, mw))
            bottom = std::min(bottom, b);
    }
    if (right <= left || bottom <= top) return monitor;
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

}  // namespace brim
