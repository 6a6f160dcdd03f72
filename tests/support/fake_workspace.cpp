/*
 * Moves activation between applications by rewriting `frontmost`, from which isActive() is worked
 * out by process id. Requests are logged first, so `calls` also shows those that changed nothing.
 */
#include "support/fake_workspace.h"

namespace brim::test {

void FakeWorkspace::terminate(const RunningApplication& application) {
    terminated.append(application);
    // Nothing takes over here: when the frontmost application quits, none is active until a later
    // request.
    if (frontmost == application) frontmost.reset();
    if (nextApplication == application) nextApplication.reset();
}

bool FakeWorkspace::isActive() const { return frontmost && frontmost->processIdentifier == ownPid; }

void FakeWorkspace::activate() {
    calls << QStringLiteral("activate");
    if (!isActive() && hasVisibleWindow) frontmost = own;
}

void FakeWorkspace::activate(const RunningApplication& application) {
    calls << QStringLiteral("activate %1").arg(application.processIdentifier);
    if (!isTerminated(application)) frontmost = application;
}

void FakeWorkspace::deactivate() {
    calls << QStringLiteral("deactivate");
    // `nextApplication` is kept, so a later deactivate() hands over to the same one.
    if (isActive()) frontmost = nextApplication;
}

bool FakeWorkspace::isTerminated(const RunningApplication& application) const {
    return terminated.contains(application);
}

void FakeWorkspace::showInFileManager(const QString& path) {
    calls << QStringLiteral("showInFileManager %1").arg(path);
    shownFiles << path;
}

}  // namespace brim::test
