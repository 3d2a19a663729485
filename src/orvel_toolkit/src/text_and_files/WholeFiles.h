#pragma once

#include <functional>
#include <string>

// Files that hold either what they held before or the whole new text, never
// a part: the new content goes to a hidden staging file beside the target,
// which replaces the target (one rename) only once every byte reached it and
// it closed without error. A failed write removes its staging file; a write
// killed half-way leaves it, named with the writing process and host, and the
// next write into that folder removes it (removeStaleStaging). A path that
// is a link names its target: the target is replaced, the link stays.
namespace orvel
{
// The start of every staging name: ".tevra-writing-".
extern const char* const kStagingPrefix;

// A staging name for this process ("<prefix><pid>-<host>-"), to which a
// unique ending is added.
std::string stagingNameStart();

// Removes the staging files and folders in the folder left by writes that
// cannot still be running: of this host with their process gone, of another
// host or of the older nameless form an hour after they were last changed.
// Errors are ignored (the next write tries again).
void removeStaleStaging(const std::string& folder);

// The same for any entries named "<prefix><pid>-<host>-..." (the start
// processNameStart gives) or, the older nameless form, "<prefix>...": what a
// process that was killed left, such as a private temporary folder. Only
// this user's entries are removed.
std::string processNameStart(const std::string& prefix);
void removeStaleProcessEntries(const std::string& folder, const std::string& prefix);

// The reason a file could not be made or written, in a user's words, for the
// errno of the failed call: "the disk is full" (also for a quota or a
// file-size limit), "the folder is read-only for you", or a question naming
// both.
std::string writeFailureReason(int error);

// Writes the text whole to the file. Throws orvel::FileWriteError
// (FileWriteError.h, a std::runtime_error) naming the file and carrying the
// reason (a full disk, a read-only folder) when it could not; the file is then
// as it was. The other writers below throw the same.
void writeWholeFile(const std::string& path, const std::string& text);

// As writeWholeFile for a file a library writes itself: write() is given a
// staging path that ends like the target (the library may choose its format
// by the ending), and check() (when set) returns what is wrong with the
// written file, empty when it is whole. The target is replaced only when
// write() returned, the file is not empty and check() found nothing; else
// the staging file is removed and std::runtime_error names the target.
void writeWholeFileWith(const std::string& path, const std::function<void(const std::string& staging)>& write,
                        const std::function<std::string(const std::string& staging)>& check = nullptr);

// Adds lines to a table whole: the table afterwards holds what it held and
// all of the new text, or (after a failure or a kill) what it held. A new or
// empty file gets header + lines. Appenders in several processes wait for one
// another. A table whose last line was cut (no line end: a writer killed
// before this form of writing) loses that line first; the note says so
// (empty otherwise). Throws std::runtime_error naming the table when the new
// table could not be written.
struct AppendOutcome
{
  bool created = false; // the header was written
  std::string note;     // what was mended before appending
};
AppendOutcome appendWholeLines(const std::string& path, const std::string& header, const std::string& lines);
} // namespace orvel
