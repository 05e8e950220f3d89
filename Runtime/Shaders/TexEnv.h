#pragma once
// TexEnv: the run-time state of one texture property: the bound device texture and its dimension, the texture
// coordinate transform (scale, offset, pivot and rotation, or a matrix property), texture coordinate generation and
// the mip bias. Sheets own one per texture property, the device keeps one per built-in texture, and six default
// environments (one per dimension code) stand in when a lookup finds nothing.
//
// While a texture is assigned the environment is in that texture's list of users (as its TextureListener, which
// receives the texture's mip bias and UV scale); it leaves the list when it dies and when another texture (or none)
// is assigned.

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Graphics/TextureListener.h"
#include "Runtime/Shaders/FixedFunctionValues.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"

struct TexEnvStageState;

// Indices of TexEnv::SetTransformComponent.
enum TexEnvTransformComponent
{
    kTexEnvScaleX = 0,
    kTexEnvScaleY,
    kTexEnvOffsetX,
    kTexEnvOffsetY,
    kTexEnvPivotX,
    kTexEnvPivotY,
    kTexEnvRotation,
    kTexEnvTransformComponentCount
};

// Where FindTexEnvForProperty found an environment.
enum TexEnvSource
{
    kTexEnvSourceMaterial = 0,
    kTexEnvSourceGlobal = 1,
    kTexEnvSourceBuiltin = 2,
    kTexEnvSourceDefault = 4,
};

class TexEnv : public TextureListener
{
public:
    TexEnv() = default;
    // Copies everything but the sheet links; joins the source's texture list when the source is in one.
    TexEnv(const TexEnv& other);
    // The environment of a declared texture property: its default texture name, texture-matrix property name
    // (empty for none), texture coordinate generation and dimension.
    TexEnv(const char* defaultTextureName, const char* matrixName, TexGenMode texGen, TextureDimension dimension);
    TexEnv& operator=(const TexEnv&) = delete;

    // Binds a texture (id 0: the default texture's, if any); st is the sheet's "_ST" companion or unset.
    void SetTextureID(TextureID id, TextureDimension dimension, Texture* texture, const CompanionVector& st);
    // For the device's built-in environments: binds the texture and writes its texel vector to texelOut and to
    // the current device's built-in vector builtinIndex (-1 for none).
    void AssignTexture(Texture* texture, Vector4f* texelOut, int builtinIndex);
    // Binds a device texture directly (GUI drawing); the assigned texture stays as it is.
    void SetResolvedTextureID(TextureID id, float uvScaleX, float uvScaleY);
    void SetMipBias(float bias) override;
    void SetUVScale(float x, float y) override;

    void SetScale(float x, float y);  // within 1e-6 of 1 snaps to exactly 1 and keeps the identity flag
    void SetOffset(float x, float y); // within 1e-6 of 0 snaps to exactly 0 and keeps the identity flag
    void SetPivot(float x, float y);
    void SetRotation(float degrees);
    void SetTransformComponent(int index, float value); // index 0-6 (TexEnvTransformComponent); others ignored
    void SetTextureMatrix(const Matrix4x4f& matrix);
    void SetMatrixProperty(FastPropertyName name);
    void ResetTransform();
    void SetTexGen(TexGenMode mode) { m_TexGen = mode; }
    void RebuildMatrix();

    // Flattens the environment for a texture unit. A stage's matrix property (not -1) overrides the environment's
    // matrix for this one draw, so shared environments are never rewritten by a stage.
    void PrepareStageState(int unit, const RuntimePropertySheet* sheet, TexEnvStageState& out,
                           FastPropertyName stageMatrix = FastPropertyName());

    TextureDimension GetDimension() const { return m_Dimension; }
    TextureDimension GetDeclaredDimension() const { return m_DeclaredDimension; }
    void SetDeclaredDimension(TextureDimension dimension) { m_DeclaredDimension = dimension; }
    TextureID GetAssignedTextureID() const { return m_AssignedTextureID; }
    TextureID GetResolvedTextureID() const { return m_ResolvedTextureID; }
    TexGenMode GetTexGen() const { return m_TexGen; }
    float GetMipBias() const { return m_MipBias; }
    float GetUVScaleX() const { return m_UVScale[0]; }
    float GetUVScaleY() const { return m_UVScale[1]; }
    float GetTransformComponent(int index) const { return m_Transform[index]; } // index 0-6
    bool IsIdentityMatrix() const { return m_IdentityMatrix; }
    const LustrelMatrix& GetMatrix() const { return m_Matrix; }
    FastPropertyName GetDefaultTextureName() const { return m_DefaultTextureName; }
    bool IsTextureUser() const { return m_TextureUsers.is_attached(); }
    void SetOwnerSheet(RuntimePropertySheet* sheet) { m_OwnerSheet = sheet; }

private:
    void RaiseOwnerChanged();
    // Writes (uv x scale, offset) to the "_ST" companion when there is one.
    void WriteScaleOffset();

    TextureDimension m_Dimension = kTexDimNone;
    TextureDimension m_DeclaredDimension = kTexDimAny;
    TextureID m_AssignedTextureID = 0;
    TextureID m_ResolvedTextureID = 0;
    TextureListenerNode m_TextureUsers{this};
    RuntimePropertySheet* m_OwnerSheet = nullptr;
    CompanionVector m_ScaleOffset;
    float m_UVScale[2] = {1.0f, 1.0f};
    float m_MipBias = 0.0f;
    LustrelMatrix m_Matrix;
    // scale x, y, offset x, y, pivot x, y, rotation in degrees
    float m_Transform[kTexEnvTransformComponentCount] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    bool m_IdentityMatrix = true;
    TexGenMode m_TexGen = kTexGenDisabled;
    FastPropertyName m_DefaultTextureName;
};

// The six default environments, indexed by dimension code; null outside CreateGlobalPropertySheet ..
// CleanupLustrelGlobals.
extern TexEnv* DefaultTexEnvs[kTexDimAny + 1];

// The device's built-in environment of a built-in texture name, or null (not a texture name, no device, unset).
TexEnv* GetBuiltinTexEnv(FastPropertyName name);
// The environment of a texture property through the chain: built-in, the sheet (or its default texture), the
// global sheet, then the default of the wanted dimension (clamped to 0-5). Never null once the globals exist.
TexEnv* FindTexEnvForProperty(const RuntimePropertySheet* sheet, FastPropertyName name, int wanted,
                              TexEnvSource* outSource);
TexEnv* GetTexEnvAnyDimension(const RuntimePropertySheet* sheet, FastPropertyName name, int wanted);
// The environment of a fixed-function texture stage; the stage's matrix property goes to PrepareStageState.
TexEnv* GetTexEnvForParam(const CombinerStage& stage, const RuntimePropertySheet* sheet);
// Dimension and texgen of a texture name without usability test or default; both -1 when nothing is found.
void ResolveTextureParamValues(const RuntimePropertySheet* sheet, FastPropertyName name, int* outDimension,
                               int* outTexGen);
// 3: 3D textures supported; 4: cube maps supported; every other code true.
bool IsTextureDimensionSupported(int dimension);
// "NONE", "1D", "2D", "3D", "cubemap", "any"; "?" outside 0-5.
const char* TextureDimensionName(int dimension);
