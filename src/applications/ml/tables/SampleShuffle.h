#pragma once

#include <vector>

// The one random source of every sample shuffle of the training code (the
// k-fold split of the training module and the five-fold scoring of the feature
// selection): a Mersenne Twister (mt19937) in its default seed state when the
// program starts and never reseeded, so a fresh run repeats the same sequence
// of permutations. Thread-safe: one shuffle holds the generator from its
// first to its last draw.
namespace SampleShuffle
{
// Fisher-Yates from the front: for position p = 0 .. n-2 a uniform draw j in
// 0 .. n-1-p, and the entries at p and p + j are swapped when j is not 0.
void Shuffle(std::vector<int>& order);

// The list 0 .. count-1, shuffled when it holds two entries or more.
std::vector<int> ShuffledOrder(int count);
} // namespace SampleShuffle
