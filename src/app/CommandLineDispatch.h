#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Command-line mode of the executable: when its first argument names an
// application described by a CWL definition in "../Resources/etc/cwlDefinitions/"
// beside the executable, that application's tool program runs with the
// remaining arguments and its exit status becomes the program's.

// The definition folder of an executable living in executableFolder.
std::string cwlDefinitionFolder(const std::string& executableFolder);

// The application name of a definition file: its base name. Throws
// orvel::ToolkitError when the entry does not exist any more.
std::string cwlApplicationName(const std::string& definitionFile);

// Index of the first definition (list order) whose application name equals
// the first argument, letter case aside. -1 when none does, and always for an
// empty argument or one holding '/', a backslash or '.' (a path or a file name).
int findCwlApplication(const std::vector<std::string>& definitionFiles, const std::string& firstArgument);

// Starts the tool program directly (never through a shell) with the arguments
// unchanged, one argument each, and waits for it. Returns its exit status;
// 128 + signal number when it was ended by a signal; 127 after a message on
// the error stream when it could not be started.
int runCwlApplication(const std::string& toolProgram, const std::vector<std::string>& arguments);

// "Availble CWL applications (refer to individual CLI usage): \n\n" and one
// tab-indented application name per definition, in list order.
void echoCWLFiles(std::vector<std::string> definitionFiles);
void echoCWLFiles(const std::vector<std::string>& definitionFiles, std::ostream& stream);
