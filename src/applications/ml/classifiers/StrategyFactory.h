#pragma once

#include "IClassifierStrategy.h"
#include "IFeatureSelectionStrategy.h"

#include <memory>

// The training module's numbering of its classifiers and feature selections.

// Classifier types 1 ... 6: the SVM strategy (the kernel is chosen by the type
// inside it); 7 random forest; 8 SVM trained by stochastic gradient descent;
// 9 boosted trees. Throws std::logic_error for any other type.
std::shared_ptr<IClassifierStrategy> MakeClassifierStrategy(int classifierType);

// Feature selection types: 1 effect size, 2 forward search, 3 backward
// elimination, 4 random-forest importance, 5 RELIEF-F. Throws
// std::logic_error for any other type.
std::shared_ptr<IFeatureSelectionStrategy> MakeFeatureSelectionStrategy(int featureSelectionType);
