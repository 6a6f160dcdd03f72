#pragma once
// Facts about the process environment that several parts of the application read.

namespace brim {

// The test-host mode: true when the environment holds the variable "XCTestConfigurationFilePath",
// whatever its value (an empty value counts). In that mode the application keeps its data apart
// and starts none of its background services (updates, synchronisation, the tray item).
bool isRunningTests();

}  // namespace brim
