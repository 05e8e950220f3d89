#pragma once
// MonoManager: the global manager that owns the game's script assemblies and what the engine knows of managed
// classes: the assembly names and their loaded images (index 0 the engine's own, index 1 reserved for the editor's
// and never loaded), the registry of script assets, the table from engine class ID to managed class with the
// runtime vtable of each, and CommonScriptingClasses. It sits in manager slot 5. Loading it from the global settings
// loads the assemblies into the root domain, once per run; assemblies are never unloaded.
//
// The tables are rebuilt on every assembly load and read by the engine's per-frame code, which never looks a class
// up by name. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

class MonoScript;

// One flag per entry of the assembly names: whether that assembly is to be loaded.
using AssemblyMask = EngineVector<bool>;

// What ReloadAssembly achieved.
enum AssemblyLoadResult
{
    kAllAssembliesLoaded = 0,
    kGameAssemblyFailed = 1,   // at least one game assembly did not load; the others did
    kEngineAssemblyFailed = 2, // no engine assembly: nothing usable, the tables are cleared
};

class MonoManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(MonoManager, GlobalGameManager, kClassIDMonoManager)
    TAVIX_DECLARE_TRANSFER(MonoManager)
public:
    // Takes manager slot 5 and installs the runtime's native plug-in lookup.
    MonoManager(MemLabel label, SInt32 creationMode);

    // The manager of slot 5; the caller knows it exists.
    static MonoManager& Instance();

    // Builds the mask of the assemblies present in "Managed" and loads them (ReloadAssembly).
    void AwakeObject(AwakeMode awakeMode) override;

    // --- Virtual operations beyond those of a game manager, in slot order ---
    // Maps every registered engine class ID to its managed class and runtime vtable.
    virtual void RebuildClassTables();
    // A new managed object of the class in the current domain, constructor not run; null for a null class.
    virtual MonoObject* InstantiateObject(MonoClass* klass);
    // Fills CommonScriptingClasses and tells the engine assembly where the project folder is.
    virtual void InitializeAfterAssemblyLoad();

    // --- Loading ---
    // The mask AwakeObject loads: the engine assembly always, the editor's never, a game assembly when its file
    // exists.
    AssemblyMask BuildAssemblyMask() const;
    // Loads the assemblies of the mask and rebuilds every table; see AssemblyLoadResult.
    AssemblyLoadResult ReloadAssembly(const AssemblyMask& mask);

    // --- Assemblies and classes ---
    // The class in namespace "TavixEngine" of the engine assembly; a missing class that is not optional is logged.
    MonoClass* FindEngineClass(const char* name, bool optional = false);
    // The class in the first loaded image (in index order) that defines it; null if none.
    MonoClass* FindClassInAnyAssembly(const char* name, const char* nameSpace);
    // A method (any parameter count) of the class in namespace "TavixEngine" of any image; a miss is logged.
    MonoMethod* FindEngineMethod(const char* className, const char* methodName);
    // FindEngineMethod without the message.
    MonoMethod* FindEngineMethodQuiet(const char* className, const char* methodName);
    // The class in the named assembly: one of ours by exact file name, else one the runtime has loaded under that
    // full assembly name; null if none.
    MonoClass* FindClassInAssembly(const char* className, const char* nameSpace, const char* assemblyName);
    // Index of an image in the image list, -1 if absent.
    int AssemblyIndexOfImage(MonoImage* image) const;
    // Index of an assembly file name in the names (exact comparison), -1 if absent.
    int AssemblyIndexOfName(const char* assemblyName) const;
    // "Managed/" + the assembly name of the index, relative to the data folder.
    EngineString GetAssemblyPath(int index) const;
    // The managed class of an engine class ID, null when none matches or the ID is out of the table.
    MonoClass* ClassIDToScriptingClass(SInt32 classID) const;

    // --- Script assets ---
    // Adds a script asset to the registry.
    void RegisterScript(PPtr<MonoScript> script) { m_Scripts.insert(script); }
    // The first registered script (in registry order) whose class is the class; null if none.
    MonoScript* ScriptForClass(MonoClass* klass) const;
    // The first registered script whose class has exactly this name; null if none.
    MonoScript* FindScriptByClassName(const char* className) const;
    // The registered script of exactly this class, namespace and assembly; null if none.
    MonoScript* FindScript(const EngineString& className, const EngineString& nameSpace,
                           const EngineString& assemblyName) const;

    // --- Stored state ---
    const EngineVector<EngineString>& GetAssemblyNames() const { return m_AssemblyNames; }
    void SetAssemblyNames(const EngineVector<EngineString>& names) { m_AssemblyNames = names; }
    const EngineVector<MonoImage*>& GetAssemblyImages() const { return m_AssemblyImages; }
    const CommonScriptingClasses& GetCommonClasses() const { return m_CommonClasses; }

protected:
    // Clears the process-wide vtable table; the runtime itself is left alone.
    ~MonoManager() override;

private:
    // Loads each assembly of the mask into its image entry, then runs the engine assembly's initializer.
    void LoadAssemblies(AssemblyMask mask);
    // Sets every image, class and vtable entry and the common table to null.
    void ClearTables();
    // Makes the vtable table the process-wide one that GetClassIDToVTable answers.
    static void PublishClassIDToVTable(MonoVTable* const* table);

    EngineSet<PPtr<MonoScript>> m_Scripts;
    CommonScriptingClasses m_CommonClasses;
    EngineVector<MonoClass*> m_ClassIDToClass;
    EngineVector<MonoImage*> m_AssemblyImages;
    EngineVector<EngineString> m_AssemblyNames;
    EngineVector<MonoVTable*> m_ClassIDToVTable;
};

// A method (any parameter count) of the class found in namespace "TavixEngine", else "TavixEditor", else
// "TavixEditorInternal" of any image; null without a message.
MonoMethod* FindMethodInEngineNamespaces(const char* className, const char* methodName);

// The runtime vtable of each engine class ID (null entries where no managed class matches), for the script-wrapper
// factory; null while no MonoManager has loaded assemblies. Valid until the next assembly load.
MonoVTable* const* GetClassIDToVTable();

// The version-1 form of the assembly names: when more than one is stored, entry 0 becomes "TavixEngine.dll" and
// entry 1 empty; then every custom assembly not yet listed is appended in ascending byte order.
void UpgradeVersion1AssemblyNames(EngineVector<EngineString>& names, const EngineSet<EngineString>& customDlls);

// Loads an assembly of the data folder into the current domain from its file (path relative to the data folder or
// absolute); null when the file cannot be read or the runtime refuses it.
MonoAssembly* LoadAssemblyFromFile(const char* path);
// The same from the assembly's bytes, named by the path.
MonoAssembly* LoadAssemblyFromFile(const char* path, const void* bytes, std::size_t size);
// The runtime's platform-assembly question: whether the assembly's folder is one of the platform-assembly folders.
mono_bool IsPlatformAssembly(const char* path);

// Where the runtime's native-library fallback finds plug-ins. The player's plug-in lookup (a library above this one)
// registers it; with nothing registered (or a null entry) managed imports find only what the system loader finds.
struct NativePluginHooks
{
    // The library the runtime loads for a script import of this name; null leaves the name to the system loader.
    const char* (*FindNativePlugin)(const char* libraryName);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetNativePluginHooks(const NativePluginHooks* hooks);

void RegisterClass_MonoManager();
