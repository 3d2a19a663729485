#pragma once

struct TrainingModuleResult;
class QWidget;

// The question asked when the training module refused a feature selection
// whose estimated work is above its bound (result.selectionWorkRefused): the
// module's estimate, then "Run the training all the same?". True when the user
// chose to run it all the same.
bool AskToRunLargeSelection(const TrainingModuleResult& result, QWidget* parent);
