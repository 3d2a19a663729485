/*
 * Fills an index list and permutes it in place, with no generator state kept between calls.
 */
#include "SampleShuffle.h"

#include <numeric>
#include <random>
#include <utility>

namespace SampleShuffle
{
void Shuffle(std::vector<int>& order, std::uint32_t seed)
{
  if (order.size() < 2)
  {
    return;
  }
  std::mt19937 generator(seed);
  const std::size_t count = order.size();
  for (std::size_t position = 0; position + 1 < count; ++position)
  {
    // With 4 entries, position 1 draws 0..2 and so reaches indices 1 to 3.
    std::uniform_int_distribution<std::size_t> draw(0, count - 1 - position);
    const std::size_t offset = draw(generator);
    if (offset != 0)
    {
      std::swap(order[position], order[position + offset]);
    }
  }
}

std::vector<int> ShuffledOrder(int count, std::uint32_t seed)
{
  // Cast directly, a negative count would become a huge size.
  std::vector<int> order(static_cast<std::size_t>(count > 0 ? count : 0));
  std::iota(order.begin(), order.end(), 0);
  Shuffle(order, seed);
  return order;
}
} // namespace SampleShuffle
