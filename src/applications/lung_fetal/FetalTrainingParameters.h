#pragma once

#include <string>

// What the fetal ventriculomegaly dialog asks for when a new model is
// trained: the folder of training subjects and the folder the model goes to.
struct FetalTrainingParameters
{
  std::string subjectsFolder;
  std::string outputFolder;
};
