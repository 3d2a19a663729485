#pragma once

#include <cstdint>
#include <string>
#include <vector>

// File and folder operations of the toolkit. Paths are byte texts with '/'.
// Calls that need a folder which does not exist throw ToolkitError with the
// message they also write to the error stream.
namespace orvel
{
// True for an existing entry other than a folder (links followed) that the
// user may read. Decided from the file status without opening, so a named
// pipe never blocks the caller.
bool fileExists(const std::string& path);
bool isFile(const std::string& path);

// True for any existing entry, folders included, that the user may read;
// nothing is opened.
bool isReadablePath(const std::string& path);

// True when both paths exist and name the same file or folder (same device
// and inode), whatever names or links lead there.
bool sameFileOrFolder(const std::string& first, const std::string& second);

// True when the path (one trailing '/' ignored) names a folder; links followed.
bool directoryExists(const std::string& path);
bool isDir(const std::string& path);

// True when the file-status query succeeds (links followed).
bool exists(const std::string& path);

// Makes one folder (mode 0777 reduced by the umask) unless it already is one;
// the parent must exist.
bool createDir(const std::string& folder);
// Kept for scripts and programs outside Tevra that link the toolkit.
bool makeDir(const std::string& folder);
// Kept for scripts and programs outside Tevra that link the toolkit.
bool createDirectory(const std::string& folder);
bool makeDirectory(const std::string& folder);
// Kept for scripts and programs outside Tevra that link the toolkit.
bool createFolder(const std::string& folder);

// Makes one folder like createDir (mode 0777 reduced by the umask) unless it
// already is one. Throws ToolkitError naming the folder and the reason the
// system gave ("The folder '<folder>' could not be created: No such file or
// directory.") when it is not a folder afterwards, so that a caller shows the
// reason as it stands.
void ensureFolder(const std::string& folder);

// Like createDir, but a new folder is private to the user (mode 0700): for the
// per-user folders, which hold patient file names.
bool createPrivateDir(const std::string& folder);

// Removes the folder and everything in it, never following links. Throws for a
// missing folder; false (after "Error during delete.") when something stayed.
bool removeDirectoryRecursively(const std::string& folder, bool recursive = true);

// Removes one empty folder.
// Kept for scripts and programs outside Tevra that link the toolkit.
bool removeDir(const std::string& folder);
// Kept for scripts and programs outside Tevra that link the toolkit.
bool deleteDir(const std::string& folder);

// Writes every byte to an open file descriptor, going on after partial
// writes and interruptions; false when a write fails (a full disk).
bool writeWholeBuffer(int file, const char* data, std::size_t size);

// Byte-for-byte copy of a regular file; false after a message when it cannot
// be done. A copy that was cut short (full disk, failing close) is removed,
// and a source and destination that are the same file are refused (with a
// message, as the other failures are: callers outside Tevra read the bool).
// Kept for scripts and programs outside Tevra that link the toolkit.
bool copyFile(const std::string& source, const std::string& destination);

// Copies a folder tree into the destination (created one level deep). Linked
// folders inside the tree are copied as links, never entered, so a cycle
// cannot recurse for ever; any nested failure makes the answer false. A
// destination that is the source folder or lies inside it is refused, with a
// message and false like the other failures, before anything is created.
// Kept for scripts and programs outside Tevra that link the toolkit.
bool copyDir(const std::string& source, const std::string& destination, bool recursive = false);
// Kept for scripts and programs outside Tevra that link the toolkit.
bool copyDirectory(const std::string& source, const std::string& destination);
// Kept for scripts and programs outside Tevra that link the toolkit.
bool copyFolder(const std::string& source, const std::string& destination);

// Size of a regular file in bytes; 0 for anything else (nothing is opened).
std::int64_t getFileSize(const std::string& file);

// Sum of the sizes of the folder's entries ("." and ".." included, subfolders
// not entered). Throws ToolkitError naming the folder and the system's reason
// ("The folder '<folder>' cannot be listed: No such file or directory.") when
// it cannot be listed, after "prsize: <reason>" on the error stream.
// Kept for scripts and programs outside Tevra that link the toolkit.
std::int64_t getFolderSize(const std::string& folder);
// Kept for scripts and programs outside Tevra that link the toolkit.
std::int64_t getDirSize(const std::string& folder);
// Kept for scripts and programs outside Tevra that link the toolkit.
std::int64_t getDirectorySize(const std::string& folder);

// Every entry of one folder but ".", ".." and "~", sorted by bytes; with full
// paths when asked. Throws for a missing folder.
// Kept for scripts and programs outside Tevra that link the toolkit.
std::vector<std::string> filesInDirectory(const std::string& folder, bool returnFullPath = true);

// Full paths of the entries whose path contains the text (when not empty) and
// whose extension equals the extension exactly, optionally through every
// subfolder. Throws for a missing folder.
std::vector<std::string> filesInDirectory(const std::string& folder, const std::string& containedText,
                                          const std::string& extension, bool returnFullPath, bool includeSubfolders);

// Subfolders of a folder, those of a subfolder before the subfolder itself;
// hidden subfolders are listed but not entered. Throws for a missing folder.
std::vector<std::string> subdirectoriesInDirectory(const std::string& folder, bool recursive = false,
                                                   bool returnFullPath = false);

// A new, private (mode 0700) and unique folder under HOME/.orvelTemp/ (the
// system's temporary folder when HOME is unset, empty or "/"), ending with '/'. Never reuses an existing folder; empty
// text when none could be made.
std::string createTmpDir();
std::string createTemporaryDirectory();
// Kept for scripts and programs outside Tevra that link the toolkit.
std::string makeTemporaryDirectory();
// Kept for scripts and programs outside Tevra that link the toolkit.
std::string makeTempDir();
} // namespace orvel
