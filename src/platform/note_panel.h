#pragma once
// The window of one note on the desktop: borderless, above normal windows, on every workspace,
// out of the taskbar and the pager, shown without activating the application or taking the
// keyboard focus, and able to let clicks through. It never covers the application's own windows
// (alerts, settings, About) while they are up, unless it is being edited. It takes keyboard focus only when its owner
// allows it (while the note is edited) and asks for it. The real backend is an X11 window
// (X11NotePanel); tests use test::FakeNotePanel. Main thread only.

#include <functional>

#include "platform/geometry.h"

class QWidget;

namespace brim {

// Whether other applications may capture the panel's pixels (screenshots, screen sharing).
enum class NoteSharingType {
    none,      // kept out of captures
    readOnly,  // captured like any other window
};

class NotePanelPort {
public:
    virtual ~NotePanelPort() = default;

    // The panel's rectangle in desktop coordinates (origin at the bottom left of the main screen,
    // y upwards). A new panel is 220 x 40 at the origin.
    virtual Rect frame() const = 0;
    // Moves and resizes the panel, visible or not, and redraws it.
    virtual void setFrame(const Rect& frame) = 0;
    // Moves the panel and keeps its size.
    void setFrameOrigin(Point origin) { setFrame(Rect{origin, frame().size()}); }

    // Shows the panel in front of the other windows without activating the application and
    // without taking the keyboard focus. Brings an already visible panel to the front.
    virtual void orderFrontRegardless() = 0;
    // Hides the panel. It keeps its frame and content and can be shown again.
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;

    // While true, clicks and pointer movements over the panel go to whatever lies below it.
    // Changes take effect at once on a visible panel.
    virtual bool ignoresMouseEvents() const = 0;
    virtual void setIgnoresMouseEvents(bool ignores) = 0;

    // Initially readOnly. Returns whether the platform honours the type: on a desktop without
    // any means of keeping a window out of captures, asking for none is stored and returns false.
    virtual NoteSharingType sharingType() const = 0;
    virtual bool setSharingType(NoteSharingType type) = 0;

    // Whether the panel may take the keyboard focus; initially false. Clicks never give it the
    // focus; only makeKeyAndOrderFront() does, and only while this is true. Turning it off does
    // not take the focus away from a panel that holds it.
    virtual bool allowsKeyStatus() const = 0;
    virtual void setAllowsKeyStatus(bool allows) = 0;
    // Shows the panel in front and, when it allows key status, gives it the keyboard focus so
    // that typed keys reach its content. The focus may arrive after the call returns.
    virtual void makeKeyAndOrderFront() = 0;
    // Whether the panel holds the keyboard focus.
    virtual bool isKeyWindow() const = 0;
    // Called on the main thread, after the change, each time the panel takes the keyboard focus
    // (true) or loses it (false): the content then gets key events, or no longer does. The owner
    // ends editing when the user moves the focus elsewhere.
    virtual void setKeyStatusHandler(std::function<void(bool isKey)> handler) = 0;

    // Asks for the window's shadow to follow the content's new shape.
    virtual void invalidateShadow() = 0;

    // Hides the panel for good: it gives up key status, and showing it again does nothing.
    virtual void close() = 0;
    virtual bool isClosed() const = 0;

    // Hosts `content`, which fills the panel and follows its size without imposing one. The
    // panel takes ownership and deletes any earlier content.
    virtual void setContent(QWidget* content) = 0;
    virtual QWidget* content() const = 0;
    // Where content is best made: a widget made with this parent is hosted without being moved
    // from one parent to another. None when any parent will do.
    virtual QWidget* contentParent() const = 0;
    // Whether the pixels that the content leaves transparent show what lies below the panel.
    // False on a desktop without compositing: the panel is then opaque and its content should
    // paint every pixel (square corners, no see-through card).
    virtual bool isTranslucent() const = 0;
};

}  // namespace brim
