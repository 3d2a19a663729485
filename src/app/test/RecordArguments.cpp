#include <cstdio>
#include <cstdlib>
#include <cstring>

// A stand-in tool program for the command-line dispatch tests: writes each
// argument it received, followed by a NUL byte, to the file named by
// TEVRA_RECORD_FILE, and exits with the status in TEVRA_RECORD_STATUS.
int main(int argc, char** argv)
{
  const char* recordFile = std::getenv("TEVRA_RECORD_FILE");
  if (recordFile != nullptr)
  {
    std::FILE* file = std::fopen(recordFile, "wb");
    if (file == nullptr)
    {
      return 120;
    }
    for (int i = 1; i < argc; ++i)
    {
      std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, file);
    }
    std::fclose(file);
  }
  const char* status = std::getenv("TEVRA_RECORD_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
