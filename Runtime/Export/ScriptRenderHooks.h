#pragma once
// The camera side of scripts that draw: a behaviour whose script has "OnRenderImage" becomes an image filter of the
// camera on its game object, and one with "OnRenderObject" joins the render manager's list, while the behaviour is in
// the update lists. Registered by the player at start-up (and by tests whose scripts draw for cameras).

void InstallScriptRenderHooks();
void UninstallScriptRenderHooks();
