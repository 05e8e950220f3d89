#pragma once
// The script-component rules of the scripting host: how the component rules find, check, name and compare script
// components (see ScriptComponentHooks.h), and how cloning hands a copied behaviour its script.

// Registers the rules; called once when the script behaviour class is initialized.
void InstallScriptComponentRules();
