#pragma once
// The string type of the log and the utilities: the engine's labelled string when it is in the tree, the standard
// string until then (same interface, so callers do not change when the labelled one arrives).

#if __has_include("Runtime/Utilities/EngineString.h")
#include "Runtime/Utilities/EngineString.h"
#else
#include <string>
using EngineString = std::string;
#endif

#include <vector>

// A list of strings, as the command-line and splitting utilities return it.
using EngineStringList = std::vector<EngineString>;
