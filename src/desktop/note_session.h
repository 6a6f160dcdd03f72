#pragma once
// What a note's panel, its view and the application controller share about one note: the editing
// state (NoteSession) and the callbacks through which the view asks for everything it does not do
// itself (NoteActions). Main thread only.

#include <QString>
#include <QUuid>

#include <functional>

#include "platform/observation.h"

namespace brim {

// The observed per-note state. Each field notifies its observers only when an assignment changes
// its value, so writing the current value on every pass of a loop starts no further pass.
class NoteSession {
public:
    static constexpr double defaultMaximumHeight = 400;

    // The note's editor is open. Only the window controller changes it.
    Observable<bool> isEditing{false};
    // The text being edited; the editor writes it as the user types.
    Observable<QString> draft;
    // The height of the displayed content, paddings included, as last measured by the view.
    Observable<double> contentHeight{0};
    // The tallest the panel may grow; the window controller sets it from the note's screen.
    Observable<double> maximumHeight{defaultMaximumHeight};
};

// The twelve requests of a note view, supplied by the application controller for one note. An empty
// callback is a request nobody handles.
struct NoteActions {
    std::function<void()> beginEditing;    // double-click on the content, or the menu's edit item
    std::function<void()> commitEditing;   // the editor's done button, or Ctrl+Return in the editor
    std::function<void()> cancelEditing;   // Escape in the editor
    std::function<void(const QUuid& itemID)> toggleItem;  // a checklist item's box was clicked
    std::function<void()> convert;         // the menu's convert item
    std::function<void()> duplicate;       // the menu's duplicate item
    std::function<void()> hide;            // the menu's hide item
    std::function<void()> showStyle;       // the menu's style item
    std::function<void()> deleteNote;      // the menu's delete item
    std::function<void()> dragChanged;     // a drag on the content moved
    std::function<void()> dragEnded;       // a drag on the content ended
    std::function<void(double height)> contentHeightChanged;  // the measured content height changed
};

}  // namespace brim
