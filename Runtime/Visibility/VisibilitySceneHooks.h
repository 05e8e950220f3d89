#pragma once
// Registers the visibility runtime with the scene's culling: loading and freeing baked data, its header queries,
// and building the query with its portal bits and work area. Called once at start-up.
void InstallVisibilityHooks();
