#pragma once
// A note dragged with the pointer, across monitors of any scale. Main thread only.
//
// Desktop coordinates are Qt's: each monitor keeps its origin in pixels and has its size in
// points, so where monitors of different scales meet, coordinates jump (or leave a gap), and a
// move of the pointer measured in them can carry a note far from it. A drag follows the pointer in
// display coordinates instead (pixels of the X screen, the space of ScreenInfo::nativeBounds),
// which run on evenly from one monitor to the next.
//
// The note keeps its size in points and the spot of it that the pointer holds stays under the
// pointer. Its frame is given in the points of the monitor that holds its centre: the window
// system draws a window at the scale of that monitor and places it by the same rule, so the note
// lands where it is shown, and that monitor is where the drop stores it.

#include <QList>
#include <QString>

#include <optional>

#include "platform/geometry.h"
#include "platform/screens.h"

namespace brim {

class NoteDrag {
public:
    // How far inside a monitor the panel's centre must lie for that monitor to take it, in points:
    // the window system rounds the frame to whole points before it looks.
    static constexpr double centreMargin = 2;

    // A drag of the panel at `frame` (desktop coordinates) by the pointer at `mouse` (display
    // coordinates). The drag keeps the panel's size and `screens`, and asks nothing more of the
    // desktop while it goes on: a window system that is still moving the panel from one monitor
    // to another reports a size that is neither the old nor the new.
    NoteDrag(Point mouse, const Rect& frame, QList<ScreenInfo> screens);

    // Where the pointer holds the panel: the offset from the panel's top-left corner, in points,
    // y downwards.
    Point grab() const { return grab_; }

    // The panel's frame (desktop coordinates, its top-left corner on whole points) with the pointer
    // at `mouse`: the spot held under the pointer, on the monitor that then holds the panel's
    // centre. Where no monitor would hold it (the note pulled past the edge of the desktop, or into
    // a corner that no monitor covers), the panel stops with its centre just inside the monitor
    // under the pointer. None without screens.
    std::optional<Rect> follow(Point mouse);

    // The monitor whose points the last frame is in; before follow(), the one holding the panel.
    // Empty without screens.
    const QString& screenID() const { return screenID_; }

    friend bool operator==(const NoteDrag&, const NoteDrag&) = default;

private:
    Point grab_;
    Size size_;
    QList<ScreenInfo> screens_;
    QString screenID_;
};

}  // namespace brim
