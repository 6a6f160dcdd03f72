#pragma once
// Keeps the note panels off the application's own windows. Unmanaged, a note panel floats above
// every window that the window manager stacks, the application's alerts, settings and About
// windows included, and restacking it below them does not hold under every window manager (some
// put it back on top at their next restack). So while one of those windows is on screen, each
// note panel that overlaps it leaves out the part it would cover (an X shape), wherever the window
// manager stacks it; when the window moves, the cut-out follows, and when it goes, the note is
// whole again. A panel being edited (one that may take the keyboard) stays whole, so that the user
// sees what they type.
//
// The application's own windows are its visible top-level Qt windows of the normal and dialog
// kinds that the window manager manages and shows on the current workspace; menus, tool windows
// and the tray icon do not count. One object serves every panel of the process; the panels
// register themselves.

#include <QList>
#include <QSet>
#include <QObject>
#include <QRect>

#include <optional>

#include "platform/x11/x11_connection.h"

namespace brim {

class X11OwnWindowGuard final : public QObject {
public:
    class Panel {
    public:
        virtual ~Panel() = default;
        // The panel's native window.
        virtual quint32 guardedWindow() const = 0;
        // Whether the panel stays whole whatever it covers.
        virtual bool staysWhole() const = 0;
        // Leaves out of the panel what lies over these rectangles of the X screen (pixels, origin
        // at its top left); an empty list makes it whole.
        virtual void leaveOut(const QList<QRect>& areas) = 0;
    };

    // The dynamic property, true, of the QWindow of a panel: a panel never counts among the
    // application's own windows, whatever its form.
    static constexpr const char* panelProperty = "brimNotePanel";

    // The object of this process, made with the first call; none without Qt on X11.
    static X11OwnWindowGuard* shared();

    void add(Panel* panel);
    void remove(Panel* panel);

    // Applies the rule to one panel now: before it is shown, after it moved.
    void apply(Panel& panel);
    // Looks again at the application's windows soon (once for a burst of calls).
    void schedule();
    // Applies the rule to every panel now.
    void applyAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit X11OwnWindowGuard(X11Connection x);

    // The rectangles of the application's own windows now on screen, their frames included.
    QList<QRect> ownWindowAreas() const;

    X11Connection x_;
    const QList<QRect>& currentAreas();

    QList<Panel*> panels_;   // in the order they came
    QSet<Panel*> members_;   // the same, to ask about one of thousands
    std::optional<QList<QRect>> areas_;  // the last answer of ownWindowAreas(), while it holds
    bool scheduled_ = false;
};

}  // namespace brim
