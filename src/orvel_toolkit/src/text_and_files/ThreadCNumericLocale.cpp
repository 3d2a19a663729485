/*
 * Lays C number notation over a copy of the process's locale for the calling thread; the
 * destructor reinstates the previous locale before freeing this one.
 */
#include "ThreadCNumericLocale.h"

ThreadCNumericLocale::ThreadCNumericLocale() : m_cLocale(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)))
{
  if (m_cLocale != static_cast<locale_t>(nullptr))
  {
    m_previous = uselocale(m_cLocale);
  }
}

ThreadCNumericLocale::~ThreadCNumericLocale()
{
  if (m_cLocale != static_cast<locale_t>(nullptr))
  {
    uselocale(m_previous);
    freelocale(m_cLocale);
  }
}
