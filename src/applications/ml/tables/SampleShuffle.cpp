#include "SampleShuffle.h"

#include <mutex>
#include <numeric>
#include <random>
#include <utility>

namespace
{
std::mutex& GeneratorMutex()
{
  static std::mutex mutex;
  return mutex;
}

std::mt19937& Generator()
{
  static std::mt19937 generator; // default seed 5489
  return generator;
}
} // namespace

namespace SampleShuffle
{
void Shuffle(std::vector<int>& order)
{
  if (order.size() < 2)
  {
    return;
  }
  std::lock_guard<std::mutex> lock(GeneratorMutex());
  std::mt19937& generator = Generator();
  const std::size_t count = order.size();
  for (std::size_t position = 0; position + 1 < count; ++position)
  {
    std::uniform_int_distribution<std::size_t> draw(0, count - 1 - position);
    const std::size_t offset = draw(generator);
    if (offset != 0)
    {
      std::swap(order[position], order[position + offset]);
    }
  }
}

std::vector<int> ShuffledOrder(int count)
{
  std::vector<int> order(static_cast<std::size_t>(count > 0 ? count : 0));
  std::iota(order.begin(), order.end(), 0);
  Shuffle(order);
  return order;
}
} // namespace SampleShuffle
