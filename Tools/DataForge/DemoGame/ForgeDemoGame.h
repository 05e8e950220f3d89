#pragma once
// The demo game that `make run` plays, written into a data folder by the engine's own writer:
//
//   "mainData": the global managers (player settings naming the game "Tavix Demo" by "Tavix", the built-in
//               quality levels, time with its fixed step, build settings naming the one scene, the managed
//               assemblies to load, the render manager, the game's tag "Satellite" and layer 8 "Satellites"), then
//               the scene itself, a small lit solar system: game objects whose transforms form a hierarchy (Sun >
//               Planet > Moon, the Moon tagged "Satellite" on layer 8), each a sphere with a mesh renderer, the Sun
//               bobbing up and down through its animation (the looping clip "Bob", played automatically), above a
//               Ground slab (the mesh "Cube", the unit cube of 24 vertices with normals and uvs, scaled by its
//               transform) in the material "Ground" with the texture "Checker" (a mipmapped checker made here); a
//               "Capsule" and a "Ball" standing on it; a "Directional Light" (soft and warm, no shadows) and a
//               "Point Light"; the render settings with a modest ambient light; the Planet's script (Orbit, of
//               "DemoGame.dll", its orbit speed tuned to kDemoOrbitSpeed) with its script asset; and a game object
//               "Main Camera" tagged "MainCamera" whose camera draws through the deferred lighting path and
//               clears to kDemoCameraBackground, and a "Side Camera" drawing the scene from the side through the
//               forward path into the window's kDemoSideCameraRect; the physics settings
//               and a physics moment: the Ground is a static box collider, and a "Crate" (the cube with a box
//               collider, a rigid body and the script Landing, which logs its landing) starts above it at
//               kDemoCrateDropPosition, falls and comes to rest on it. The lit objects'
//               materials use the built-in "Diffuse" shader and the spheres and the capsule the built-in meshes, all
//               referred to in the built-in resources file; the Moon glows with the scene's own unlit shader
//               "Demo/Glow" (material "Moon"); a "Fountain" on the Planet's upper side throws sparks (a looping
//               particle system with a steady rate, two bursts, a two-colour start colour and gravity) drawn with
//               the built-in "Default-Particle.mat";
//   "Resources/tavix default resources": the built-in resources file (the engine's shaders, default material,
//               primitive meshes, font and game skin).
//
// The runtime's "Mono" folder and the assemblies of "Managed" are copied by the build, not written here. The demo
// grows as subsystems land: each adds what the player can now show.
//
// Writing needs the player's classes registered (RegisterEngineClasses: the demo holds nothing the player cannot
// read) and the engine's class and message tables built. Main thread only.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/EngineString.h"

#include <vector>

// The demo's script assembly in "Managed", compiled by the build from DemoGame/Scripts.
constexpr const char* kDemoGameAssembly = "DemoGame.dll";

// The scene path the build settings list: level 0, named "Demo".
constexpr const char* kDemoGameScenePath = "Assets/Scenes/Demo.scene";

// The Sun's place at rest, and its bob: up by the height and back down over the period (seconds), looping.
inline const Vector3f kDemoSunRest(0.0f, 1.0f, 0.0f);
constexpr float kDemoSunBobHeight = 1.0f;
constexpr float kDemoSunBobPeriod = 4.0f;

// The Planet's turn in radians per second, stored in its Orbit script's "orbitSpeed" (the script's own default is
// 0.5).
constexpr float kDemoOrbitSpeed = 0.8f;
// Where the Crate starts its fall (its rest is on the Ground's top face, y = -0.5, so its centre comes to y = 0), and
// its mass.
inline const Vector3f kDemoCrateDropPosition(2.5f, 3.0f, -3.0f);
constexpr float kDemoCrateMass = 2.0f;
// Where the in-game window "Demo" (the script DemoPanel on the game object "Demo Panel") first opens, and its smallest
// size; its controls may make it larger.
inline const Rectf kDemoPanelRect(10.0f, 40.0f, 180.0f, 60.0f);
// The joints and the walker: a chain of links hanging from a hinge at kDemoChainTop, a plank held by a fixed joint
// that gives way above kDemoPlankBreakForce under a heavy crate, and a walker that climbs a 0.3 step.
constexpr int kDemoChainLinks = 4;
inline const Vector3f kDemoChainTop(-7.0f, 4.0f, 3.0f);
inline const Vector3f kDemoPlankPosition(6.0f, 1.0f, 3.0f);
constexpr float kDemoPlankBreakForce = 60.0f;
constexpr float kDemoHeavyCrateMass = 10.0f;
inline const Vector3f kDemoStepPosition(0.0f, -0.35f, 6.0f);
inline const Vector3f kDemoWalkerStart(-3.0f, 0.58f, 6.0f);

// The solid colour the demo's main camera clears to (gamma space, as stored).
inline const ColorRGBA kDemoCameraBackground(0.1f, 0.2f, 0.4f, 1.0f);
// The side camera's part of the window (normalized, from the lower left).
inline const Rectf kDemoSideCameraRect(0.02f, 0.02f, 0.3f, 0.3f);
// The scene's lighting (gamma space, as stored): a soft warm directional light, a cool point light and a modest
// ambient.
inline const ColorRGBA kDemoSunLightColor(1.0f, 0.93f, 0.8f, 1.0f);
constexpr float kDemoSunLightIntensity = 0.5f;
// The Directional Light's rotation in degrees (Euler angles); its light is baked into the Ground's lightmap.
inline const Vector3f kDemoSunLightAngles(50.0f, -35.0f, 0.0f);
inline const ColorRGBA kDemoLampColor(0.55f, 0.7f, 1.0f, 1.0f);
constexpr float kDemoLampIntensity = 1.6f;
constexpr float kDemoLampRange = 6.0f;
inline const ColorRGBA kDemoAmbientLight(0.2f, 0.2f, 0.23f, 1.0f);

// Writes "mainData" and the built-in resources file into the data folder, creating its folders; false (with an
// error logged) when a file cannot be written.
bool WriteDemoGameData(const EngineString& dataFolder);

// A game like the demo for scripts that must run for long: the demo's managers listing the assembly, and a scene of
// one root game object per class (named after it) carrying the script of that class in the namespace.
bool WriteScriptedGameData(const EngineString& dataFolder, const char* assembly, const char* nameSpace,
                           const std::vector<const char*>& classNames);
