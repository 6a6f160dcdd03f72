#pragma once
// Modal alerts. An alert has a title, a text and buttons; running it waits until the user presses
// a button and answers which one. The real backend is QtAlerts (platform/qt); tests use
// test::FakeAlerts with scripted answers.

#include <QString>
#include <QStringList>
#include <optional>

namespace brim {

// Answers of `AlertsPort::runModal`: the first button added answers 1000, the second 1001, and so
// on, wherever the buttons end up on the screen.
namespace AlertResponse {
inline constexpr int firstButton = 1000;
inline constexpr int secondButton = 1001;
inline constexpr int thirdButton = 1002;
}  // namespace AlertResponse

struct Alert {
    enum class Style { warning, informational, critical };

    // None: the desktop's plain look for a question (the application's icon when it has one).
    std::optional<Style> style;
    QString title;  // the main message, in bold
    QString text;   // the explanation below it
    // In order of importance: the first is the default button. An alert without buttons gets one
    // "OK" button.
    QStringList buttons;
    // The button that does something that cannot be undone; -1 for none. Return does not press
    // it: when the first button is destructive, the cancel button is the default one.
    int destructiveButton = -1;
    // The button that Escape and the window's close button press; -1 for the last one (the
    // "Cancel" of a question, the only button of a message).
    int cancelButton = -1;

    friend bool operator==(const Alert&, const Alert&) = default;
};

// The index of the button that Escape and closing the window stand for.
int cancelButtonIndex(const Alert& alert);
// The index of the button that Return presses.
int defaultButtonIndex(const Alert& alert);
// The answer for the button at `index`.
constexpr int responseForButton(int index) { return AlertResponse::firstButton + index; }

class AlertsPort {
public:
    virtual ~AlertsPort() = default;

    // Shows the alert in front of every window of the application, waits until it is answered and
    // returns `responseForButton` of the button pressed. Events keep being processed meanwhile.
    virtual int runModal(const Alert& alert) = 0;
    // A modal window is up: an alert of this port or any other modal window of the application.
    virtual bool isModalWindowUp() const = 0;
};

}  // namespace brim
