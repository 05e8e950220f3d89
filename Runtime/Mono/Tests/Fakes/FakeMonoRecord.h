#pragma once
// What the stand-in runtime library records of the player's calls. The library and the binding tests both compile
// this one definition, since the tests read the library's record through FakeMonoRecording.

#include <string>
#include <vector>

struct FakeMonoRecord
{
    std::vector<std::string> arguments;
    std::string assemblyRoot;
    std::string configurationFolder;
    std::string assembliesPath;
    int jitInitCalls = 0;
};
