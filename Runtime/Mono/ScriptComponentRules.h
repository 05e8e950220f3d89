#pragma once
// The script-component rules of the scripting host: how the component rules find, check, name and compare script
// components, and how cloning hands a copied behaviour its script (see ScriptComponentHooks.h).

// Registers the rules; called once when the script behaviour class is initialized.
void InstallScriptComponentRules();
