#pragma once
// The application's own windows besides the notes: the settings window and the About window.
// Their views live above this layer, so the application controller receives them through
// factories (AppController::Services) and knows them only as a window to show.

#include <functional>
#include <memory>

class QWidget;

namespace brim {

class AppController;

// One of the application's windows, built once and kept: closing only hides it.
class OwnWindow {
public:
    virtual ~OwnWindow() = default;
    virtual QWidget& window() = 0;
};

// Builds the window on its first showing.
using OwnWindowFactory = std::function<std::unique_ptr<OwnWindow>(AppController&)>;

}  // namespace brim
