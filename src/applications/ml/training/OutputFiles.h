#pragma once

#include <functional>
#include <string>
#include <vector>

// The files one step of a training run leaves for the user (a model folder,
// a fold's tables, the predictions), written side by side once the step's
// work is done. On a disk that other programs keep flushing, creating a file
// waits for the file system's journal, tens to hundreds of milliseconds each
// time; files created one after another wait one after another, files
// created at once wait together. A file counts as written only when every
// byte reached it and it closed; until then the file is as it was (see
// orvel::writeWholeFile).
class OutputFiles
{
public:
  // A file of the given text; text() runs on the thread that writes the
  // file, so whatever it reads must live until Write() returns.
  void Add(std::string path, std::function<std::string()> text);
  // A file that writing() writes at the path and that is only of use with
  // the others (a model, which without its scaling files would read as a
  // usable one): when any file of the Write fails, it is removed. writing()
  // reports its own failure by throwing (a model saved by its library).
  void AddDependent(std::string path, std::function<void()> writing);

  // Writes every file added, side by side, and returns when all have ended;
  // then nothing is left to write. Throws the error of the first one, in the
  // order added, that failed (a file: its path and what to check); every one
  // added before it has been written, and no dependent file is left.
  void Write();

  // Write() for a step that failed after adding its files: what was made
  // before the failure is left as when each file was written as soon as it
  // was made, the step's own failure being the one to report (a file that
  // cannot be written then is not).
  void WriteBeforeFailure() noexcept;

  std::size_t Count() const { return m_writings.size(); }

private:
  std::vector<std::function<void()>> m_writings;
  std::vector<std::string> m_dependents;
};
