#pragma once

// The toolkit's free functions in one include.
#include "EnvironmentAndText.h"
#include "FileSystem.h"
#include "Paths.h"
#include "ProcessClockMemory.h"
#include "ToolkitError.h"
