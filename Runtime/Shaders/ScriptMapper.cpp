/*
 * Finds shaders by name through an index built from the stored shader-to-name map. Transfer moves
 * just the stored map and then rebuilds the index when its keys may have changed; a lookup walks
 * the index entries of that name, resolves each instance ID to a shader, loading it if need be,
 * and picks one. FindShader adds a second try through the table of older names. Whoever edits
 * m_ObjectToName directly must call RebuildNameIndex, or lookups keep using the old pairs.
 */
#include "Runtime/Shaders/ScriptMapper.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(ScriptMapper, kConcreteClass)

namespace
{
// Older names of built-in shaders and their current names, searched in this order.
const char* const kLegacyShaderNames[][2] = {
    {" VertexLit", "VertexLit"},
    {" Diffuse", "Diffuse"},
    {" Glossy", "Specular"},
    {" Bumped", "Bumped Diffuse"},
    {" BumpedSpecular", "Bumped Specular"},
    {"ParallaxBump/Diffuse", "Parallax Diffuse"},
    {"ParallaxBump/Specular", "Parallax Specular"},
    {"Alpha/VertexLit", "Transparent/VertexLit"},
    {"Alpha/Diffuse", "Transparent/Diffuse"},
    {"Alpha/Glossy", "Transparent/Specular"},
    {"Alpha/Bumped", "Transparent/Bumped Diffuse"},
    {"Alpha/BumpedSpecular", "Transparent/Bumped Specular"},
    {"ParallaxBump/AlphaDiffuse", "Transparent/Parallax Diffuse"},
    {"ParallaxBump/AlphaSpecular", "Transparent/Parallax Specular"},
    {"Reflective/Glossy", "Reflective/Specular"},
    {"Reflective/Bumped", "Reflective/Bumped Diffuse"},
    {"Reflective/BumpedSpecular", "Reflective/Bumped Specular"},
    {"ParallaxBump/ReflectDiffuse", "Reflective/Parallax Diffuse"},
    {"ParallaxBump/ReflectSpecular", "Reflective/Parallax Specular"},
    {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Lightmapped/VertexLit", "Legacy Shaders/Lightmapped/VertexLit"},
    {"Lightmapped/Diffuse", "Legacy Shaders/Lightmapped/Diffuse"},
    {"Lightmapped/Specular", "Legacy Shaders/Lightmapped/Specular"},
    {"Lightmapped/Bumped Diffuse", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
    {"Lightmapped/Bumped Specular", "Legacy Shaders/Lightmapped/Bumped Specular"},
    {"Diffuse Fast", "Legacy Shaders/Diffuse Fast"},
    {"Self-Illumin/Glossy", "Self-Illumin/Specular"},
    {"Self-Illumin/Bumped", "Self-Illumin/Bumped Diffuse"},
    {"Self-Illumin/BumpedSpecular", "Self-Illumin/Bumped Specular"},
    {"ParallaxBump/IlluminDiffuse", "Self-Illumin/Parallax Diffuse"},
    {"ParallaxBump/IlluminSpecular", "Self-Illumin/Parallax Specular"},
    {" DiffuseDetail", "Diffuse Detail"},
    {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
    {" Decal", "Decal"},
};

// Hidden built-in shaders (hide flags 1, 4 and 8) lose to any other shader of the same name.
constexpr SInt32 kHiddenShaderFlags = 13;

// Looks among the objects already in memory first and loads just when that finds nothing. The
// class check keeps an ID that belongs to another kind of object from being cast to Shader.
Shader* ResolveMappedShader(SInt32 instanceID)
{
    Object* object = Object::FindByInstanceID(instanceID);
    if (object == nullptr)
        object = LoadObjectByInstanceID(instanceID);
    return Object::ClassDerivesFrom(object, kClassIDShader) ? static_cast<Shader*>(object) : nullptr;
}
} // namespace

// Compares whole strings in table order, so " Bumped" with its leading blank gives "Bumped
// Diffuse" while "Bumped" gives null. The result points at a string literal and needs no freeing.
const char* FindLegacyShaderName(const EngineString& oldName)
{
    for (const auto& pair : kLegacyShaderNames)
        if (oldName == pair[0])
            return pair[1];
    return nullptr;
}

// --- NameToObjectMap ---

template <class TransferFunction> void NameToObjectMap::Transfer(TransferFunction& transfer)
{
    // m_NameToObject is not transferred, so it is stale after a read until RebuildNameIndex runs.
    TRANSFER(m_ObjectToName);
}

void NameToObjectMap::RebuildNameIndex()
{
    // Clearing first keeps a repeated rebuild from doubling the pairs. Shaders that share a name
    // stay side by side in the order of m_ObjectToName, and FindExact's choice depends on that
    // order.
    m_NameToObject.clear();
    for (const auto& [shader, name] : m_ObjectToName)
        m_NameToObject.insert({name, shader.GetInstanceID()});
}

// Each candidate of the name is resolved, so one lookup can load several shaders.
Shader* NameToObjectMap::FindExact(const EngineString& name) const
{
    Shader* pick = nullptr;
    const auto [first, last] = m_NameToObject.equal_range(name);
    for (auto it = first; it != last; ++it)
    {
        Shader* shader = ResolveMappedShader(it->second);
        if (shader == nullptr)
            continue;
        // All three bits must be set: flags 15 count as hidden (15 & 13 = 13), flags 12 do not (12
        // & 13 = 12).
        const bool hidden = (shader->GetHideFlags() & kHiddenShaderFlags) == kHiddenShaderFlags;
        // A visible shader replaces any earlier pick, a hidden one just fills an empty pick.
        // Candidates hidden H, visible A, hidden K, visible B give H, A, A, B in turn.
        if (!hidden || pick == nullptr)
            pick = shader;
    }
    return pick;
}

bool NameToObjectMap::Remove(SInt32 instanceID)
{
    const std::size_t before = m_NameToObject.size();
    // The index is keyed by name, so finding an ID means scanning it whole. erase returns the next
    // iterator, which keeps the loop valid after a removal.
    for (auto it = m_NameToObject.begin(); it != m_NameToObject.end();)
        it = it->second == instanceID ? m_NameToObject.erase(it) : std::next(it);
    // The stored map must lose the shader too, or the next RebuildNameIndex would bring it back.
    m_ObjectToName.erase(PPtr<Shader>(instanceID));
    return m_NameToObject.size() != before;
}

// --- ScriptMapper ---

ScriptMapper::ScriptMapper(MemLabel label, SInt32 creationMode)
    : GlobalGameManager(label, creationMode), m_Shaders(this)
{
}

template <class TransferFunction> void ScriptMapper::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Shaders);
    // A remap that writes back may change the keys; the name index must follow.
    bool rebuild = TransferFunction::IsReading();
    // The branch is chosen at compile time, so transfer types that are not remaps need not have
    // IsWritingBack.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        rebuild = transfer.IsWritingBack();
    if (rebuild)
        m_Shaders.RebuildNameIndex();
}

TAVIX_IMPLEMENT_TRANSFER(ScriptMapper)

ScriptMapper* ScriptMapper::Instance()
{
    // The slot is typed as a general manager, so the class is checked before the cast.
    GameManager* manager = GetManagerSlot(kScriptMapperSlot);
    return Object::ClassDerivesFrom(manager, kClassIDScriptMapper) ? static_cast<ScriptMapper*>(manager) : nullptr;
}

// The name as given is tried first, so a shader really stored under an old name wins over the
// table. Otherwise "Alpha/Diffuse", for example, is looked up again as "Transparent/Diffuse".
Shader* ScriptMapper::FindShader(const EngineString& name) const
{
    if (Shader* shader = FindShaderExact(name))
        return shader;
    // One retry only: the current names are never old names themselves.
    const char* current = FindLegacyShaderName(name);
    return current != nullptr ? FindShaderExact(current) : nullptr;
}
