#pragma once
// The managed side of asset bundles' type tests and script checks (AssetBundleHooks), registered with the script
// classes: an object is of a managed type when its script wrapper's class is the type or derives from it
// (interfaces counted), and a bundle's script record is checked against the loaded script of its class.

void InstallAssetBundleScriptHooks();
