/*
 * Keeps a terrain's tree instances consistent with its prototypes and derives from each prefab
 * what the renderers need to draw it. Edits go into the instance or prototype list, are validated
 * there, and are then announced to the owner's users through change flags. RefreshPrototypes
 * rebuilds the derived data as an array parallel to the prototypes, so one index serves both. The
 * material copies in it are raw owned pointers that must be destroyed before the array is cleared.
 */
#include "Runtime/Terrain/TreeDatabase.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
// The shader a tree material names for rendering its billboard image; empty when it names none.
EngineString BillboardShaderName(Shader* shader)
{
    IntShader* parsed = shader != nullptr ? shader->GetParseResult() : nullptr;
    // Covers a null shader, one without a parse result and one without subshaders. Tags are read
    // from the first subshader alone.
    if (parsed == nullptr || parsed->GetSubShaders().empty())
        return EngineString();
    const ShaderTagMap& tags = parsed->GetSubShaders()[0]->GetTags();
    const auto found = tags.find(ShaderTagNameToID("BillboardShader"));
    return found != tags.end() ? ShaderTagIDToName(found->second) : EngineString();
}
} // namespace

TreeDatabase::~TreeDatabase()
{
    for (TreePrototypeRenderData& data : m_RenderData)
        DestroyRenderData(data);
}

void TreeDatabase::NotifyUsers(int flags)
{
    if (m_Owner != nullptr)
        m_Owner->UpdateUsers(flags);
}

void TreeDatabase::ValidateTrees()
{
    const int last = int(m_Prototypes.size()) - 1;
    for (TreeInstance& tree : m_Instances)
    {
        tree.position.x = std::clamp(tree.position.x, 0.0f, 1.0f);
        tree.position.y = std::clamp(tree.position.y, 0.0f, 1.0f);
        tree.position.z = std::clamp(tree.position.z, 0.0f, 1.0f);
        tree.index = tree.index < 0 ? 0 : std::min(tree.index, last);
        // Without prototypes last is -1, and the line above turns index 5 into -1 but index -3
        // into 0. This makes both -1.
        if (last < 0)
            tree.index = -1;
    }
}

void TreeDatabase::SetTreeInstances()
{
    ValidateTrees();
    NotifyUsers(kTerrainChangedTreeInstances);
}

// A negative count is taken as zero. Trees of dropped prototypes are kept and moved to the last
// one left: going from five prototypes to three turns index 4 into 2.
void TreeDatabase::SetTreePrototypes(const TreePrototype* prototypes, int count)
{
    m_Prototypes.assign(prototypes, prototypes + std::max(count, 0));
    ValidateTrees();
    RefreshPrototypes();
}

void TreeDatabase::AddTree(const TreeInstance& tree)
{
    m_Instances.push_back(tree);
    TreeInstance& added = m_Instances.back();
    if (m_Owner != nullptr)
    {
        const Heightmap& heightmap = m_Owner->GetHeightmap();
        const float height = heightmap.GetSize().y;
        // The caller's y is replaced by the ground height as a fraction of the terrain height:
        // ground at 30 on a terrain 600 high gives 0.05. A terrain of zero height gives 0 instead
        // of a division by zero. Without an owner the caller's y stays.
        added.position.y =
            height != 0.0f ? heightmap.GetInterpolatedHeight(added.position.x, added.position.z) / height : 0.0f;
    }
    ValidateTrees();
    NotifyUsers(kTerrainChangedTreeInstances);
}

// Distances are measured in normalised units, so on a terrain that is not square the circle covers
// an ellipse in the world. The y of position is compared with the tree's z.
int TreeDatabase::RemoveTrees(const Vector2f& position, float radius, int prototypeIndex)
{
    const float sqrRadius = radius * radius;
    const auto removed = [&](const TreeInstance& tree)
    {
        if (prototypeIndex != -1 && tree.index != prototypeIndex)
            return false;
        const float dx = tree.position.x - position.x, dz = tree.position.z - position.y;
        // A tree exactly on the radius is removed too. Written as a negation, the test also
        // removes a tree whose distance is not a number.
        return !(dx * dx + dz * dz > sqrRadius);
    };
    const auto end = std::remove_if(m_Instances.begin(), m_Instances.end(), removed);
    const int count = int(m_Instances.end() - end);
    // With nothing removed the users are not told, which spares them a needless rebuild.
    if (count == 0)
        return 0;
    m_Instances.erase(end, m_Instances.end());
    ValidateTrees();
    NotifyUsers(kTerrainChangedTreeInstances);
    return count;
}

void TreeDatabase::RecalculateTreePositions()
{
    if (m_Owner != nullptr)
    {
        const Heightmap& heightmap = m_Owner->GetHeightmap();
        const float height = heightmap.GetSize().y;
        for (TreeInstance& tree : m_Instances)
            tree.position.y =
                height != 0.0f ? heightmap.GetInterpolatedHeight(tree.position.x, tree.position.z) / height : 0.0f;
    }
    ValidateTrees();
    NotifyUsers(kTerrainChangedTreeInstances);
}

void TreeDatabase::RemoveTreePrototype(int)
{
    ErrorString("only implemented in editor");
}

// The pointers are nulled but the lists keep their length, so a second call on the same data does
// nothing.
void TreeDatabase::DestroyRenderData(TreePrototypeRenderData& data)
{
    for (EngineVector<Material*>* list : {&data.materials, &data.imposterMaterials})
        for (Material*& material : *list)
        {
            if (material != nullptr)
                DestroyObjectImmediately(material);
            material = nullptr;
        }
}

void TreeDatabase::RefreshPrototypes()
{
    // Clearing the array frees just the pointers, so the copies have to be destroyed before it.
    for (TreePrototypeRenderData& data : m_RenderData)
        DestroyRenderData(data);
    m_RenderData.clear();
    m_RenderData.resize(m_Prototypes.size());
    for (std::size_t i = 0; i < m_Prototypes.size(); ++i)
        SetupPrototype(m_RenderData[i], m_Prototypes[i]);
    NotifyUsers(kTerrainChangedTreePrototypes);
}

// On an early return the material lists stay empty, which the tree renderer reads as nothing to
// draw. The entry itself remains, so the indices of later prototypes do not shift.
void TreeDatabase::SetupPrototype(TreePrototypeRenderData& data, const TreePrototype& prototype)
{
    data.prefab = prototype.prefab.GetInstanceID();
    GameObject* prefab = prototype.prefab;
    if (prefab == nullptr)
    {
        TAVIX_LOG_AT("A tree couldn't be loaded because the prefab is missing", kLog, data.prefab);
        return;
    }
    const EngineString name = prefab->GetName();
    MeshFilter* filter = prefab->FindComponent<MeshFilter>();
    Renderer* renderer = prefab->FindComponent<Renderer>();
    Mesh* mesh = filter != nullptr ? static_cast<Mesh*>(filter->GetSharedMesh()) : nullptr;
    if (mesh == nullptr || renderer == nullptr)
    {
        TAVIX_LOG_AT("The tree " + name + " couldn't be instanced because the prefab contains no valid mesh renderer",
                     kLog, data.prefab);
        return;
    }
    data.mesh = mesh->GetInstanceID();
    const int materialCount = renderer->GetMaterialCount();
    // All materials are checked before the first copy is made, so a missing one leaves no
    // half-filled lists behind.
    for (int i = 0; i < materialCount; ++i)
        if (static_cast<Material*>(renderer->GetMaterial(i)) == nullptr)
        {
            TAVIX_LOG_AT("The tree " + name + " couldn't be instanced because one of the materials is missing", kLog,
                         data.prefab);
            return;
        }
    data.halfOverCutoff.assign(materialCount, 1.0f);
    data.materials.assign(materialCount, nullptr);
    data.materialColors.assign(materialCount, ColorRGBA(1, 1, 1, 1));
    data.imposterMaterials.assign(materialCount, nullptr);
    for (int i = 0; i < materialCount; ++i)
        if (!SetupMaterial(data, i, *static_cast<Material*>(renderer->GetMaterial(i))))
            TAVIX_LOG_AT("The tree " + name +
                             " must use the Nature/Soft Occlusion shader. Otherwise billboarding/lighting will not "
                             "work correctly.",
                         kLog, data.prefab);

    data.bounds = mesh->GetBounds();
    const Vector3f min = data.bounds.GetMin(), max = data.bounds.GetMax();
    data.treeHeight = 2.0f * data.bounds.m_Extent.y;
    // Height above the prefab's origin. With a centre at 4 and an extent of 5 the tree is 10 high
    // but visible for 9; the remaining 1 lies below the origin.
    data.treeVisibleHeight = data.bounds.m_Center.y + data.bounds.m_Extent.y;
    // Based on the farthest reach from the origin along x or z, not on the box width: x from -2 to
    // 3 and z from -1 to 1 gives 1.9 * 3 = 5.7.
    data.treeWidth = 1.9f * std::max({std::fabs(min.x), std::fabs(max.x), std::fabs(min.z), std::fabs(max.z)});
    data.treeAspectRatio = data.treeHeight != 0.0f ? data.treeWidth / data.treeHeight : 0.0f;
    data.bendFactor = prototype.bendFactor;
}

bool TreeDatabase::SetupMaterial(TreePrototypeRenderData& data, int index, Material& material)
{
    if (index < 0 || index >= int(data.materials.size()))
        return true;
    static const StaticPropertyName kColor("_Color"), kCutoff("_Cutoff");
    data.materialColors[index] = material.HasProperty(kColor) ? material.GetColor(kColor) : ColorRGBA(1, 1, 1, 1);
    // Stored as a reciprocal that the tree renderer inverts again: a cutoff of 0.25 becomes 2, and
    // 0.5 / 2 gives 0.25 back. Without the property the 1 stands for a cutoff of 0.5.
    data.halfOverCutoff[index] = material.HasProperty(kCutoff) ? 0.5f / material.GetFloat(kCutoff) : 1.0f;
    for (Material** copy : {&data.materials[index], &data.imposterMaterials[index]})
    {
        if (*copy != nullptr)
            DestroyObjectImmediately(*copy);
        *copy = Material::CreateFromMaterial(material, 13);
    }
    const EngineString billboardShader = BillboardShaderName(data.imposterMaterials[index]->GetShader());
    // False means that the shader names no billboard shader. Both copies exist by then and stay in
    // use; the caller merely logs it.
    if (billboardShader.empty())
        return false;
    ScriptMapper* mapper = ScriptMapper::Instance();
    if (Shader* shader = mapper != nullptr ? mapper->FindShader(billboardShader) : nullptr)
        data.imposterMaterials[index]->SetShader(shader);
    return true;
}
