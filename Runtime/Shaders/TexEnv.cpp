/*
 * Keeps what a shader texture property needs for drawing: the bound texture, its UV scale and mip
 * bias, and a UV transform, and turns these into the state of one texture unit. Binding copies the
 * texture's values and joins its user list, so later changes to the texture can be pushed in.
 * Lookup walks from built-in names through the material sheet and the global sheet to a table of
 * defaults, and the environment it finds then prepares the stage state. The assigned ID records
 * what was bound, while the resolved ID is what gets drawn, possibly a fallback.
 */
#include "Runtime/Shaders/TexEnv.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>
#include <cstdio>

// One entry per dimension, "any" included. The lookup returns entries unchecked, so the table must
// be filled before anyone relies on a non-null result.
TexEnv* DefaultTexEnvs[kTexDimAny + 1] = {};

namespace
{
// Scales this close to 1 and offsets this close to 0 count as exact, so rounding noise does not
// cost the identity shortcut.
constexpr float kSnapEpsilon = 1e-6f;
// Single-precision pi, so matrices match those built elsewhere bit for bit.
constexpr float kPi = 3.14159274f;
} // namespace

const char* TextureDimensionName(int dimension)
{
    static const char* const kNames[] = {"NONE", "1D", "2D", "3D", "cubemap", "any"};
    return dimension >= 0 && dimension <= kTexDimAny ? kNames[dimension] : "?";
}

// The copy shares the source's texture and listens to it as well. The owner sheet and the
// companion vector are not copied, so changes to the copy are not reported to the source's
// material.
TexEnv::TexEnv(const TexEnv& other)
    : m_Dimension(other.m_Dimension), m_DeclaredDimension(other.m_DeclaredDimension),
      m_AssignedTextureID(other.m_AssignedTextureID),
      m_ResolvedTextureID(other.m_ResolvedTextureID), m_UVScale{other.m_UVScale[0], other.m_UVScale[1]},
      m_MipBias(other.m_MipBias), m_Matrix(other.m_Matrix), m_IdentityMatrix(other.m_IdentityMatrix),
      m_TexGen(other.m_TexGen), m_DefaultTextureName(other.m_DefaultTextureName)
{
    for (int i = 0; i < kTexEnvTransformComponentCount; ++i)
        m_Transform[i] = other.m_Transform[i];
    // Linking next to the source puts the copy on the same texture's user list without needing the
    // texture. It alters the source's node, hence the cast.
    m_TextureUsers.LinkAfter(const_cast<TextureListenerNode&>(other.m_TextureUsers));
}

// Declares a property without binding anything: both IDs are left for a later binding or for
// PrepareStageState. Null and empty names count as absent.
TexEnv::TexEnv(const char* defaultTextureName, const char* matrixName, TexGenMode texGen, TextureDimension dimension)
    : m_Dimension(dimension), m_DeclaredDimension(dimension), m_TexGen(texGen)
{
    if (defaultTextureName != nullptr && defaultTextureName[0] != '\0')
        m_DefaultTextureName.Intern(defaultTextureName);
    if (matrixName != nullptr && matrixName[0] != '\0')
    {
        // What a named matrix holds is known only at draw time, so the identity shortcut has to
        // go.
        m_Matrix.property.Intern(matrixName);
        m_IdentityMatrix = false;
    }
}

// Does nothing for an environment without a sheet, such as one used on its own.
void TexEnv::RaiseOwnerChanged()
{
    if (m_OwnerSheet != nullptr)
        NotifyMaterialChanged(m_OwnerSheet->GetOwner());
}

// Multiplies the texture's UV scale into the property's scale: 0.5 and 2 give 1. Without a
// companion vector there is nothing to write.
void TexEnv::WriteScaleOffset()
{
    if (Vector4f* st = m_ScaleOffset.Get())
        *st = Vector4f(m_UVScale[0] * m_Transform[kTexEnvScaleX], m_UVScale[1] * m_Transform[kTexEnvScaleY],
                       m_Transform[kTexEnvOffsetX], m_Transform[kTexEnvOffsetY]);
}

// The one path for binding and clearing. The declared dimension stays as it was, while the current
// one follows the texture.
void TexEnv::SetTextureID(TextureID id, TextureDimension dimension, Texture* texture, const CompanionVector& st)
{
    m_ScaleOffset = st;
    m_AssignedTextureID = id;
    if (id != 0)
        m_ResolvedTextureID = id;
    else
    {
        m_ResolvedTextureID = 0;
        // The fallback's resolved ID is copied, not tracked, so a later change to the default
        // texture shows only after the next binding. If it is 0 too, PrepareStageState supplies a
        // generated texture.
        const TexEnv* fallback = nullptr;
        if (m_DefaultTextureName.IsBuiltin())
            fallback = GetBuiltinTexEnv(m_DefaultTextureName);
        else if (m_DefaultTextureName.IsValid() && GlobalPropertySheet != nullptr)
            fallback = GlobalPropertySheet->GetTexEnv(m_DefaultTextureName);
        if (fallback != nullptr)
            m_ResolvedTextureID = fallback->m_ResolvedTextureID;
    }
    // Reset first, so that a binding without a texture object does not inherit the previous
    // texture's scale and bias.
    m_UVScale[0] = m_UVScale[1] = 1.0f;
    m_Dimension = dimension;
    m_MipBias = 0.0f;
    if (texture == nullptr)
    {
        // A texture-less binding leaves the previous texture's list.
        m_TextureUsers.Unlink();
        return;
    }
    m_UVScale[0] = texture->GetUVScaleX();
    m_UVScale[1] = texture->GetUVScaleY();
    m_MipBias = texture->GetMipBias();
    texture->GetTexEnvUsers().Append(m_TextureUsers);
    // A mismatch is only reported; the texture stays bound. A property declared as "any" accepts
    // every dimension.
    if (m_DeclaredDimension != kTexDimAny && m_DeclaredDimension != texture->GetDimension())
    {
        char message[256];
        std::snprintf(message, sizeof(message),
                      "Error assigning %s texture to %s texture property: Dimensions must match",
                      TextureDimensionName(texture->GetDimension()), TextureDimensionName(m_DeclaredDimension));
        ErrorString(message);
    }
}

// Binds by texture object and hands its texel size to up to two places, the caller's vector and a
// built-in one. Clearing returns early and leaves both untouched.
void TexEnv::AssignTexture(Texture* texture, Vector4f* texelOut, int builtinIndex)
{
    if (texture == nullptr)
    {
        SetTextureID(0, kTexDimNone, nullptr, CompanionVector());
        return;
    }
    SetTextureID(texture->GetTextureID(), texture->GetDimension(), texture, CompanionVector());
    const Vector4f texel(texture->GetTexelSizeX(), texture->GetTexelSizeY(), float(texture->GetGLWidth()),
                         float(texture->GetGLHeight()));
    if (texelOut != nullptr)
        *texelOut = texel;
    CompanionVector builtin;
    builtin.builtinIndex = builtinIndex;
    if (Vector4f* target = builtin.Get())
        *target = texel;
}

// Swaps only what is drawn. The assigned ID and the dimension remain, so lookups still treat the
// environment as bound, but it no longer hears from the texture.
void TexEnv::SetResolvedTextureID(TextureID id, float uvScaleX, float uvScaleY)
{
    m_MipBias = 0.0f;
    m_ResolvedTextureID = id;
    m_TextureUsers.Unlink();
    m_UVScale[0] = uvScaleX;
    m_UVScale[1] = uvScaleY;
    m_ScaleOffset = CompanionVector();
}

void TexEnv::SetMipBias(float bias)
{
    m_MipBias = bias;
    RaiseOwnerChanged();
}

// The companion vector contains the UV scale, so it is rewritten before the owner is told of the
// change.
void TexEnv::SetUVScale(float x, float y)
{
    m_UVScale[0] = x;
    m_UVScale[1] = y;
    WriteScaleOffset();
    RaiseOwnerChanged();
}

void TexEnv::SetScale(float x, float y)
{
    // Both axes must be near 1 to snap; with (1.0000001, 2) both are stored as given. Snapping
    // does not raise the identity flag again, because a rotation or an offset may still be in
    // force.
    if (std::fabs(x - 1.0f) < kSnapEpsilon && std::fabs(y - 1.0f) < kSnapEpsilon)
        x = y = 1.0f;
    else
        m_IdentityMatrix = false;
    m_Transform[kTexEnvScaleX] = x;
    m_Transform[kTexEnvScaleY] = y;
    RebuildMatrix();
}

void TexEnv::SetOffset(float x, float y)
{
    if (std::fabs(x) < kSnapEpsilon && std::fabs(y) < kSnapEpsilon)
        x = y = 0.0f;
    else
        m_IdentityMatrix = false;
    m_Transform[kTexEnvOffsetX] = x;
    m_Transform[kTexEnvOffsetY] = y;
    RebuildMatrix();
}

// The flag can stay: with scale 1 and no rotation the pivot terms cancel, and otherwise another
// setter has already cleared it.
void TexEnv::SetPivot(float x, float y)
{
    m_Transform[kTexEnvPivotX] = x;
    m_Transform[kTexEnvPivotY] = y;
    RebuildMatrix();
}

void TexEnv::SetRotation(float degrees)
{
    if (std::fabs(degrees) >= kSnapEpsilon)
        m_IdentityMatrix = false;
    m_Transform[kTexEnvRotation] = degrees;
    RebuildMatrix();
}

void TexEnv::SetTransformComponent(int index, float value)
{
    // Tested before anything is touched, so a bad index leaves the identity flag alone too.
    if (index < 0 || index >= kTexEnvTransformComponentCount)
        return;
    m_IdentityMatrix = false;
    m_Transform[index] = value;
    if (m_Transform[kTexEnvRotation] != 0.0f)
    {
        RebuildMatrix();
        return;
    }
    // Animated scale and offset write only their own elements; the pivot does not enter.
    Matrix4x4f& m = m_Matrix.value;
    m[0] = m_Transform[kTexEnvScaleX];
    m[5] = m_Transform[kTexEnvScaleY];
    m[12] = m_Transform[kTexEnvOffsetX];
    m[13] = m_Transform[kTexEnvOffsetY];
}

// The scale, offset, pivot and rotation components are not updated, so the next setter that
// rebuilds the matrix overwrites this one entirely.
void TexEnv::SetTextureMatrix(const Matrix4x4f& matrix)
{
    m_Matrix.value = matrix;
    m_Matrix.property = FastPropertyName();
    m_IdentityMatrix = false;
}

// The stored matrix value is kept; only the name it is evaluated through changes.
void TexEnv::SetMatrixProperty(FastPropertyName name)
{
    m_Matrix.property = name;
    m_IdentityMatrix = false;
}

// The setters only clear the identity flag; this is where it is raised again, together with the
// values that make it true.
void TexEnv::ResetTransform()
{
    m_Matrix.value = Matrix4x4f::identity;
    m_Matrix.property = FastPropertyName();
    m_IdentityMatrix = true;
    const float defaults[kTexEnvTransformComponentCount] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < kTexEnvTransformComponentCount; ++i)
        m_Transform[i] = defaults[i];
}

// Builds a transform that moves the pivot to the origin, scales, rotates, then moves back and adds
// the offset. Other than by the offset, the pivot never moves.
void TexEnv::RebuildMatrix()
{
    float s = 0.0f, c = 1.0f;
    if (m_Transform[kTexEnvRotation] != 0.0f)
    {
        const float a = m_Transform[kTexEnvRotation] / 360.0f * 2.0f * kPi;
        s = std::sin(a);
        c = std::cos(a);
    }
    const float sx = m_Transform[kTexEnvScaleX], sy = m_Transform[kTexEnvScaleY];
    const float ox = m_Transform[kTexEnvOffsetX], oy = m_Transform[kTexEnvOffsetY];
    const float px = m_Transform[kTexEnvPivotX], py = m_Transform[kTexEnvPivotY];
    Matrix4x4f& m = m_Matrix.value;
    m[0] = sx * c, m[1] = -sx * s, m[2] = 0.0f, m[3] = 0.0f;
    m[4] = sy * s, m[5] = sy * c, m[6] = 0.0f, m[7] = 0.0f;
    m[8] = 0.0f, m[9] = 0.0f, m[10] = 1.0f, m[11] = 0.0f;
    // With scale 2, pivot 0.5 and no rotation this gives 0.5 - 2 * 0.5 = -0.5, so u = 0.5 maps to
    // 2 * 0.5 - 0.5 = 0.5.
    m[12] = ox + px - sx * c * px - sy * s * py;
    m[13] = oy + py + sx * s * px - sy * c * py;
    m[14] = 0.0f, m[15] = 1.0f;
}

void TexEnv::PrepareStageState(int unit, const RuntimePropertySheet* sheet, TexEnvStageState& out,
                               FastPropertyName stageMatrix)
{
    // Callers reuse one state for several stages, so nothing from the previous stage may remain.
    out = TexEnvStageState();
    if (m_ResolvedTextureID == 0)
    {
        // The generated default stays cached until the next binding.
        m_ResolvedTextureID = GetBuiltinTextureByIndex(m_DeclaredDimension);
        if (m_Dimension == kTexDimNone || m_Dimension == kTexDimAny)
            m_Dimension = kTexDim2D;
    }
    out.textureID = m_ResolvedTextureID;
    out.unit = unit;
    out.mipBias = m_MipBias;
    // Dimension and texgen mode share one word with the identity flag, each limited to four bits.
    out.flags = (UInt32(m_Dimension) & 15) | ((UInt32(m_TexGen) & 15) << kStageTexGenShift);

    bool identity = m_IdentityMatrix;
    if (stageMatrix.IsValid())
    {
        // A stage's matrix replaces the environment's for this draw only and is written to the
        // output alone, since other materials may share the environment. The result is
        // dereferenced unchecked, so the search must yield a matrix.
        out.matrix = *FindMatrixPropertyAnySource(sheet, stageMatrix);
        identity = false;
    }
    else
    {
        out.matrix = *EvaluateLustrelMatrix(m_Matrix, sheet);
        if (m_Matrix.property.IsValid())
            identity = false;
    }
    // Scales the whole u row and v row, translation included, so it applies after the property's
    // transform. With scale 2, offset 0.25 and UV scale 0.5, u = 1 gives (2 + 0.25) * 0.5 = 1.125.
    if (m_UVScale[0] != 1.0f || m_UVScale[1] != 1.0f)
    {
        identity = false;
        Matrix4x4f& m = out.matrix;
        m[0] *= m_UVScale[0], m[4] *= m_UVScale[0], m[8] *= m_UVScale[0], m[12] *= m_UVScale[0];
        m[1] *= m_UVScale[1], m[5] *= m_UVScale[1], m[9] *= m_UVScale[1], m[13] *= m_UVScale[1];
    }
    // Raised only if no source could have changed the matrix; a named matrix counts as a change
    // even if it happens to hold identity.
    if (identity)
        out.flags |= kStageIdentityMatrix;
}

TexEnv* GetBuiltinTexEnv(FastPropertyName name)
{
    // Only texture-tagged names index the device's 14 environments; a vector or matrix name is no texture.
    if (!name.IsBuiltinTexEnv() || !HasGfxDevice())
        return nullptr;
    const int index = name.BuiltinIndex();
    if (index >= kBuiltinTexEnvCount)
        return nullptr;
    return CurrentGfxDevice().GetBuiltinParamValues().GetTexEnv(index);
}

namespace
{
// Tests the assigned ID, not the resolved one: an environment showing merely its fallback is
// passed over, so the search can report where the texture really came from.
bool IsUsable(const TexEnv* env, int wanted)
{
    return env != nullptr && env->GetAssignedTextureID() != 0 &&
           (wanted == kTexDimAny || wanted == int(env->GetDimension()));
}
} // namespace

// The first usable match wins, and a wrong dimension counts as no match. For "_Fallback" asked as
// a cubemap, a 2D white is rejected, the global sheet has no entry, and the cubemap default is
// returned.
TexEnv* FindTexEnvForProperty(const RuntimePropertySheet* sheet, FastPropertyName name, int wanted,
                              TexEnvSource* outSource)
{
    TexEnvSource source = kTexEnvSourceDefault;
    TexEnv* found = nullptr;
    if (name.IsBuiltin())
    {
        TexEnv* builtin = GetBuiltinTexEnv(name);
        if (IsUsable(builtin, wanted))
            found = builtin, source = kTexEnvSourceBuiltin;
    }
    if (found == nullptr && sheet != nullptr)
    {
        if (TexEnv* own = sheet->GetTexEnv(name))
        {
            const FastPropertyName fallbackName = own->GetDefaultTextureName();
            if (IsUsable(own, wanted))
                found = own, source = kTexEnvSourceMaterial;
            else if (fallbackName.IsBuiltin())
            {
                TexEnv* builtin = GetBuiltinTexEnv(fallbackName);
                if (IsUsable(builtin, wanted))
                    found = builtin, source = kTexEnvSourceBuiltin;
            }
            else if (fallbackName.IsValid() && GlobalPropertySheet != nullptr)
            {
                TexEnv* global = GlobalPropertySheet->GetTexEnv(fallbackName);
                if (IsUsable(global, wanted))
                    found = global, source = kTexEnvSourceGlobal;
            }
        }
    }
    // Reached also when the sheet has the property but neither its texture nor its default fits,
    // so an empty material slot does not hide a global texture.
    if (found == nullptr && GlobalPropertySheet != nullptr)
    {
        TexEnv* global = GlobalPropertySheet->GetTexEnv(name);
        if (IsUsable(global, wanted))
            found = global, source = kTexEnvSourceGlobal;
    }
    if (found == nullptr)
    {
        // Callers pass 0-5; anything else falls back to "any" rather than reading past the table.
        const int index = wanted >= 0 && wanted <= kTexDimAny ? wanted : int(kTexDimAny);
        found = DefaultTexEnvs[index];
        source = kTexEnvSourceDefault;
    }
    if (outSource != nullptr)
        *outSource = source;
    return found;
}

TexEnv* GetTexEnvAnyDimension(const RuntimePropertySheet* sheet, FastPropertyName name, int wanted)
{
    return FindTexEnvForProperty(sheet, name, wanted, nullptr);
}

// A combiner stage accepts whatever dimension is bound, so only an empty environment is skipped.
TexEnv* GetTexEnvForParam(const CombinerStage& stage, const RuntimePropertySheet* sheet)
{
    return GetTexEnvAnyDimension(sheet, stage.texture, kTexDimAny);
}

// Unlike the drawing lookup, this takes the first environment that exists, even an empty one, and
// tries no default names. Both outputs are -1 if there is none, and a built-in name never reaches
// the sheets.
void ResolveTextureParamValues(const RuntimePropertySheet* sheet, FastPropertyName name, int* outDimension,
                               int* outTexGen)
{
    const TexEnv* env = nullptr;
    if (name.IsBuiltin())
        env = GetBuiltinTexEnv(name);
    else
    {
        if (sheet != nullptr)
            env = sheet->GetTexEnv(name);
        if (env == nullptr && GlobalPropertySheet != nullptr)
            env = GlobalPropertySheet->GetTexEnv(name);
    }
    *outDimension = env != nullptr ? int(env->GetDimension()) : -1;
    *outTexGen = env != nullptr ? int(env->GetTexGen()) : -1;
}

// Only volume and cube textures depend on the device; other values, including out-of-range ones,
// count as supported.
bool IsTextureDimensionSupported(int dimension)
{
    if (dimension == kTexDim3D)
        return GetDeviceCaps().supports3DTextures;
    if (dimension == kTexDimCUBE)
        return GetDeviceCaps().supportsCubeMaps;
    return true;
}
