#pragma once
// What the process environment says about how the application runs.

#include <QtGlobal>

namespace brim {

// True when the process runs as the host of a test suite: the environment holds the variable
// "XCTestConfigurationFilePath", whatever its value. The application then keeps to a separate
// notes file and preferences suite and starts nothing.
inline bool isRunningTests() { return qEnvironmentVariableIsSet("XCTestConfigurationFilePath"); }

}  // namespace brim
