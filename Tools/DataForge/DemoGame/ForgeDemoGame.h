#pragma once
// The demo game that `make run` plays, written into a data folder by the engine's own writer:
//
//   "mainData": the global managers (player settings naming the game "Tavix Demo" by "Tavix", the built-in
//               quality levels, time with its fixed step, build settings naming the one scene, the managed
//               assemblies to load, the render manager, the game's tag "Satellite" and layer 8 "Satellites"), then
//               the scene itself: a small solar system of game objects whose transforms form a hierarchy (Sun >
//               Planet > Moon, the Moon tagged "Satellite" on layer 8) beside a Ground root, the Planet's script
//               (Orbit, of "DemoGame.dll") with its script asset, the shader "Demo/Planet" (one fixed-function pass)
//               with the material "Planet" on it, the mesh "Cube" (the unit cube: 24 vertices with normals and uvs,
//               12 triangles) that a mesh filter on the Ground shows (nothing draws with them yet), and a game
//               object "Main Camera" tagged "MainCamera" whose camera clears to kDemoCameraBackground;
//   "Resources/tavix default resources": the built-in resources file (empty until built-in assets exist).
//
// The runtime's "Mono" folder and the assemblies of "Managed" are copied by the build, not written here. The demo
// grows as subsystems land: each adds what the player can now show.
//
// Writing needs the player's classes registered (RegisterEngineClasses: the demo holds nothing the player cannot
// read) and the engine's class and message tables built. Main thread only.

#include "Runtime/Math/Color.h"
#include "Runtime/Utilities/EngineString.h"

#include <vector>

// The demo's script assembly in "Managed", compiled by the build from DemoGame/Scripts.
constexpr const char* kDemoGameAssembly = "DemoGame.dll";

// The scene path the build settings list: level 0, named "Demo".
constexpr const char* kDemoGameScenePath = "Assets/Scenes/Demo.scene";

// The solid colour the demo's main camera clears to (gamma space, as stored).
inline const ColorRGBA kDemoCameraBackground(0.1f, 0.2f, 0.4f, 1.0f);

// Writes "mainData" and the built-in resources file into the data folder, creating its folders; false (with an
// error logged) when a file cannot be written.
bool WriteDemoGameData(const EngineString& dataFolder);

// A game like the demo for scripts that must run for long: the demo's managers listing the assembly, and a scene of
// one root game object per class (named after it) carrying the script of that class in the namespace.
bool WriteScriptedGameData(const EngineString& dataFolder, const char* assembly, const char* nameSpace,
                           const std::vector<const char*>& classNames);
