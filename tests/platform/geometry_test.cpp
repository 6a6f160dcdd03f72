/*
 * Checks the edges, midpoints and intersections of Rect with small whole numbers.
 */
#include <gtest/gtest.h>

#include "platform/geometry.h"

using brim::Rect;

TEST(Rect, EdgesAndMidpoints) {
    const Rect r{10, 20, 100, 50};
    EXPECT_EQ(r.minX(), 10);
    EXPECT_EQ(r.maxX(), 110);
    EXPECT_EQ(r.midX(), 60);
    EXPECT_EQ(r.minY(), 20);
    EXPECT_EQ(r.maxY(), 70);
    EXPECT_EQ(r.midY(), 45);
}

TEST(Rect, IntersectionIsEmptyWhenRectanglesOnlyTouch) {
    const Rect a{0, 0, 100, 100};
    // Both axes overlap from 50 to 100, so the size is 50 by 50, not the far corner.
    EXPECT_EQ(a.intersected(Rect{50, 50, 100, 100}), (Rect{50, 50, 50, 50}));
    EXPECT_TRUE(a.intersected(Rect{100, 0, 10, 10}).isEmpty());
    EXPECT_FALSE(a.intersects(Rect{-20, -20, 10, 10}));
}
