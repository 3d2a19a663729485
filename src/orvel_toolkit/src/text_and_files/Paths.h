#pragma once

#include <string>

// Path and file-name helpers of the toolkit. Folder texts end with '/'; a
// compressed second extension stays with the extension before it
// (x.nii.gz: base "x", extension ".nii.gz").
namespace orvel
{
// Splits into folder (ending '/'), base name and extension; the three outputs
// are always overwritten. Throws ToolkitError when the path cannot be split.
bool splitFileName(const std::string& path, std::string& folder, std::string& base, std::string& extension);

// With check set, a path that is neither a readable file nor a folder throws
// MissingFileError (a ToolkitError that carries the path) with the message
// also written to the error stream.
std::string getFilenameBase(const std::string& path, bool check);
std::string getFilenameExtension(const std::string& path, bool check);
// A folder is answered unchanged, without a '/' added.
std::string getFilenamePath(const std::string& path, bool check);

// Path of the running executable; empty after a message when it cannot be read.
std::string getFullPath();
// Base name of the running executable; empty when it cannot be read.
std::string getExecutableName();
// Folder of the running executable, normalised, ending with '/'.
std::string getExecutablePath();

std::string normPath(const std::string& path);
// Kept for scripts and programs outside Tevra that link the toolkit.
std::string normalizePath(const std::string& path);
std::string join(const std::string& first, const std::string& second);
// Kept for scripts and programs outside Tevra that link the toolkit.
bool isabs(const std::string& path);
// Working folder ending with '/'; "/" when it cannot be read.
std::string getCWD();
std::string absPath(const std::string& path);
// Kept for scripts and programs outside Tevra that link the toolkit.
std::string relPath(const std::string& path, const std::string& base);
// Kept for scripts and programs outside Tevra that link the toolkit.
std::string relativePath(const std::string& path, const std::string& base);
// Symbolic links resolved; empty text when the path does not exist.
std::string realPath(const std::string& path);

// Kept for scripts and programs outside Tevra that link the toolkit.
bool isLink(const std::string& path);
// Kept for scripts and programs outside Tevra that link the toolkit.
bool isSymbolicLink(const std::string& path);
// Throws ToolkitError when the target does not exist.
// Kept for scripts and programs outside Tevra that link the toolkit.
bool makeSymbolicLink(const std::string& target, const std::string& link);

// Login name: the session's login, else the account of the effective user,
// else $USER; empty when none is known.
std::string getUserName();
// The value of HOME.
std::string getUserHomeDirectory();
} // namespace orvel
