#pragma once
// Sleep without a computer that sleeps: the test says when it wakes.

#include "platform/system_sleep.h"

namespace brim::test {

class FakeSystemSleep final : public SystemSleepPort {
public:
    void wake() { Q_EMIT didWake(); }
};

}  // namespace brim::test
