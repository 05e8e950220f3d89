#pragma once
// ScriptMapper: the global manager (slot 4) that finds shaders by name, for scripts' Shader.Find, the shader
// parser's Fallback, UsePass and Dependency names and the engine's own lookups. Its map comes from the global
// settings and only shrinks at run time. A lookup of an older name of a built-in shader that fails tries once more
// under the shader's current name, so older content keeps finding it.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/EngineContainers.h"

class ScriptMapper;

// One name per shader (stored), and every (name, shader) pair again keyed by name for lookups (rebuilt after
// every read, never stored).
struct NameToObjectMap
{
    DECLARE_SERIALIZE(NameToObjectMap)

    explicit NameToObjectMap(ScriptMapper* owner) : m_Owner(owner) {}

    // Empties the name index and fills it from m_ObjectToName, in key order.
    void RebuildNameIndex();
    // The shader under the exact name; of several, the last one that is not hidden (hide flags 13), else the first
    // hidden one. Entries that resolve to nothing are skipped.
    Shader* FindExact(const EngineString& name) const;
    // Drops every entry of the shader; whether the name index lost one.
    bool Remove(SInt32 instanceID);

    EngineMap<PPtr<Shader>, EngineString> m_ObjectToName;
    EngineMultiMap<EngineString, SInt32> m_NameToObject;
    ScriptMapper* m_Owner;
};

class ScriptMapper : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(ScriptMapper, GlobalGameManager, kClassIDScriptMapper)
    TAVIX_DECLARE_TRANSFER(ScriptMapper)
public:
    ScriptMapper(MemLabel label, SInt32 creationMode);

    // The manager in slot 4, or null when none is loaded.
    static ScriptMapper* Instance();

    // FindShaderExact, then once under the current name when the name is an older name of a built-in shader.
    Shader* FindShader(const EngineString& name) const;
    // The shader stored under exactly this name (see NameToObjectMap::FindExact), or null.
    Shader* FindShaderExact(const EngineString& name) const { return m_Shaders.FindExact(name); }
    // Removes every entry of the shader; false (nothing changed) when it had none.
    bool RemoveShader(const Shader& shader) { return m_Shaders.Remove(shader.GetInstanceID()); }
    void RebuildNameIndex() { m_Shaders.RebuildNameIndex(); }

    // The map as stored; after changing m_ObjectToName, RebuildNameIndex.
    NameToObjectMap& GetMap() { return m_Shaders; }

protected:
    ~ScriptMapper() override = default;

private:
    NameToObjectMap m_Shaders;
};

// The current name of an older name of a built-in shader (exact, leading blanks included), or null.
const char* FindLegacyShaderName(const EngineString& oldName);

// Registers the class with the class registry.
void RegisterClass_ScriptMapper();
