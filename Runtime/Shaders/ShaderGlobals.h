#pragma once
// The shader system's process-wide state has one start and one end: CreateGlobalPropertySheet makes the global
// sheet and the default texture environments and registers the device hooks; CleanupLustrelGlobals undoes all of
// it and frees the name tables, so a test fixture can run each per test.

// Once until the next clean-up: the global sheet, the six default texture environments, the device hooks (and the
// current device's built-in environments when a device already exists).
void CreateGlobalPropertySheet();
// Releases the global sheet, deletes the default and the current device's built-in environments, unregisters the
// hooks, frees the property names, the tag registry and the keyword table.
void CleanupLustrelGlobals();
