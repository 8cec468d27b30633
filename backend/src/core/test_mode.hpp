#pragma once
// Time limits the test command may shorten so that tests wait for the real thing without waiting
// long. They are read only in test mode (KAVIX_TEST_FUNCTIONS=1, which scripts/test sets when it
// starts the backend); a normal run ignores them.
#include <string>

namespace kavix::backend::test_mode {

bool on();

// A whole number of seconds from the named variable in test mode, within [low, high]; else fallback.
int seconds(const char* name, int fallback, int low, int high);

}  // namespace kavix::backend::test_mode
