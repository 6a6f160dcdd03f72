#pragma once
// A desktop of applications set by the test. The active application is a field; activation
// requests change it the way a window manager would and are recorded in `calls`.

#include <QList>
#include <QStringList>
#include <optional>

#include "platform/workspace.h"

namespace brim::test {

class FakeWorkspace final : public WorkspacePort {
public:
    static constexpr qint32 ownPid = 4242;

    // This application, through its frontmost window.
    RunningApplication own{ownPid, 1};
    // The active application; none when no window is active.
    std::optional<RunningApplication> frontmost;
    // activate() finds a window of ours to activate.
    bool hasVisibleWindow = true;
    // What deactivate() hands activation to; none leaves no application active.
    std::optional<RunningApplication> nextApplication;
    // Applications with no window left (see terminate()).
    QList<RunningApplication> terminated;
    // "activate", "activate 1234", "deactivate", "showInFileManager /path"
    QStringList calls;
    QStringList shownFiles;

    // The application quits: it is no longer frontmost and can no longer be activated.
    void terminate(const RunningApplication& application);

    std::optional<RunningApplication> frontmostApplication() const override { return frontmost; }
    qint32 currentProcessIdentifier() const override { return ownPid; }
    bool isActive() const override;
    void activate() override;
    void activate(const RunningApplication& application) override;
    void deactivate() override;
    bool isTerminated(const RunningApplication& application) const override;
    void showInFileManager(const QString& path) override;
};

}  // namespace brim::test
