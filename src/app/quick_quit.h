#pragma once
// Quitting at once when nothing is left to write.
//
// A termination signal normally reaches the main loop, which writes what is unsaved and ends the
// process. Just after thousands of notes were shown the main loop may take a second or more to
// get to it, busy in Qt's handling of the X server's events. When nothing is left to write, the
// signal handler itself ends the process instead (removing the instance's socket first), as fast
// as a program that simply dies on the signal.
//
// What is left to write is known without asking the main thread: whatever may leave something
// unwritten says so first, from any thread, before it happens (a note about to change, an editor
// about to open, a launch's request about to be taken), and only the main thread, when none of its
// work is under way (idle at the top of its loop, or just after a save), finds everything written.
// Until the program arms the quick quit, and while something is left, signals go the usual way.

#include <functional>
#include <string>

namespace brim::quick_quit {

// Something may be left to write from now on; any thread, before the change.
void somethingToWrite();
// Asks `nothingLeft` and, when it says so, records that nothing is left to write, unless
// somethingToWrite() was called meanwhile (from another thread). The main thread, at a moment
// when none of its work is under way.
void checkNow(const std::function<bool()>& nothingLeft);
bool isNothingToWrite();

// From now on, a termination signal that finds nothing to write removes `socketPath` (may be empty)
// and ends the process with status 0.
void arm(const std::string& socketPath);
void disarm();
// Called first by the signal handler: ends the process when armed and nothing is left to write,
// else returns. Only async-signal-safe calls.
void onTerminationSignal();

// checkNow() each time the main loop is about to wait at its top level (not in a modal loop),
// while something may be left. The main thread; once.
void checkWhenIdle(std::function<bool()> nothingLeft);

}  // namespace brim::quick_quit
