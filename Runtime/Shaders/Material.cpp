/*
 * Keeps a material's values in two places and moves them between the two: the saved maps, which
 * are serialized, and a run-time property sheet built from the shader's defaults with the saved
 * values written over them. GetRuntimeSheet builds the sheet on first need through
 * BuildRuntimeProperties, which also refreshes the render queue and joins the shader's list of
 * users. Setters write the saved entry first, then the sheet, and raise the changed flag; most
 * getters read the sheet. Waking or resetting a material drops the sheet and leaves the shader's
 * list. The shader reaches its materials through a table of hooks registered when the class is
 * initialized.
 */
#include "Runtime/Shaders/Material.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Math/ColorSpaceConversion.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderHooks.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

// A property name is stored as its text, since indices are handed out per run; reading interns the text again.
template <> struct SerializeTraits<FastPropertyName>
{
    static const char* GetTypeString() { return "FastPropertyName"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(FastPropertyName& data, TransferFunction& transfer)
    {
        // The text passes through a local string because only the reading side may intern it; on
        // writing it is filled from the name first.
        EngineString name;
        if constexpr (!TransferFunction::IsReading())
            name = data.GetName();
        transfer.Transfer(name, "name");
        if constexpr (TransferFunction::IsReading())
            data.Intern(name.c_str());
    }
};

namespace
{
// Repacks x, y, z, w as r, g, b, a without converting between colour spaces, so each caller
// decides whether a conversion is due.
ColorRGBA ToColor(const Vector4f& v)
{
    return ColorRGBA(v.x, v.y, v.z, v.w);
}

Vector4f ToVector(const ColorRGBA& c)
{
    return Vector4f(c.r, c.g, c.b, c.a);
}

bool RenderingIsLinear()
{
    return CurrentColorSpace() == kLinearColorSpace;
}

// s_Hooks points at this empty table when nothing is registered, so callers test only the single
// hook they need and never the table pointer.
const MaterialHooks kNoHooks = {};
const MaterialHooks* s_Hooks = &kNoHooks;
SInt32 g_SharedDefaultMaterialID = 0;
} // namespace

ColorRGBA GammaToActiveColorSpace(const ColorRGBA& color)
{
    // With gamma rendering the saved and active spaces are the same, so the colour comes back
    // unchanged.
    if (!RenderingIsLinear())
        return color;
    return ColorRGBA(GammaToLinearSpace(color.r), GammaToLinearSpace(color.g), GammaToLinearSpace(color.b), color.a);
}

ColorRGBA ActiveColorSpaceToGamma(const ColorRGBA& color)
{
    if (!RenderingIsLinear())
        return color;
    return ColorRGBA(LinearToGammaSpace(color.r), LinearToGammaSpace(color.g), LinearToGammaSpace(color.b), color.a);
}

// --- Saved properties ---

template <class TransferFunction> void TavixTexEnv::Transfer(TransferFunction& transfer)
{
    // Pivot and rotation are left out, so a freshly loaded entry has the in-class defaults for
    // them: pivot (0, 0) and rotation 0.
    TRANSFER(m_Texture);
    TRANSFER(m_Scale);
    TRANSFER(m_Offset);
}

template <class TransferFunction> void TavixPropertySheet::Transfer(TransferFunction& transfer)
{
    // This number and the one tested below have to change together, or sheets written by this code
    // would be skipped when loaded.
    transfer.SetVersion(2);
    // Older saved sheets held other layouts; they load as no saved values rather than as misread ones.
    const bool current = transfer.StoredVersionIs(2);
    if (!current)
        return;
    TRANSFER(m_TexEnvs);
    TRANSFER(m_Floats);
    TRANSFER(m_Colors);
}

void TavixPropertySheet::Clear()
{
    m_TexEnvs.clear();
    m_Floats.clear();
    m_Colors.clear();
}

void TavixPropertySheet::ApplyToRuntimeSheet(RuntimePropertySheet& sheet) const
{
    // Each loop walks the sheet's names and looks them up in the saved map, not the reverse.
    // SetFloat and SetVector therefore replace values that already exist and do not add entries to
    // the map being walked.
    for (const auto& [name, value] : sheet.GetFloats())
    {
        const auto saved = m_Floats.find(name);
        if (saved != m_Floats.end())
            sheet.SetFloat(name, saved->second);
    }
    for (const auto& [name, value] : sheet.GetVectors())
    {
        const auto saved = m_Colors.find(name);
        if (saved == m_Colors.end())
            continue;
        // m_Colors also holds plain vectors that are not colours. Only names the sheet flags as
        // gamma colours are converted; the others must arrive with their numbers intact.
        const ColorRGBA color = sheet.IsGammaColor(name) ? GammaToActiveColorSpace(saved->second) : saved->second;
        sheet.SetVector(name, ToVector(color));
    }
    for (const auto& [name, entry] : sheet.GetTexEnvs())
    {
        const auto saved = m_TexEnvs.find(name);
        if (saved == m_TexEnvs.end())
            continue;
        const TavixTexEnv& env = saved->second;
        // Texture, scale, offset, pivot and rotation go over in one call. Pivot and rotation come
        // from the saved entry although they are not serialized, which is how a value set at run
        // time outlives a sheet rebuild.
        sheet.SetTextureWithTransform(name, env.m_Texture.Get(), env.m_Scale.x, env.m_Scale.y, env.m_Offset.x,
                                      env.m_Offset.y, env.pivot.x, env.pivot.y, env.rotation);
    }
}

void TavixPropertySheet::AddMissingFromShader(const RuntimePropertySheet& defaults)
{
    // emplace does nothing when the key exists, which is what lets a saved value win over the
    // shader's default here and in the vector loop.
    for (const auto& [name, value] : defaults.GetFloats())
        m_Floats.emplace(name, value);
    for (const auto& vector : defaults.GetVectors())
    {
        // A texture's scale-offset and texel-size vectors follow the texture; they are not colours of their own.
        const auto* value = &vector.second;
        // Companions are recognised by address, not by name: a texture entry points at the vector
        // inside the sheet that it feeds. The loop variable above must stay a reference, since the
        // address of a copied pair would match nothing and every companion would be saved as a
        // colour.
        const bool companion = std::any_of(defaults.GetTexEnvs().begin(), defaults.GetTexEnvs().end(),
                                           [value](const auto& texEnv) {
                                               return texEnv.second.scaleOffset.sheetValue == value ||
                                                      texEnv.second.texelSize.sheetValue == value;
                                           });
        if (!companion)
            m_Colors.emplace(vector.first, ToColor(*value));
    }
    for (const auto& [name, entry] : defaults.GetTexEnvs())
    {
        // Checked up front so that the matrix is not read for an entry that would be discarded.
        if (m_TexEnvs.count(name) != 0)
            continue;
        TavixTexEnv env;
        if (entry.texEnv != nullptr)
        {
            // Scale sits on the matrix diagonal (elements 0 and 5) and offset in the translation
            // (elements 12 and 13). A tiling of (2, 3) with offset (0.5, 0) reads back as 2, 3,
            // 0.5 and 0. The entry's texture reference stays null; only the transform is taken
            // from the defaults.
            const float* matrix = entry.texEnv->GetMatrix().value.GetPtr();
            env.m_Scale = Vector2f(matrix[0], matrix[5]);
            env.m_Offset = Vector2f(matrix[12], matrix[13]);
        }
        m_TexEnvs.emplace(name, env);
    }
}

void TavixPropertySheet::AddMissingFrom(const TavixPropertySheet& other)
{
    // Inserting a range skips keys already present, so existing entries keep their values whatever
    // the other sheet holds.
    m_TexEnvs.insert(other.m_TexEnvs.begin(), other.m_TexEnvs.end());
    m_Floats.insert(other.m_Floats.begin(), other.m_Floats.end());
    m_Colors.insert(other.m_Colors.begin(), other.m_Colors.end());
}

// --- Material ---

namespace
{
// These small functions give the shader code plain function pointers to call, so it can notify
// materials through the hook table.
void ReleaseMaterialPassCaches(Material& material)
{
    material.ReleasePassCaches();
}

void FollowShaderRenderQueue(Material& material, int renderQueue)
{
    // Only the queue itself is stored: the script bit would pin it and stop the material following its shader.
    if ((UInt32(material.GetRawRenderQueue()) & Material::kScriptQueueBit) == 0)
        material.SetShaderRenderQueue(renderQueue);
}

void RaiseMaterialChanged(Material& material)
{
    material.SetChanged();
}

void InitializeMaterialClass()
{
    // Static because only the address is registered: the table has to outlive this call.
    static const ShaderMaterialHooks kHooks = {&RaiseMaterialChanged, &ReleaseMaterialPassCaches,
                                               &FollowShaderRenderQueue};
    SetShaderMaterialHooks(&kHooks);
}

void CleanupMaterialClass()
{
    // The hooks are removed before the class goes away, and the shared default material's ID is
    // forgotten so that a later start makes a new one.
    SetShaderMaterialHooks(nullptr);
    g_SharedDefaultMaterialID = 0;
}
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Material, kConcreteClass, &InitializeMaterialClass, &CleanupMaterialClass)

Material::Material(MemLabel label, SInt32 creationMode) : NamedObject(label, creationMode) {}

Material::~Material()
{
    // The link is removed here as well, since a shader walking its users must not reach a
    // destroyed material.
    ReleaseSheet();
    ReleasePassCaches();
    m_ShaderLink.Unlink();
}

template <class TransferFunction> void Material::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    // Materials stored before version 3 keep their shader; their saved values are not read.
    const bool current = transfer.StoredVersionIs(3);
    TRANSFER(m_Shader);
    if (current)
        TRANSFER(m_SavedProperties);
}

TAVIX_IMPLEMENT_TRANSFER(Material)

void Material::ReleaseSheet()
{
    if (m_Sheet != nullptr)
    {
        // Release gives up this material's reference only. The owner is cleared first so that a
        // sheet still referenced elsewhere does not point back at a material that has let it go.
        // Clearing m_Sheet afterwards makes a second call do nothing and makes GetRuntimeSheet
        // rebuild.
        m_Sheet->SetOwner(nullptr);
        m_Sheet->Release();
        m_Sheet = nullptr;
    }
}

void Material::DropSheetAndUnlink()
{
    ReleaseSheet();
    // Recorded passes hold the values of the sheet just dropped, so the flag must be raised for
    // pass application to discard them.
    m_Changed = true;
    m_ShaderLink.Unlink();
}

void Material::AwakeObject(AwakeMode)
{
    // Loading may have replaced both the shader reference and the saved values, so a sheet or list
    // membership from before is stale. The next build makes both again from the current data.
    DropSheetAndUnlink();
}

void Material::DropRuntimeSheet()
{
    DropSheetAndUnlink();
}

void Material::Reset()
{
    Super::Reset();
    DropSheetAndUnlink();
    // The maps must be emptied before the defaults are added, because adding never overwrites.
    // m_Shader is kept, and when it does not resolve the default shader supplies the values.
    m_SavedProperties.Clear();
    Shader* shader = GetShader();
    if (IntShader* parsed = shader->GetParseResult(); parsed != nullptr && parsed->GetPropertySheet() != nullptr)
        m_SavedProperties.AddMissingFromShader(*parsed->GetPropertySheet());
    BuildRuntimeProperties();
}

SInt32 Material::MemoryFootprint() const
{
    return m_Sheet != nullptr ? SInt32(m_Sheet->GetMemorySize()) : 0;
}

Shader* Material::ResolveOwnShader() const
{
    return m_Shader.Get();
}

Shader* Material::GetShader() const
{
    Shader* shader = ResolveOwnShader();
    return shader != nullptr ? shader : Shader::DefaultShader();
}

void Material::BuildRuntimeProperties()
{
    // The old sheet goes first, so values that lived only in it, such as matrices, are lost with
    // every rebuild.
    ReleaseSheet();
    Shader* own = ResolveOwnShader();
    Shader* shader = own != nullptr ? own : Shader::DefaultShader();
    IntShader* parsed = shader->GetParseResult();
    // The queue follows the shader only while bit 31 is clear. A raw 2000 is replaced by the
    // shader's queue; a script's 3000, stored as 0x80000BB8, stays.
    if ((UInt32(m_RenderQueue) & kScriptQueueBit) == 0 && parsed != nullptr)
        m_RenderQueue = parsed->GetRenderQueue();
    m_Sheet = shader->MakePropertySheet();
    // A shader without a parse result still gives the material somewhere to keep its values.
    if (m_Sheet == nullptr)
        m_Sheet = TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
    m_Sheet->SetOwner(this);
    // Has to come after the shader's defaults are in place, since it writes only names the sheet
    // already has. On the empty fallback sheet it therefore writes nothing.
    m_SavedProperties.ApplyToRuntimeSheet(*m_Sheet);
    // The default shader stands in for a missing one without listing the material among its users.
    if (own != nullptr)
        own->AddMaterialUser(m_ShaderLink);
}

RuntimePropertySheet& Material::GetRuntimeSheet()
{
    // The reference returned below stays good only until the sheet is released, so do not hold it
    // across SetShader, an awake call or a rebuild.
    if (m_Sheet == nullptr)
        BuildRuntimeProperties();
    return *m_Sheet;
}

void Material::CopySheetFrom(const RuntimePropertySheet& sheet)
{
    // Copied before the old one is released: the source may be this material's own sheet.
    RuntimePropertySheet* copy = TAVIX_NEW(RuntimePropertySheet, kMemDefault)(sheet);
    ReleaseSheet();
    m_Sheet = copy;
    m_Sheet->SetOwner(this);
}

void Material::SetShader(Shader* shader)
{
    // Leaves the old shader's list while m_Shader still names that shader; BuildRuntimeProperties
    // joins the new one's.
    m_ShaderLink.Unlink();
    if (shader != nullptr)
    {
        m_Shader = PPtr<Shader>(shader);
        // Only missing defaults are added and nothing is removed, so values for names the new
        // shader lacks stay saved and apply again if a shader that declares them is set later.
        if (IntShader* parsed = shader->GetParseResult(); parsed != nullptr && parsed->GetPropertySheet() != nullptr)
            m_SavedProperties.AddMissingFromShader(*parsed->GetPropertySheet());
    }
    else
    {
        m_Shader = PPtr<Shader>();
    }
    BuildRuntimeProperties();
    // The recorded commands belong to the previous shader's passes. Dropping them also lowers the
    // changed flag, which is right because nothing recorded is left to invalidate.
    ReleasePassCaches();
}

int Material::GetPassCount()
{
    // Goes through GetShader, so a material whose shader is missing reports the default shader's
    // passes. GetTag and FindShaderDependency look at the material's own shader instead.
    IntShader* parsed = GetShader()->GetParseResult();
    if (parsed == nullptr || parsed->GetSubShaders().empty())
        return 0;
    return parsed->GetSubShaders()[0]->GetPassCount();
}

EngineString Material::GetTag(const EngineString& tag, bool searchAll, const EngineString& defaultValue) const
{
    Shader* own = ResolveOwnShader();
    IntShader* parsed = own != nullptr ? own->GetParseResult() : nullptr;
    if (parsed == nullptr)
        return defaultValue;
    const int tagID = ShaderTagNameToID(tag);
    const auto& subShaders = parsed->GetSubShaders();
    // The search covers one subshader at most unless all are wanted; with an empty list the count
    // is 0 and the default value is returned.
    const std::size_t count = searchAll ? subShaders.size() : std::min<std::size_t>(subShaders.size(), 1);
    for (std::size_t i = 0; i < count; ++i)
    {
        const ShaderTagMap& tags = subShaders[i]->GetTags();
        const auto found = tags.find(tagID);
        if (found != tags.end())
            return ShaderTagIDToName(found->second);
    }
    return defaultValue;
}

const EngineString* Material::FindShaderDependency(const EngineString& name) const
{
    Shader* own = ResolveOwnShader();
    IntShader* parsed = own != nullptr ? own->GetParseResult() : nullptr;
    if (parsed == nullptr)
        return nullptr;
    // The answer points into the shader's parse result, so copy the text if it must outlive that
    // result. When a name is listed twice, the first entry wins.
    for (const auto& dependency : parsed->GetDependencies())
        if (dependency.first == name)
            return &dependency.second;
    return nullptr;
}

int Material::GetRenderQueue()
{
    // Called for its side effect: when there is no sheet, building one first brings a queue that
    // follows the shader up to date.
    GetRuntimeSheet();
    // Strips the script mark, so 0x80000BB8 reads as 3000.
    return int(UInt32(m_RenderQueue) & ~kScriptQueueBit);
}

void Material::SetShaderRenderQueue(int queue)
{
    m_RenderQueue = SInt32(UInt32(queue) & ~kScriptQueueBit);
}

// --- Property getters ---

float Material::GetFloat(FastPropertyName name)
{
    const float* value = GetRuntimeSheet().FindFloat(name);
    return value != nullptr ? *value : 0.0f;
}

ColorRGBA Material::GetColor(FastPropertyName name)
{
    RuntimePropertySheet& sheet = GetRuntimeSheet();
    const Vector4f* value = sheet.FindVector(name);
    if (value == nullptr)
        return ColorRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    // Undoes the conversion made when the value was written, so callers see gamma space whichever
    // space rendering uses.
    return sheet.IsGammaColor(name) ? ActiveColorSpaceToGamma(ToColor(*value)) : ToColor(*value);
}

Matrix4x4f Material::GetMatrix(FastPropertyName name)
{
    const Matrix4x4f* value = GetRuntimeSheet().FindMatrix(name);
    return value != nullptr ? *value : Matrix4x4f::identity;
}

bool Material::HasProperty(FastPropertyName name)
{
    return GetRuntimeSheet().HasProperty(name);
}

Texture* Material::GetTexture(FastPropertyName name) const
{
    // Because only saved entries are consulted, a texture set for a name that was never saved is
    // in the sheet but answers null here.
    const auto saved = m_SavedProperties.m_TexEnvs.find(name);
    return saved != m_SavedProperties.m_TexEnvs.end() ? saved->second.m_Texture.Get() : nullptr;
}

Vector2f Material::GetTextureOffset(FastPropertyName name)
{
    const TexEnv* env = GetRuntimeSheet().GetTexEnv(name);
    if (env == nullptr)
        return Vector2f(0.0f, 0.0f);
    // The transform components are numbered scale x, y (0, 1), offset x, y (2, 3), pivot x, y (4,
    // 5); the getters and setters here share this numbering.
    return Vector2f(env->GetTransformComponent(2), env->GetTransformComponent(3));
}

Vector2f Material::GetTextureScale(FastPropertyName name)
{
    const TexEnv* env = GetRuntimeSheet().GetTexEnv(name);
    if (env == nullptr)
        return Vector2f(1.0f, 1.0f);
    return Vector2f(env->GetTransformComponent(0), env->GetTransformComponent(1));
}

Vector2f Material::GetTexturePivot(FastPropertyName name)
{
    const TexEnv* env = GetRuntimeSheet().GetTexEnv(name);
    if (env == nullptr)
        return Vector2f(0.0f, 0.0f);
    return Vector2f(env->GetTransformComponent(4), env->GetTransformComponent(5));
}

// --- Property setters ---

void Material::SetFloat(FastPropertyName name, float value)
{
    // The saved entry is written before the sheet is fetched, because fetching may build the sheet
    // from the saved values. The direct write at the end is still needed: the sheet may already
    // exist, or the name may not be saved. The other setters with a saved entry follow the same
    // order.
    if (auto saved = m_SavedProperties.m_Floats.find(name); saved != m_SavedProperties.m_Floats.end())
        saved->second = value;
    RuntimePropertySheet& sheet = GetRuntimeSheet();
    m_Changed = true;
    sheet.SetFloat(name, value);
}

void Material::SetColor(FastPropertyName name, const ColorRGBA& color)
{
    if (auto saved = m_SavedProperties.m_Colors.find(name); saved != m_SavedProperties.m_Colors.end())
        saved->second = color;
    RuntimePropertySheet& sheet = GetRuntimeSheet();
    m_Changed = true;
    // The saved copy keeps the gamma colour as given; only the sheet's copy is converted, and only
    // for flagged names.
    sheet.SetVector(name, ToVector(sheet.IsGammaColor(name) ? GammaToActiveColorSpace(color) : color));
}

void Material::SetColorComponent(FastPropertyName name, int component, float value)
{
    if (component < 0 || component > 3)
        return;
    // Must run before value is converted in place further down, otherwise a linear number would be
    // saved among gamma ones.
    if (auto saved = m_SavedProperties.m_Colors.find(name); saved != m_SavedProperties.m_Colors.end())
        saved->second.GetPtr()[component] = value;
    RuntimePropertySheet& sheet = GetRuntimeSheet();
    m_Changed = true;
    // Alpha is coverage, not light: it never changes space.
    if (component < 3 && sheet.IsGammaColor(name) && RenderingIsLinear())
        value = GammaToLinearSpace(value);
    sheet.SetVectorComponent(name, component, value);
}

// There is no saved map for matrices, so the sheet holds the only copy and the next rebuild drops
// it.
void Material::SetMatrix(FastPropertyName name, const Matrix4x4f& value)
{
    RuntimePropertySheet& sheet = GetRuntimeSheet();
    m_Changed = true;
    sheet.SetMatrix(name, value);
}

void Material::SetTexture(FastPropertyName name, Texture* texture)
{
    if (auto saved = m_SavedProperties.m_TexEnvs.find(name); saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.m_Texture = PPtr<Texture>(texture);
    RuntimePropertySheet& sheet = GetRuntimeSheet();
    m_Changed = true;
    sheet.SetTexture(name, texture);
}

void Material::SetTextureOffset(FastPropertyName name, const Vector2f& offset)
{
    if (auto saved = m_SavedProperties.m_TexEnvs.find(name); saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.m_Offset = offset;
    RuntimePropertySheet& sheet = GetRuntimeSheet();
    m_Changed = true;
    sheet.SetTextureOffset(name, offset.x, offset.y);
}

void Material::SetTextureScale(FastPropertyName name, const Vector2f& scale)
{
    if (auto saved = m_SavedProperties.m_TexEnvs.find(name); saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.m_Scale = scale;
    RuntimePropertySheet& sheet = GetRuntimeSheet();
    m_Changed = true;
    sheet.SetTextureScale(name, scale.x, scale.y);
}

void Material::SetTextureScaleOffsetComponent(FastPropertyName name, int index, float value)
{
    if (index < 0 || index > 3)
        return;
    if (auto saved = m_SavedProperties.m_TexEnvs.find(name); saved != m_SavedProperties.m_TexEnvs.end())
    {
        // Indices 0 and 1 select the scale, 2 and 3 the offset, and the low bit picks x or y:
        // index 3 writes m_Offset.y. The sheet below takes the same index undivided.
        Vector2f& pair = index < 2 ? saved->second.m_Scale : saved->second.m_Offset;
        pair[index & 1] = value;
    }
    RuntimePropertySheet& sheet = GetRuntimeSheet();
    m_Changed = true;
    sheet.SetTextureTransformComponent(name, index, value);
}

void Material::SetTextureRotation(FastPropertyName name, float degrees)
{
    // Kept in the saved entry although it is not serialized, so the rotation survives a sheet
    // rebuild but not a save and load.
    if (auto saved = m_SavedProperties.m_TexEnvs.find(name); saved != m_SavedProperties.m_TexEnvs.end())
        saved->second.rotation = degrees;
    RuntimePropertySheet& sheet = GetRuntimeSheet();
    m_Changed = true;
    sheet.SetTextureRotation(name, degrees);
}

// --- Creation and copies ---

Material* Material::Create(AwakeMode awakeMode, MemLabel label)
{
    auto* material = static_cast<Material*>(Object::CreateObjectOfClass(kClassIDMaterial, 0, label, 0));
    if (material == nullptr)
        return nullptr;
    material->Reset();
    // Drops the sheet that Reset has just built, so a new material comes back with no sheet and
    // its changed flag raised.
    material->AwakeObject(awakeMode);
    return material;
}

Material* Material::CreateWithShader(Shader* shader, SInt32 hideFlags)
{
    Material* material = Create(kAwakeFromCode, kMemBaseObject);
    if (material == nullptr)
        return nullptr;
    material->SetHideFlags(hideFlags);
    // Without a shader the material is still returned, unnamed, and draws with the default shader.
    if (shader == nullptr)
        return material;
    material->SetName(shader->GetName());
    material->m_Shader = PPtr<Shader>(shader);
    if (IntShader* parsed = shader->GetParseResult(); parsed != nullptr && parsed->GetPropertySheet() != nullptr)
        material->m_SavedProperties.AddMissingFromShader(*parsed->GetPropertySheet());
    material->BuildRuntimeProperties();
    return material;
}

Material* Material::CreateWithShaderText(const EngineString& text, SInt32 hideFlags)
{
    auto* shader = static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, 0));
    if (shader == nullptr)
        return nullptr;
    shader->Reset();
    shader->SetHideFlags(hideFlags);
    // The text is set before the awake call so that the shader wakes with its source in place.
    shader->SetScript(text);
    shader->AwakeObject(kAwakeFromCode);
    return CreateWithShader(shader, hideFlags);
}

Material* Material::CreateFromMaterial(const Material& source, SInt32 hideFlags)
{
    Material* material = Create(kAwakeFromCode, kMemBaseObject);
    if (material == nullptr)
        return nullptr;
    material->SetHideFlags(hideFlags);
    material->SetName(source.GetName());
    material->m_Shader = source.m_Shader;
    material->m_SavedProperties.AddMissingFrom(source.m_SavedProperties);
    // The sheet is built from saved values alone, so anything held only in the source's sheet,
    // such as a matrix, does not come across.
    material->BuildRuntimeProperties();
    return material;
}

void Material::CopyPropertiesFromMaterial(const Material* other)
{
    if (other == nullptr)
    {
        ErrorString("Trying to copy properties from null material.");
        return;
    }
    m_SavedProperties = other->m_SavedProperties;
    // The const is cast away because fetching the source's sheet may have to build it first.
    Material& source = const_cast<Material&>(*other);
    // Copying the whole sheet also brings values that were never saved. Passing the material
    // itself works, because the copy is made before the old sheet is released.
    CopySheetFrom(source.GetRuntimeSheet());
    m_Changed = true;
    // The queue comes from this material's own shader, not from the source, and a queue set by
    // script is left alone.
    if ((UInt32(m_RenderQueue) & kScriptQueueBit) == 0)
        if (IntShader* parsed = GetShader()->GetParseResult(); parsed != nullptr)
            m_RenderQueue = parsed->GetRenderQueue();
}

Material* MakeMaterialInstance(Material* source, Object* owner, bool quiet)
{
    if (source == nullptr)
        source = s_Hooks->DefaultDiffuseMaterial != nullptr ? s_Hooks->DefaultDiffuseMaterial() : nullptr;
    if (source == nullptr)
        return nullptr;
    const SInt32 ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
    // The owner must keep the returned copy and pass it back as the source: only then do the IDs
    // match and no new copy is made. Passing the shared material again makes another one. With a
    // null owner the ID is 0, so a material that has no owner is returned as it is.
    if (source->m_OwnerInstanceID == ownerID)
        return source;
    // Only reports; the copy is still made.
    if (!quiet && !IsGamePlaying())
        TAVIX_LOG_AT("Instantiating material due to calling renderer.material during edit mode. This will leak "
                     "materials into the scene. You most likely want to use renderer.sharedMaterial instead.",
                     kError, ownerID);

    Material* copy = Material::Create(kAwakeFromCode, kMemBaseObject);
    if (copy == nullptr)
        return nullptr;
    copy->SetName((EngineString(source->GetName()) + " (Instance)").c_str());
    copy->m_Shader = source->m_Shader;
    copy->m_OwnerInstanceID = ownerID;
    // Copied rather than rebuilt, so values that code put only in the source's sheet carry over to
    // the instance.
    if (source->m_Sheet != nullptr)
        copy->CopySheetFrom(*source->m_Sheet);
    // The saved values and the queue are copied even when the source was never used: a loaded material has no
    // sheet yet, and its copy must not lose what the data gave it.
    copy->m_RenderQueue = source->m_RenderQueue;
    copy->m_SavedProperties = source->m_SavedProperties;
    // CopySheetFrom does not join the shader's list as a build would, so the instance is added
    // here to receive queue updates and cache drops.
    if (Shader* shader = copy->ResolveOwnShader())
        shader->AddMaterialUser(copy->m_ShaderLink);
    return copy;
}

void SetMaterialHooks(const MaterialHooks* hooks)
{
    s_Hooks = hooks != nullptr ? hooks : &kNoHooks;
}

Material* SharedDefaultMaterial()
{
    // Kept by ID: a material destroyed with everything else is made again rather than answered dangling.
    Object* existing = Object::FindByInstanceID(g_SharedDefaultMaterialID);
    // The class is checked as well as the ID, so the cast happens only on an object that really is
    // a material.
    if (Object::ClassDerivesFrom(existing, kClassIDMaterial))
        return static_cast<Material*>(existing);
    Material* material = Material::Create(kAwakeFromCode, kMemBaseObject);
    if (material == nullptr)
        return nullptr;
    material->SetHideFlags(13);
    g_SharedDefaultMaterialID = material->GetInstanceID();
    return material;
}

void LerpMaterials(Material& target, Material& start, Material& end, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    // All three sheets are fetched before blending, since any of them may have to be built first.
    // The blend works on sheet values, so with linear rendering flagged colours mix in linear
    // space. Nothing is saved: rebuilding the target's sheet undoes the blend.
    const RuntimePropertySheet& from = start.GetRuntimeSheet();
    const RuntimePropertySheet& to = end.GetRuntimeSheet();
    RuntimePropertySheet& sheet = target.GetRuntimeSheet();
    target.SetChanged();
    sheet.Lerp(from, to, t);
}
