#pragma once

#include <string>

namespace tevra_testing
{
// Runs the test process inside a private scratch HOME.
//
// The first call (from a test main) creates a unique folder (MakePrivateFolder)
// under $TEVRA_TEST_HOME_BASE or the build tree's testhome/, then runs this very executable
// again as a child with HOME pointing there, waits for it and removes the
// folder. Running the child anew matters: values fixed during static
// initialisation (the per-user folders) must already see the scratch HOME.
// Returns -1 in the child, which then runs the tests; otherwise the child's
// exit status, which the caller returns from main.
int RunInScratchHome(int argc, char** argv);

// The scratch HOME of this test process.
std::string ScratchHome();

// A new folder of mode 0700 named stem + six random characters, ending
// without '/'; throws std::runtime_error naming the stem when none can be
// made. The characters are upper-case letters and digits, so a random name
// never holds one of the lower-case words the program reads in an image
// file's name ("gt" opens a label map).
std::string MakePrivateFolder(const std::string& stem);

// A new, empty, private folder inside the scratch HOME, ending without '/'.
std::string MakeScratchDir(const std::string& prefix = "case");

// Removes a tree without following symbolic links; true when all is gone.
bool RemoveTree(const std::string& path);

// Writes a text file (binary mode, exactly the bytes given).
void WriteTextFile(const std::string& path, const std::string& content);

// Reads a whole file; empty text when it cannot be opened.
std::string ReadTextFile(const std::string& path);

// Folder of the source tree and of the build tree (from the test environment).
std::string SourceDir();
std::string BinaryDir();
} // namespace tevra_testing
