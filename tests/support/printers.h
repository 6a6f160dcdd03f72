/*
 * Prints rectangles and points with their coordinates, and strings in quotes.
 */
#pragma once
// Readable GoogleTest output for the platform value types.

#include <QString>
#include <ostream>

#include "platform/geometry.h"

namespace brim {

inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "Rect(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

inline void PrintTo(const Point& p, std::ostream* os) { *os << "Point(" << p.x << ", " << p.y << ")"; }

}  // namespace brim

// GoogleTest finds PrintTo through the namespace of the argument's type, and Qt can be built
// inside a namespace of its own, which these macros open.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

