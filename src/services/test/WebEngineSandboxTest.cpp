/*
 * Checks turnOffWebEngineSandboxWhenRoot against the effective user the test runs as. Each case
 * puts QTWEBENGINE_DISABLE_SANDBOX in a known state, makes the call with a log of its own, then
 * compares the return value, the variable and the number of log lines. The cases that start with
 * the variable set expect the same under any user; the unset case depends on root.
 */
#include "ScratchHome.h"
#include "WebEngineSandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
std::size_t Lines(const std::string& text)
{
  std::size_t count = 0;
  for (char c : text)
  {
    count += c == '\n' ? 1 : 0;
  }
  return count;
}

struct SandboxCase
{
  const char* given;    // nullptr: not set
  const char* expected; // the variable afterwards
  bool turnedOff;
};

// What happens as root; another user's environment is never touched.
TEST(WebEngineSandbox, TurnedOffOnlyForRootAndOnlyWhenTheUserDidNotChoose)
{
  const bool root = ::geteuid() == 0;
  const SandboxCase cases[] = {
    { nullptr, root ? "1" : nullptr, root },
    // A value set by the user (even one asking for the sandbox) stays.
    { "0", "0", false },
    { "", "", false },
    { "1", "1", false },
  };
  for (const SandboxCase& c : cases)
  {
    SCOPED_TRACE(c.given == nullptr ? "unset" : c.given);
    const std::string log = tevra_testing::MakeScratchDir("sandbox") + "/day.log";
    if (c.given == nullptr)
    {
      ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    }
    else
    {
      ::setenv("QTWEBENGINE_DISABLE_SANDBOX", c.given, 1);
    }
    EXPECT_EQ(turnOffWebEngineSandboxWhenRoot(log), c.turnedOff);
    const char* now = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (c.expected == nullptr)
    {
      EXPECT_EQ(now, nullptr);
    }
    else
    {
      ASSERT_NE(now, nullptr);
      EXPECT_STREQ(now, c.expected);
    }
    // When nothing was logged the file may not exist; ReadTextFile then gives empty text, and
    // Lines counts 0.
    const std::string written = tevra_testing::ReadTextFile(log);
    EXPECT_EQ(Lines(written), c.turnedOff ? 1u : 0u) << written;
    if (c.turnedOff)
    {
      EXPECT_NE(written.find("sandbox is turned off"), std::string::npos) << written;
    }
  }
  ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}
} // namespace
