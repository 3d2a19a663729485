// Prints the first sample shuffles of a fresh process, one per line, so that
// a test can compare two fresh starts.
#include "SampleShuffle.h"

#include <iostream>

int main()
{
  for (const int count : {10, 10, 3})
  {
    for (const int sample : SampleShuffle::ShuffledOrder(count))
    {
      std::cout << sample << ' ';
    }
    std::cout << '\n';
  }
  return 0;
}
