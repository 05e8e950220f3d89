#pragma once
// RuntimePropertySheet: the current values of shader properties keyed by FastPropertyName: floats, vectors (colours
// as r, g, b, a), matrices and texture environments. A parsed shader keeps one with its declared defaults, every
// material a copy of those overwritten with its own values, and one global sheet holds what scripts and render
// loops publish to every shader.
//
// Every texture property has two companion vectors, "<name>_ST" (x, y scale times the texture's UV scale; z, w
// offset) and "<name>_TexelSize" (x, y texel size; z, w width and height). A texture entry keeps where they live so
// assigning a texture or moving its transform writes them without another lookup.
//
// Lifetime: the maps are node based, so a pointer to a value stays valid until the sheet dies (entries are never
// erased). Nothing here keeps a pointer into a device's built-in block: a companion that is a built-in vector is
// kept as its index and resolved against the current device each time. The sheet owns its texture environments.

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/SharedObject.h"
#include "Runtime/Utilities/EngineContainers.h"

class Material;
class Texture;

// Where a companion vector lives: an entry of the owning sheet's vectors, or a built-in vector of the current
// device (by index, never by address).
struct CompanionVector
{
    Vector4f* sheetValue = nullptr;
    SInt32 builtinIndex = -1;

    bool IsSet() const { return sheetValue != nullptr || builtinIndex != -1; }
    // The vector to read or write now; null when unset, or when it is a built-in and no device exists.
    Vector4f* Get() const;
};

// The value of a texture property.
struct TexEnvEntry
{
    TexEnv* texEnv = nullptr;    // owned by the sheet
    CompanionVector scaleOffset; // "<name>_ST"
    CompanionVector texelSize;   // "<name>_TexelSize"
};

class RuntimePropertySheet : public SharedObject
{
public:
    using FloatMap = EngineMap<FastPropertyName, float>;
    using VectorMap = EngineMap<FastPropertyName, Vector4f>;
    using MatrixMap = EngineMap<FastPropertyName, Matrix4x4f>;
    using TexEnvMap = EngineMap<FastPropertyName, TexEnvEntry>;

    RuntimePropertySheet() = default;
    // A copy with its own texture environments and no owner; the count starts at 1.
    RuntimePropertySheet(const RuntimePropertySheet& other);
    RuntimePropertySheet& operator=(const RuntimePropertySheet&) = delete;

    float* SetFloat(FastPropertyName name, float value);          // inserts or overwrites
    void SetVector(FastPropertyName name, const Vector4f& value); // inserts or overwrites
    void SetVectorXYZW(FastPropertyName name, float x, float y, float z, float w);
    void SetVectorComponent(FastPropertyName name, int component, float value); // absent: starts at 0; 0-3 only
    void SetMatrix(FastPropertyName name, const Matrix4x4f& value);

    const float* GetFloatOrDefault(FastPropertyName name) const;     // the value, or a shared zero
    const Vector4f* GetVectorOrDefault(FastPropertyName name) const; // the value, or a shared zero vector
    const float* FindFloat(FastPropertyName name) const;             // the value, or null
    const Vector4f* FindVector(FastPropertyName name) const;         // the value, or null
    const Matrix4x4f* FindMatrix(FastPropertyName name) const;       // the value, or null
    TexEnv* GetTexEnv(FastPropertyName name) const;                  // the entry's environment, or null
    TexEnvEntry* FindTexEnvEntry(FastPropertyName name);             // the entry, or null
    const TexEnvEntry* FindTexEnvEntry(FastPropertyName name) const;
    // Whether any of the float, vector, matrix or texture maps holds the name (not the colour set).
    bool HasProperty(FastPropertyName name) const;

    void AddColorProperty(FastPropertyName name);
    // Whether the name was declared as a colour; the sheet stores values as given, the material converts them.
    bool IsGammaColor(FastPropertyName name) const;
    // The bytes the sheet accounts for (the texture environments are not counted).
    int GetMemorySize() const;

    // The texture entry, created with a default environment and its companions when absent.
    TexEnvEntry& GetOrCreateTexEnv(FastPropertyName name);
    // Enters a texture property's declared environment (made with TexEnv's declaration constructor), taking
    // ownership, with its companions; an existing entry keeps its environment and the given one is deleted.
    TexEnvEntry& AddTexEnv(FastPropertyName name, TexEnv* env);
    // Fills each unset companion: a built-in vector of the companion's name, else this sheet's vector of that name,
    // entered as (1, 1, 0, 0) or (1, 1, 1, 1) unless it exists already.
    void AddTextureCompanions(FastPropertyName name, TexEnvEntry& entry);
    // AddTextureCompanions, then copies the source's companion values when a source is given.
    void AddTextureCompanionsFrom(FastPropertyName name, TexEnvEntry& entry, const TexEnvEntry* source);

    TexEnv* SetTexture(FastPropertyName name, Texture* texture); // null clears; returns the environment
    void SetTextureWithTransform(FastPropertyName name, Texture* texture, float scaleX, float scaleY, float offsetX,
                                 float offsetY, float pivotX, float pivotY, float rotationDegrees);
    // Binds a device texture without a Texture object (render loops' depth and normals textures); 0 clears.
    void SetTextureByID(FastPropertyName name, TextureID id, int width, int height, float texelX, float texelY,
                        float uvScaleX, float uvScaleY);
    void SetTextureOffset(FastPropertyName name, float x, float y);
    void SetTextureScale(FastPropertyName name, float x, float y);
    void SetTextureRotation(FastPropertyName name, float degrees);
    // index 0-3: scale x, scale y, offset x, offset y; other indices change nothing.
    void SetTextureTransformComponent(FastPropertyName name, int index, float value);

    // On the target: A's floats and vectors blended towards B's (absent in B: 0); B-only names untouched.
    void Lerp(const RuntimePropertySheet& start, const RuntimePropertySheet& end, float t);

    void SetOwner(Material* owner) { m_Owner = owner; }
    Material* GetOwner() const { return m_Owner; }

    const FloatMap& GetFloats() const { return m_Floats; }
    const VectorMap& GetVectors() const { return m_Vectors; }
    const MatrixMap& GetMatrices() const { return m_Matrices; }
    const TexEnvMap& GetTexEnvs() const { return m_TexEnvs; }

protected:
    ~RuntimePropertySheet() override;

private:
    void FillCompanion(FastPropertyName name, const char* suffix, const Vector4f& initial, CompanionVector& out);
    // Binds or clears the texture, applies the transform (scale x, y, offset x, y, pivot x, y, rotation) when given,
    // updates the companions and reports a dimension mismatch.
    TexEnv* AssignTextureTo(FastPropertyName name, Texture* texture, const float* transform);
    void ReportDimensionMismatch(FastPropertyName name, const Texture& texture, const TexEnv& env) const;

    FloatMap m_Floats;
    VectorMap m_Vectors;
    MatrixMap m_Matrices;
    TexEnvMap m_TexEnvs;
    EngineSet<FastPropertyName> m_ColorProperties;
    Material* m_Owner = nullptr;
};

// The process-wide sheet of global shader values; null outside CreateGlobalPropertySheet .. CleanupLustrelGlobals.
extern RuntimePropertySheet* GlobalPropertySheet;

// Raises a material's properties-changed flag through the material hooks (null material: nothing).
void NotifyMaterialChanged(Material* material);
