#pragma once

#include <string>

// Path of a tool program shipped in the application's resources: the folder
// "../Resources/bin/" beside the executable. The file is not tested for
// existence; a missing program shows up when the caller starts it.
//
// The name is used as given (no case change, no extension). Two names are
// special: "segvue" is an application bundle, and a name containing
// "spindrel" (but neither "kalde" nor "segvue") means the fibre-tract
// front end "SpindrelGUI".
std::string externalToolPath(const std::string& name);

// The same, for an executable that lives in executableFolder (ending in '/').
std::string externalToolPath(const std::string& name, const std::string& executableFolder);
