#pragma once
// Keeps the handle of the managed in-game window list, which the script manager makes at every assembly reload, in
// the GUI's control-ID state. Registered with the script bindings (and by tests that run in-game windows).

void InstallGUIWindowListHooks();
