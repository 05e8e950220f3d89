#pragma once
// The process-wide store of the command-line arguments. Options are written as "-" followed by the option's name,
// compared ignoring ASCII case; an option's values are the arguments after it up to the next one beginning with "-".
// The arguments are stored as handed over, not copied: they must outlive the store (argv does). The start-up
// sequence stores them before anything reads them.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

// The options the player reads; their meanings belong to the code that reads them.
enum CommandLineOptionKind
{
    kCommandLineFlag,  // present or not
    kCommandLineValue, // followed by values
};
struct CommandLineOption
{
    const char* name;
    CommandLineOptionKind kind;
};
extern const CommandLineOption kCommandLineOptions[19];

// Stores the arguments (the first one the program itself) and sets the batch-mode and automated flags.
void StoreCommandLine(int argc, const char* const* argv);
// True when any stored argument, the first included, is "-" + name ignoring ASCII case.
bool HasCommandLineOption(const char* name);
// The arguments after the first "-" + name up to the next one beginning with "-"; empty when absent or valueless.
EngineVector<EngineString> OptionValues(const char* name);
// The first of OptionValues, or an empty string.
EngineString FirstOptionValue(const char* name);
// Whether "-batchmode" was given: a hidden window and the null render device.
bool InBatchMode();
// False when "-batchmode" or "-automated" was given: nobody is at the controls.
bool IsInteractive();
