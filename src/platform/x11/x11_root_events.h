#pragma once
// Root-window events for the X11 backends: property changes of the root window (the window
// manager publishes the active window, the current desktop and the work area there) and keyboard
// mapping changes. Qt hands every xcb event it reads to native event filters; this one only looks.

#include <QAbstractNativeEventFilter>
#include <QObject>

#include "platform/x11/x11_connection.h"

namespace brim {

class X11RootEvents final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Adds PropertyChangeMask to the events this client selects on the root window (keeping the
    // ones Qt selected) and installs itself as a native event filter.
    explicit X11RootEvents(X11Connection x, QObject* parent = nullptr);
    ~X11RootEvents() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void rootPropertyChanged(quint32 atom);
    void keyboardMappingChanged();

private:
    X11Connection x_;
};

}  // namespace brim
