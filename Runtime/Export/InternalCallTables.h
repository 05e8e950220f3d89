#pragma once
// The registration of every internal call: the generated bindings files (Runtime/ExportGenerated/StandalonePlayer,
// made from Runtime/Export/*.bindings) each register their names with the runtime; the registration table walks
// them in the order of InternalCallFiles.txt.

// Registers every bindings file, first to last. Once per process, after the root domain exists and before any
// script assembly loads (the scripting host calls it through its InternalCallHooks).
void InstallInternalCallTables();
// The number of bindings files in the registration table.
int InternalCallTableCount();
// Makes the scripting host register the internal calls when it starts the runtime. Called at start-up by the
// player before the runtime starts.
void InstallScriptBindings();
