#pragma once

#include <locale.h>

// Keeps the C numeric notation ('.' as decimal mark) on the calling thread
// while the object lives, whatever the process's locale (a desktop locale
// may use a decimal comma); the thread's other categories stay those of the
// process. For work on a thread of its own, or for a library that prints or
// reads numbers through the C library.
class ThreadCNumericLocale
{
public:
  ThreadCNumericLocale();
  ~ThreadCNumericLocale();
  ThreadCNumericLocale(const ThreadCNumericLocale&) = delete;
  ThreadCNumericLocale& operator=(const ThreadCNumericLocale&) = delete;

private:
  locale_t m_cLocale;
  locale_t m_previous = static_cast<locale_t>(nullptr);
};
