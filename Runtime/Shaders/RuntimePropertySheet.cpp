/*
 * Keeps shader property values in one map per type and holds each texture environment in step with
 * its two companion vectors. The texture setters first get the entry through GetOrCreateTexEnv,
 * which resolves the companions, then change the environment and last write the companions;
 * rotation stops at the environment. A companion is either a pointer into this sheet's m_Vectors
 * or the index of a device vector, so sheets that share a built-in companion write the same place.
 * Setters insert missing names, while the Find methods and the OrDefault getters leave the maps as
 * they are.
 */
#include "Runtime/Shaders/RuntimePropertySheet.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/ShaderHooks.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdio>

RuntimePropertySheet* GlobalPropertySheet = nullptr;

namespace
{
// The two zeros have static storage, so the OrDefault getters can hand out their addresses for an
// absent name without inserting it.
const float kZeroFloat = 0.0f;
const Vector4f kZeroVector(0.0f, 0.0f, 0.0f, 0.0f);
const Vector4f kDefaultScaleOffset(1.0f, 1.0f, 0.0f, 0.0f);
const Vector4f kDefaultTexelSize(1.0f, 1.0f, 1.0f, 1.0f);

// Either side may resolve to null, for example a built-in companion with no device, and then the
// target keeps its value. If both name the same built-in vector, the copy changes nothing.
void CopyCompanion(const CompanionVector& from, const CompanionVector& to)
{
    const Vector4f* source = from.Get();
    Vector4f* target = to.Get();
    if (source != nullptr && target != nullptr)
        *target = *source;
}

void WriteCompanion(const CompanionVector& companion, const Vector4f& value)
{
    if (Vector4f* target = companion.Get())
        *target = value;
}
} // namespace

Vector4f* CompanionVector::Get() const
{
    // The sheet pointer wins when it is set. The index is checked against both ends of the
    // built-in range, so the unset value -1 gives null, and the device is asked for its vector on
    // each call because the address belongs to the current device.
    if (sheetValue != nullptr)
        return sheetValue;
    if (builtinIndex < 0 || builtinIndex >= kBuiltinVectorCount || !HasGfxDevice())
        return nullptr;
    return &CurrentGfxDevice().GetBuiltinParamValues().GetVector(builtinIndex);
}

// Reaches the material through the hook table, so the call does nothing as long as no
// MaterialChanged hook is installed.
void NotifyMaterialChanged(Material* material)
{
    const ShaderMaterialHooks& hooks = GetShaderMaterialHooks();
    if (material != nullptr && hooks.MaterialChanged != nullptr)
        hooks.MaterialChanged(*material);
}

// m_TexEnvs is left out of the initializer list because its entries hold owning pointers and
// addresses inside the other sheet. m_Vectors has to be copied before the loop runs, since the new
// companions are looked up in it. m_Owner keeps its null default.
RuntimePropertySheet::RuntimePropertySheet(const RuntimePropertySheet& other)
    : SharedObject(other), m_Floats(other.m_Floats), m_Vectors(other.m_Vectors), m_Matrices(other.m_Matrices),
      m_ColorProperties(other.m_ColorProperties)
{
    for (const auto& [name, source] : other.m_TexEnvs)
    {
        TexEnvEntry entry;
        entry.texEnv = TAVIX_NEW(TexEnv, kMemDefault)(*source.texEnv);
        entry.texEnv->SetOwnerSheet(this);
        // The entry's companions are still unset here, so they resolve to this sheet's own
        // vectors. Copying the source entry whole would leave them pointing into the other sheet's
        // map.
        AddTextureCompanionsFrom(name, entry, &source);
        m_TexEnvs.emplace(name, entry);
    }
}

RuntimePropertySheet::~RuntimePropertySheet()
{
    // The map holds plain pointers, so the environments must be deleted here; this is also why
    // each sheet needs environments of its own.
    for (auto& [name, entry] : m_TexEnvs)
        TAVIX_DELETE(entry.texEnv, kMemDefault);
}

float* RuntimePropertySheet::SetFloat(FastPropertyName name, float value)
{
    float& slot = m_Floats[name];
    slot = value;
    // The address is that of the map's node, so a caller can keep it and later insertions do not
    // move it.
    return &slot;
}

void RuntimePropertySheet::SetVector(FastPropertyName name, const Vector4f& value)
{
    m_Vectors[name] = value;
}

void RuntimePropertySheet::SetVectorXYZW(FastPropertyName name, float x, float y, float z, float w)
{
    m_Vectors[name] = Vector4f(x, y, z, w);
}

void RuntimePropertySheet::SetVectorComponent(FastPropertyName name, int component, float value)
{
    // The range is checked before the lookup, so a refused component does not leave a new entry
    // behind.
    if (component < 0 || component > 3)
        return;
    // Indexing from x relies on Vector4f holding x, y, z and w as consecutive floats; component 2
    // writes z.
    Vector4f& v = m_Vectors[name];
    (&v.x)[component] = value;
}

void RuntimePropertySheet::SetMatrix(FastPropertyName name, const Matrix4x4f& value)
{
    m_Matrices[name] = value;
}

const float* RuntimePropertySheet::GetFloatOrDefault(FastPropertyName name) const
{
    const float* value = FindFloat(name);
    return value != nullptr ? value : &kZeroFloat;
}

const Vector4f* RuntimePropertySheet::GetVectorOrDefault(FastPropertyName name) const
{
    const Vector4f* value = FindVector(name);
    return value != nullptr ? value : &kZeroVector;
}

const float* RuntimePropertySheet::FindFloat(FastPropertyName name) const
{
    auto it = m_Floats.find(name);
    return it != m_Floats.end() ? &it->second : nullptr;
}

const Vector4f* RuntimePropertySheet::FindVector(FastPropertyName name) const
{
    auto it = m_Vectors.find(name);
    return it != m_Vectors.end() ? &it->second : nullptr;
}

const Matrix4x4f* RuntimePropertySheet::FindMatrix(FastPropertyName name) const
{
    auto it = m_Matrices.find(name);
    return it != m_Matrices.end() ? &it->second : nullptr;
}

TexEnv* RuntimePropertySheet::GetTexEnv(FastPropertyName name) const
{
    auto it = m_TexEnvs.find(name);
    return it != m_TexEnvs.end() ? it->second.texEnv : nullptr;
}

TexEnvEntry* RuntimePropertySheet::FindTexEnvEntry(FastPropertyName name)
{
    auto it = m_TexEnvs.find(name);
    return it != m_TexEnvs.end() ? &it->second : nullptr;
}

const TexEnvEntry* RuntimePropertySheet::FindTexEnvEntry(FastPropertyName name) const
{
    auto it = m_TexEnvs.find(name);
    return it != m_TexEnvs.end() ? &it->second : nullptr;
}

bool RuntimePropertySheet::HasProperty(FastPropertyName name) const
{
    return m_Floats.count(name) != 0 || m_Vectors.count(name) != 0 || m_Matrices.count(name) != 0 ||
           m_TexEnvs.count(name) != 0;
}

void RuntimePropertySheet::AddColorProperty(FastPropertyName name)
{
    m_ColorProperties.insert(name);
}

bool RuntimePropertySheet::IsGammaColor(FastPropertyName name) const
{
    return m_ColorProperties.count(name) != 0;
}

int RuntimePropertySheet::GetMemorySize() const
{
    // This is an estimate from entry counts, not a measurement: 2 floats and 1 vector give 72 + 16
    // + 20 = 108. A texture property adds 16, plus 20 for each companion that lives in m_Vectors.
    return 72 + 8 * int(m_Floats.size()) + 20 * int(m_Vectors.size()) + 68 * int(m_Matrices.size()) +
           16 * int(m_TexEnvs.size()) + 8 * int(m_ColorProperties.size());
}

TexEnvEntry& RuntimePropertySheet::GetOrCreateTexEnv(FastPropertyName name)
{
    auto it = m_TexEnvs.find(name);
    if (it != m_TexEnvs.end())
        return it->second;
    TexEnvEntry entry;
    entry.texEnv = TAVIX_NEW(TexEnv, kMemDefault)();
    entry.texEnv->SetOwnerSheet(this);
    // The companions are resolved before the entry is copied into the map. The copy stays valid
    // because they point at nodes of m_Vectors, not into the entry itself.
    AddTextureCompanions(name, entry);
    return m_TexEnvs.emplace(name, entry).first->second;
}

// Ownership passes in both branches, so the caller must not use env afterwards except through the
// returned entry. On the inserting path env is dereferenced and must not be null.
TexEnvEntry& RuntimePropertySheet::AddTexEnv(FastPropertyName name, TexEnv* env)
{
    auto it = m_TexEnvs.find(name);
    if (it != m_TexEnvs.end())
    {
        TAVIX_DELETE(env, kMemDefault);
        return it->second;
    }
    TexEnvEntry entry;
    entry.texEnv = env;
    env->SetOwnerSheet(this);
    AddTextureCompanions(name, entry);
    return m_TexEnvs.emplace(name, entry).first->second;
}

void RuntimePropertySheet::FillCompanion(FastPropertyName name, const char* suffix, const Vector4f& initial,
                                         CompanionVector& out)
{
    // A companion is resolved once and then kept, so repeated calls for the same entry skip
    // building the name.
    if (out.IsSet())
        return;
    // For a property "_MainTex" and the suffix "_ST" the name looked up is "_MainTex_ST".
    EngineString text(name.GetName());
    text += suffix;
    FastPropertyName companion(text.c_str());
    if (companion.IsBuiltinVector())
    {
        out.builtinIndex = companion.BuiltinIndex();
        return;
    }
    // emplace leaves an existing vector alone, so a value set under the companion's name before
    // the texture entry existed survives, and the initial value is used just for a new one.
    out.sheetValue = &m_Vectors.emplace(companion, initial).first->second;
}

void RuntimePropertySheet::AddTextureCompanions(FastPropertyName name, TexEnvEntry& entry)
{
    FillCompanion(name, "_ST", kDefaultScaleOffset, entry.scaleOffset);
    FillCompanion(name, "_TexelSize", kDefaultTexelSize, entry.texelSize);
}

void RuntimePropertySheet::AddTextureCompanionsFrom(FastPropertyName name, TexEnvEntry& entry,
                                                    const TexEnvEntry* source)
{
    AddTextureCompanions(name, entry);
    if (source == nullptr)
        return;
    CopyCompanion(source->scaleOffset, entry.scaleOffset);
    CopyCompanion(source->texelSize, entry.texelSize);
}

void RuntimePropertySheet::ReportDimensionMismatch(FastPropertyName name, const Texture& texture,
                                                   const TexEnv& env) const
{
    // A mismatch is only reported. AssignTextureTo calls this after binding, so the texture stays
    // assigned.
    if (env.GetDeclaredDimension() == kTexDimAny || env.GetDeclaredDimension() == texture.GetDimension())
        return;
    // snprintf cuts the text to the buffer, so a very long property name shortens the message
    // instead of overrunning it.
    char message[512];
    std::snprintf(
        message, sizeof(message), "Error assigning %s texture to %s texture property '%s': Dimensions must match",
        TextureDimensionName(texture.GetDimension()), TextureDimensionName(env.GetDeclaredDimension()), name.GetName());
    ErrorString(message);
}

// Serves SetTexture, which passes no transform, and SetTextureWithTransform. With a null texture
// the function returns before the transform is looked at, so the values passed along are dropped.
TexEnv* RuntimePropertySheet::AssignTextureTo(FastPropertyName name, Texture* texture, const float* transform)
{
    TexEnvEntry& entry = GetOrCreateTexEnv(name);
    TexEnv& env = *entry.texEnv;
    if (texture == nullptr)
    {
        // The environment's own transform stays; only the binding and the companions go back to their defaults.
        env.SetTextureID(0, kTexDimNone, nullptr, CompanionVector());
        WriteCompanion(entry.scaleOffset, kDefaultScaleOffset);
        WriteCompanion(entry.texelSize, kDefaultTexelSize);
        return &env;
    }
    AddTextureCompanions(name, entry);
    env.SetTextureID(texture->GetTextureID(), texture->GetDimension(), texture, entry.scaleOffset);
    // Without a transform the environment keeps the one it has, so swapping textures does not
    // reset scale or offset.
    if (transform != nullptr)
    {
        env.SetOffset(transform[2], transform[3]);
        env.SetScale(transform[0], transform[1]);
        env.SetPivot(transform[4], transform[5]);
        env.SetRotation(transform[6]);
    }
    // Read back from the environment after the transform is applied, so the companion matches
    // whether or not one was passed. A scale of 2 with a UV scale of 0.5 gives x = 1; offsets are
    // taken unscaled, and pivot and rotation have no place here.
    WriteCompanion(entry.scaleOffset,
                   Vector4f(env.GetTransformComponent(kTexEnvScaleX) * env.GetUVScaleX(),
                            env.GetTransformComponent(kTexEnvScaleY) * env.GetUVScaleY(),
                            env.GetTransformComponent(kTexEnvOffsetX), env.GetTransformComponent(kTexEnvOffsetY)));
    WriteCompanion(entry.texelSize, Vector4f(texture->GetTexelSizeX(), texture->GetTexelSizeY(),
                                             float(texture->GetGLWidth()), float(texture->GetGLHeight())));
    ReportDimensionMismatch(name, *texture, env);
    return &env;
}

TexEnv* RuntimePropertySheet::SetTexture(FastPropertyName name, Texture* texture)
{
    return AssignTextureTo(name, texture, nullptr);
}

void RuntimePropertySheet::SetTextureWithTransform(FastPropertyName name, Texture* texture, float scaleX, float scaleY,
                                                   float offsetX, float offsetY, float pivotX, float pivotY,
                                                   float rotationDegrees)
{
    // The order must match the indices AssignTextureTo reads: 0-1 scale, 2-3 offset, 4-5 pivot, 6
    // rotation.
    const float transform[kTexEnvTransformComponentCount] = {scaleX, scaleY, offsetX,        offsetY,
                                                             pivotX, pivotY, rotationDegrees};
    AssignTextureTo(name, texture, transform);
}

void RuntimePropertySheet::SetTextureByID(FastPropertyName name, TextureID id, int width, int height, float texelX,
                                          float texelY, float uvScaleX, float uvScaleY)
{
    TexEnvEntry& entry = GetOrCreateTexEnv(name);
    TexEnv& env = *entry.texEnv;
    if (id == 0)
    {
        env.SetTextureID(0, kTexDimNone, nullptr, CompanionVector());
        WriteCompanion(entry.scaleOffset, kDefaultScaleOffset);
        WriteCompanion(entry.texelSize, kDefaultTexelSize);
        return;
    }
    AddTextureCompanions(name, entry);
    // There is no Texture object to ask, so the dimension is fixed to 2D, the UV scale and sizes
    // come from the caller, and no dimension check follows.
    env.SetTextureID(id, kTexDim2D, nullptr, entry.scaleOffset);
    env.SetUVScale(uvScaleX, uvScaleY);
    WriteCompanion(entry.scaleOffset,
                   Vector4f(env.GetTransformComponent(kTexEnvScaleX) * uvScaleX,
                            env.GetTransformComponent(kTexEnvScaleY) * uvScaleY,
                            env.GetTransformComponent(kTexEnvOffsetX), env.GetTransformComponent(kTexEnvOffsetY)));
    WriteCompanion(entry.texelSize, Vector4f(texelX, texelY, float(width), float(height)));
}

void RuntimePropertySheet::SetTextureOffset(FastPropertyName name, float x, float y)
{
    TexEnvEntry& entry = GetOrCreateTexEnv(name);
    entry.texEnv->SetOffset(x, y);
    // Writes just z and w, so the scale half of the companion is kept. With no vector to resolve,
    // the environment still has the new offset.
    if (Vector4f* st = entry.scaleOffset.Get())
    {
        st->z = x;
        st->w = y;
    }
}

void RuntimePropertySheet::SetTextureScale(FastPropertyName name, float x, float y)
{
    TexEnvEntry& entry = GetOrCreateTexEnv(name);
    entry.texEnv->SetScale(x, y);
    if (Vector4f* st = entry.scaleOffset.Get())
    {
        // The environment keeps the plain scale and the companion gets the product: x = 3 with a
        // UV scale of 0.5 stores 3 there and 1.5 here. Storing the product in both would apply the
        // UV scale twice on the next assignment.
        st->x = x * entry.texEnv->GetUVScaleX();
        st->y = y * entry.texEnv->GetUVScaleY();
    }
}

void RuntimePropertySheet::SetTextureRotation(FastPropertyName name, float degrees)
{
    // Rotation has no slot in either companion, so the environment is the one place that changes.
    GetOrCreateTexEnv(name).texEnv->SetRotation(degrees);
}

void RuntimePropertySheet::SetTextureTransformComponent(FastPropertyName name, int index, float value)
{
    // Only scale and offset have a place in the "_ST" companion; other indices are refused rather than written past it.
    if (index < kTexEnvScaleX || index > kTexEnvOffsetY)
        return;
    TexEnvEntry& entry = GetOrCreateTexEnv(name);
    entry.texEnv->SetTransformComponent(index, value);
    Vector4f* st = entry.scaleOffset.Get();
    if (st == nullptr)
        return;
    // As in SetTextureScale, the scale components take the UV scale and the offsets do not.
    if (index == kTexEnvScaleX)
        st->x = value * entry.texEnv->GetUVScaleX();
    else if (index == kTexEnvScaleY)
        st->y = value * entry.texEnv->GetUVScaleY();
    else if (index == kTexEnvOffsetX)
        st->z = value;
    else
        st->w = value;
}

// t is not clamped, so values outside 0 to 1 extrapolate. Matrices and texture environments are
// not blended, but companions stored in m_Vectors are, like other vectors.
void RuntimePropertySheet::Lerp(const RuntimePropertySheet& start, const RuntimePropertySheet& end, float t)
{
    for (const auto& [name, a] : start.m_Floats)
    {
        const float* b = end.FindFloat(name);
        // With a = 2, no value in end and t = 0.25, the result is 0 * 0.25 + 2 * 0.75 = 1.5.
        SetFloat(name, (b != nullptr ? *b : 0.0f) * t + a * (1.0f - t));
    }
    for (const auto& [name, a] : start.m_Vectors)
    {
        const Vector4f* found = end.FindVector(name);
        const Vector4f b = found != nullptr ? *found : kZeroVector;
        // The new vector is complete before it is assigned, so the target may be start itself.
        // Assigning into an existing node also keeps companion pointers to it valid.
        m_Vectors[name] = Vector4f(a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t,
                                   a.w * (1.0f - t) + b.w * t);
    }
}
