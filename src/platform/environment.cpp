/*
 * Looks the variable up on every call, keeping no cached answer.
 */
#include "platform/environment.h"

#include <QtGlobal>

namespace brim {

bool isRunningTests() { return qEnvironmentVariableIsSet("XCTestConfigurationFilePath"); }

}  // namespace brim
