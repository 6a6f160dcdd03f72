#pragma once
// Space that panels reserve along the edges of the X screen (_NET_WM_STRUT_PARTIAL), and the
// part of one monitor it leaves free. A panel on one monitor takes nothing from the others.

#include <QList>
#include <QRect>
#include <QSize>
#include <optional>

namespace brim {

// Thickness from each edge of the X screen, and the span along that edge (both ends included).
struct Strut {
    quint32 left = 0, right = 0, top = 0, bottom = 0;
    quint32 leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    quint32 topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
    friend bool operator==(const Strut&, const Strut&) = default;
};

// From the window's _NET_WM_STRUT_PARTIAL (12 values) or, without it, its _NET_WM_STRUT (4 values,
// each edge reserved along its whole length). None when neither is usable.
std::optional<Strut> strutFromProperties(const QList<quint32>& partial, const QList<quint32>& full, QSize screen);

// `monitor` minus the areas the struts reserve on it; `screen` is the size of the X screen.
QRect workArea(const QRect& monitor, QSize screen, const QList<Strut>& struts);

}  // namespace brim
