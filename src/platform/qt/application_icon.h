#pragma once
// The application's icon as every window gets it. Qt copies the application's icon, every size of
// it, into the properties of each native window it makes that has no icon of its own, and does so
// before the widget's own icon reaches the window. A window that is never shown in a task bar or a
// switcher, and of which there can be thousands (a note panel), is made inside a
// WithoutApplicationIcon scope: the application's icon then offers no picture, and nothing is
// converted or written for it. Its pictures are drawn the first time one is needed outside a
// scope: an application that only shows panels never draws them.

#include <QIcon>
#include <QImage>
#include <QList>

#include <functional>

namespace brim {

// The application's icon, square, at each of `sides` pixels, `draw(side)` making every picture the
// first time one is asked for; no picture inside a WithoutApplicationIcon scope.
QIcon applicationIcon(QList<int> sides, std::function<QImage(int side)> draw);

class WithoutApplicationIcon {
public:
    WithoutApplicationIcon();
    ~WithoutApplicationIcon();
    WithoutApplicationIcon(const WithoutApplicationIcon&) = delete;
    WithoutApplicationIcon& operator=(const WithoutApplicationIcon&) = delete;

    // True inside a scope, on this thread.
    static bool isActive();
};

// An icon that is not null, so that the application's does not stand in for it, and that offers no
// picture: a window with it carries no icon property.
QIcon noPictureIcon();

}  // namespace brim
