#pragma once

// Tests that need a tool the project's scripts install (a desktop's settings daemon, a
// validator, an X server). A developer running plain ctest without the tool gets a skip that
// names it; the test command sets VELMORA_REQUIRE_TOOLS=1, where every such tool was installed
// on purpose, so a missing one is a fault of the scripts and the test fails instead of passing
// by not running.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace velmora::test {

inline bool toolsRequired()
{
    const char* value = std::getenv("VELMORA_REQUIRE_TOOLS");
    return value && std::strcmp(value, "1") == 0;
}

} // namespace velmora::test

// Use at the top of a test body or SetUp(): returns from it when `condition` does not hold.
#define VELMORA_NEEDS(condition, reason)                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            if (::velmora::test::toolsRequired())                                                                      \
                GTEST_FAIL() << "missing: " << (reason)                                                                \
                             << " (the test command installs it; VELMORA_REQUIRE_TOOLS=1 makes this a failure)";       \
            GTEST_SKIP() << "missing: " << (reason);                                                                   \
        }                                                                                                              \
    } while (0)
