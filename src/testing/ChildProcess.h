#pragma once

#include <gtest/gtest.h>

#include <functional>

namespace tevra_testing
{
// Runs the call in a forked child process and passes when the child answered
// true. A call that ends its process (an abort inside a library, a crash)
// fails the calling test with the signal that ended the child, instead of
// ending the test program. The child leaves with _exit, so nothing of the
// parent's state is flushed or torn down twice.
::testing::AssertionResult AnswersInAChild(const std::function<bool()>& call);
} // namespace tevra_testing
