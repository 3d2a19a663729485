#include <cstdio>
#include <cstdlib>

// Prints each argument as "[argument]" on its own line, then exits with the
// status in TEVRA_ECHO_STATUS (0 when unset).
int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i)
  {
    std::printf("[%s]\n", argv[i]);
  }
  const char* status = std::getenv("TEVRA_ECHO_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
