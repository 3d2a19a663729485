#pragma once

#include <functional>
#include <string>

namespace tevra_testing
{
// The text of the Failure a run throws, or "no failure" when it returns;
// other exceptions go on to the test.
template <class Failure>
std::string FailureText(const std::function<void()>& run)
{
  try
  {
    run();
  }
  catch (const Failure& failure)
  {
    return failure.what();
  }
  return "no failure";
}
} // namespace tevra_testing
