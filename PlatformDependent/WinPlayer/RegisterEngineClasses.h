#pragma once
// The player's class list: every engine class this player is built with, registered with the class registry in
// the engine's fixed order, after the class-table size (IDs 0 to 220). Installed as the RegisterAllClasses start-up
// hook. A subsystem that is not built has no classes here; its objects in a file are skipped by the loader.

// The class table holds IDs below this.
constexpr int kPlayerMaximumClassID = 221;

void RegisterEngineClasses();
