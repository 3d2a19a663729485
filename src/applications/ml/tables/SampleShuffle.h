#pragma once

#include <cstdint>
#include <vector>

// The sample shuffles of the training code (the k-fold split of the training
// module and the five-fold scoring of the feature selection). Each shuffle
// draws from a Mersenne Twister (mt19937) of its own, started from the run's
// seed (TrainingModuleParameters::randomSeed), so that the same run on the
// same table gives the same folds whenever and wherever it runs, and runs at
// once on several threads do not draw from one another's sequence.
namespace SampleShuffle
{
// Fisher-Yates from the front: for position p = 0 .. n-2 a uniform draw j in
// 0 .. n-1-p, and the entries at p and p + j are swapped when j is not 0.
void Shuffle(std::vector<int>& order, std::uint32_t seed);

// The list 0 .. count-1, shuffled when it holds two entries or more.
std::vector<int> ShuffledOrder(int count, std::uint32_t seed);
} // namespace SampleShuffle
