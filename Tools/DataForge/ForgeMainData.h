#pragma once
// Writers of the two files every game's data folder starts with, on top of DataForge:
//
// MainDataForge writes "mainData": the global managers at local ID slot + 1 (slots 0..17), then the first scene's
// objects from local ID 19 on, in the order they were added.
//
//     MainDataForge mainData;
//     mainData.SetGlobalManager(kTimeManagerSlot, *timeManager);
//     mainData.AddSceneObject(*cameraObject);
//     mainData.WriteToFile(JoinPath(dataFolder, "mainData"), DataForgeOptions());
//
// The game's own tags and layer names travel in the tag manager (slot 2), whose stored form is the process-wide tag
// tables; SetTagsAndLayers names them and the write installs them in those tables just before writing:
//
//     mainData.SetTagsAndLayers(*objects.Make<TagManager>(), {"Enemy"}, {{8, "Enemies"}});
//
// WriteBuiltinResources writes "Resources/tavix default resources": each object under the local ID the built-in
// table gives its (class, name).
//
// MapBuiltinResource makes "mainData" point into that file, as a scene whose renderers use the built-in meshes and
// shaders does:
//
//     mainData.MapBuiltinResource(*standInShader, "Shader", "Normal-Diffuse.shader");
//
// Both keep pointers to the objects given; they must live until the write.

#include "Tools/DataForge/DataForge.h"

class TagManager;

class MainDataForge
{
public:
    // The first local ID after the global managers.
    static constexpr SInt32 kFirstSceneLocalID = 19;

    // Stores the manager under local ID slot + 1; false for a slot outside 0..17 or one already set.
    bool SetGlobalManager(int slot, Object& manager);
    // Stores the tag manager in slot 2 with the game's own tags (numbered from 20000 in this order) and the names of
    // user layers (8..31). False when the slot is already set, a layer lies outside 8..31 or there are more tags than
    // numbers for them.
    bool SetTagsAndLayers(TagManager& manager, const EngineVector<EngineString>& tags,
                          const EngineMap<int, EngineString>& layerNames);
    // Stores an object of the first scene under the next free local ID, which it returns.
    SInt32 AddSceneObject(Object& object);
    // Any object under a local ID of the caller's choosing (a wrong or damaged "mainData" for tests).
    bool AddObjectAt(SInt32 localID, Object& object) { return m_Forge.AddObject(localID, object); }
    // Appends an external reference; the n-th one added is file ID n in persistent pointers.
    void AddExternal(const ExternalFileReference& reference);
    // The script fields a behaviour of the scene stores (DataForge::SetScriptFields).
    void SetScriptFields(const Object& behaviour, const ScriptFieldForge& fields)
    {
        m_Forge.SetScriptFields(behaviour, fields);
    }
    // Stores persistent pointers to the object as the built-in resource of that class and name, so the file refers
    // into the player's built-in resources file instead of holding a copy (the object itself is not written). False
    // for a (class, name) the built-in table does not list.
    bool MapBuiltinResource(const Object& object, const char* className, const char* name);

    bool WriteToFile(const EngineString& path, const DataForgeOptions& options) const;

private:
    DataForge m_Forge;
    SInt32 m_NextSceneLocalID = kFirstSceneLocalID;
    SInt32 m_ExternalCount = 0;
    // The file ID of the built-in resources file, 0 until an object is mapped into it.
    SInt32 m_BuiltinFileID = 0;
    bool m_HasTagsAndLayers = false;
    EngineVector<EngineString> m_Tags;
    EngineMap<int, EngineString> m_LayerNames;
};

// The local ID the built-in table gives the (class, name), or 0.
SInt32 FindBuiltinLocalID(const char* className, const char* name);

// One object of the built-in resources file, named as the built-in table names it.
struct BuiltinResourceObject
{
    const char* className;
    const char* name;
    Object* object;
    // A script behaviour's fields (ScriptFieldForge.h); they must live until the write.
    const ScriptFieldForge* fields = nullptr;
};

// Writes the built-in resources file; false when an object's (class, name) is not a built-in resource or the file
// cannot be written.
bool WriteBuiltinResources(const EngineString& path, const dynamic_array<BuiltinResourceObject>& objects,
                           const DataForgeOptions& options);
