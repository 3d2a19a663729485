#pragma once

namespace TEVRA
{
// The kind of a subject-folder scan: subjects that train a model, or subjects
// to which a stored model is applied.
enum MachineLearningApplicationSubtype
{
  TRAINING = 0,
  TESTING = 1
};
} // namespace TEVRA
