#pragma once

// Whether this build checks memory and undefined behaviour at run time (the
// sanitizer build, scripts/sanitize.sh): its code runs several times slower,
// so a test that works through a large image takes a smaller one there and
// checks the same thing on it, and its verdict does not hang on the load.
namespace tevra_testing
{
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizerBuild = true;
#else
constexpr bool SanitizerBuild = false;
#endif
} // namespace tevra_testing
