#pragma once
// Geometry values in the desktop's global coordinates: points, origin at the bottom left of the
// main screen, y growing upwards. Backends convert to and from Qt's top-left coordinates.

#include <algorithm>
#include <cmath>

namespace brim {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    constexpr Rect() = default;
    constexpr Rect(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) {}
    constexpr Rect(Point origin, Size size) : x(origin.x), y(origin.y), width(size.width), height(size.height) {}

    constexpr Point origin() const { return {x, y}; }
    constexpr Size size() const { return {width, height}; }
    constexpr double minX() const { return x; }
    constexpr double maxX() const { return x + width; }
    constexpr double midX() const { return x + width / 2; }
    constexpr double minY() const { return y; }
    constexpr double maxY() const { return y + height; }
    constexpr double midY() const { return y + height / 2; }
    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }

    // The common part of two rectangles; an empty rectangle when they do not overlap.
    constexpr Rect intersected(const Rect& o) const {
        const double x0 = std::max(minX(), o.minX());
        const double y0 = std::max(minY(), o.minY());
        const double x1 = std::min(maxX(), o.maxX());
        const double y1 = std::min(maxY(), o.maxY());
        if (x1 <= x0 || y1 <= y0) return Rect{};
        return Rect{x0, y0, x1 - x0, y1 - y0};
    }
    constexpr bool intersects(const Rect& o) const { return !intersected(o).isEmpty(); }
    constexpr bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace brim
