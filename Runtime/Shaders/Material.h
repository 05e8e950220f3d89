#pragma once
// Material: the asset that pairs a shader with values for its properties. It stores the values its data gives it
// (m_SavedProperties) and builds, on first need, a run-time property sheet: the shader's defaults overwritten by the
// saved values and then by whatever code sets. Every property change raises the changed flag, which tells pass
// application to drop the recorded passes.
//
// Invariants:
// - The sheet, when present, is a copy owned by this material (one counted reference) whose owner is this material;
//   it is dropped by the awake call, reset, DropRuntimeSheet, SetShader and every rebuild, and rebuilt lazily.
// - Colours are saved in gamma space; while rendering is linear, the sheet holds flagged colours in linear space.
// - Bit 31 of the render queue marks a queue set by script: no shader change replaces it. Clear, the queue follows
//   the shader's on every sheet build.
// - GetShader never answers null: a material whose shader is missing draws with the default shader.
// - The material is in its own shader's list of users (never the default shader's) from the first sheet build until
//   it drops the sheet, changes shader or dies, so the shader can refresh its queue and drop its pass caches.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/IntrusiveList.h"

class CapturedCommandList;
class RuntimePropertySheet;
class Shader;
class Texture;
struct VertexChannelBindings;

// The saved state of one texture property. Pivot and rotation are never stored: animation sets them at run time.
struct TavixTexEnv
{
    DECLARE_SERIALIZE(TavixTexEnv)
    Vector2f m_Scale{1.0f, 1.0f};
    Vector2f m_Offset{0.0f, 0.0f};
    Vector2f pivot{0.0f, 0.0f};
    float rotation = 0.0f; // degrees
    PPtr<Texture> m_Texture;
};

// The saved property values of a material, keyed by interned name (ordered by index as a signed integer).
struct TavixPropertySheet
{
    DECLARE_SERIALIZE(TavixPropertySheet)
    using TexEnvMap = EngineMap<FastPropertyName, TavixTexEnv>;
    using FloatMap = EngineMap<FastPropertyName, float>;
    using ColorMap = EngineMap<FastPropertyName, ColorRGBA>;

    TexEnvMap m_TexEnvs;
    FloatMap m_Floats;
    ColorMap m_Colors;

    void Clear();
    // Writes the saved values of the names the sheet already has (saved names the shader does not declare are
    // ignored); flagged colours go through the gamma-to-active conversion.
    void ApplyToRuntimeSheet(RuntimePropertySheet& sheet) const;
    // Adds every default of a shader's sheet that is not saved yet; saved values win. A vector that serves as a
    // texture's "_ST" or "_TexelSize" companion is not a colour and is not added.
    void AddMissingFromShader(const RuntimePropertySheet& defaults);
    // Adds every entry of the other sheet that this one lacks, with its full value.
    void AddMissingFrom(const TavixPropertySheet& other);
};

// One recorded pass application (pass application fills and replays it). All zero until recorded.
struct PassCacheEntry
{
    CapturedCommandList* list = nullptr;
    const VertexChannelBindings* channels = nullptr;
    UInt32 keywordsLow = 0;
    UInt32 keywordsHigh = 0;
    int fogMode = 0;
};

class Material : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(Material, NamedObject, kClassIDMaterial)
    TAVIX_DECLARE_TRANSFER(Material)
public:
    // The bit of the render queue that marks a queue set by script.
    static constexpr UInt32 kScriptQueueBit = 0x80000000u;

    Material(MemLabel label, SInt32 creationMode);

    // --- Object hooks ---
    // Drops the sheet, raises changed and leaves the shader's list; the next use rebuilds the sheet.
    void AwakeObject(AwakeMode awakeMode) override;
    // Empties the saved properties and fills them with the current shader's defaults, then builds the sheet.
    void Reset() override;
    // The sheet's accounted bytes.
    SInt32 MemoryFootprint() const override;
    // The same three steps as the awake call; the unloading of everything runs it on the materials that remain.
    void DropRuntimeSheet();

    // --- Creation and copies (each new material is awoken from code) ---
    // A new material with an instance ID, reset and awoken with the mode.
    static Material* Create(AwakeMode awakeMode, MemLabel label);
    // A material on the shader, named after it, holding the shader's defaults.
    static Material* CreateWithShader(Shader* shader, SInt32 hideFlags);
    // A new shader parsed from the text, then CreateWithShader on it.
    static Material* CreateWithShaderText(const EngineString& text, SInt32 hideFlags);
    // A material with the source's name, shader and saved values; its queue follows the shader again.
    static Material* CreateFromMaterial(const Material& source, SInt32 hideFlags);
    // Takes the other's saved values and a copy of its sheet; the shader stays. Null logs an error.
    void CopyPropertiesFromMaterial(const Material* other);

    // --- Shader ---
    SInt32 GetShaderRef() const { return m_Shader.GetInstanceID(); }
    // The shader, or the default shader when m_Shader is 0 or cannot be found or loaded. Never null.
    Shader* GetShader() const;
    // Switches shader (null: the default shader), keeping saved values the new shader also declares.
    void SetShader(Shader* shader);
    // Rebuilds the sheet from the shader's defaults and the saved values; refreshes a queue that follows the shader.
    void BuildRuntimeProperties();
    // The pass count of the shader's first subshader (0 when it has none).
    int GetPassCount();
    // The tag's value in the first subshader (or the first that has it, when searching all); else the default.
    EngineString GetTag(const EngineString& tag, bool searchAll, const EngineString& defaultValue) const;
    // The shader name the shader lists for the dependency, or null.
    const EngineString* FindShaderDependency(const EngineString& name) const;

    // --- Render queue ---
    int GetRenderQueue();
    // A script's queue: kept through every shader change.
    void SetCustomRenderQueue(int queue) { m_RenderQueue = SInt32(UInt32(queue) | kScriptQueueBit); }
    // The shader's queue, for a material that follows its shader (bit 31 is never stored from here).
    void SetShaderRenderQueue(int queue);
    // The raw field, bit 31 included.
    SInt32 GetRawRenderQueue() const { return m_RenderQueue; }

    // --- Properties (getters and setters build the sheet first when there is none) ---
    float GetFloat(FastPropertyName name);            // 0 when absent
    ColorRGBA GetColor(FastPropertyName name);        // gamma space; (0, 0, 0, 0) when absent
    Matrix4x4f GetMatrix(FastPropertyName name);      // identity when absent
    bool HasProperty(FastPropertyName name);          //
    Texture* GetTexture(FastPropertyName name) const; // the saved texture (not the sheet's), loaded on demand
    Vector2f GetTextureOffset(FastPropertyName name); // (0, 0) when absent
    Vector2f GetTextureScale(FastPropertyName name);  // (1, 1) when absent
    Vector2f GetTexturePivot(FastPropertyName name);  // (0, 0) when absent

    // Each updates the saved entry when one exists (names not saved are not added), raises changed, writes the
    // sheet. Values set for names the shader does not declare live in the sheet only, until its next rebuild.
    void SetFloat(FastPropertyName name, float value);
    void SetColor(FastPropertyName name, const ColorRGBA& color);              // gamma space
    void SetColorComponent(FastPropertyName name, int component, float value); // component 0-3
    void SetMatrix(FastPropertyName name, const Matrix4x4f& value);            // never saved
    void SetTexture(FastPropertyName name, Texture* texture);                  // null clears
    void SetTextureOffset(FastPropertyName name, const Vector2f& offset);
    void SetTextureScale(FastPropertyName name, const Vector2f& scale);
    void SetTextureScaleOffsetComponent(FastPropertyName name, int index, float value); // scale x, y, offset x, y
    void SetTextureRotation(FastPropertyName name, float degrees);

    // --- Pass application (MaterialPass.cpp) ---
    // Applies pass p of subshader s of the shader, replaying the recorded commands when nothing changed.
    const VertexChannelBindings* SetPass(int pass, int subshader, bool useCache);
    // Applies a pass of any shader with this material's values (cached only for the material's own shader).
    const VertexChannelBindings* SetPassWithShader(int pass, Shader* shader, int subshader);
    // Applies the shader's shadow-caster pass; null when it has none.
    const VertexChannelBindings* SetShadowCasterPass();
    // Drops every recorded list and lowers the changed flag.
    void ReleasePassCaches();

    // --- State ---
    // The sheet, built when there is none.
    RuntimePropertySheet& GetRuntimeSheet();
    // The sheet as it is (null before the first build).
    RuntimePropertySheet* GetRuntimeSheetIfBuilt() const { return m_Sheet; }
    TavixPropertySheet& GetSavedProperties() { return m_SavedProperties; }
    const TavixPropertySheet& GetSavedProperties() const { return m_SavedProperties; }
    bool HasChanged() const { return m_Changed; }
    void SetChanged() { m_Changed = true; }
    SInt32 GetOwnerInstanceID() const { return m_OwnerInstanceID; }
    ListNode<Material>& GetShaderLink() { return m_ShaderLink; }

    EngineVector<EngineVector<PassCacheEntry>>& GetPassCaches() { return m_PassCaches; }
    PassCacheEntry& GetShadowCasterCache() { return m_ShadowCasterCache; }

protected:
    ~Material() override;

private:
    friend Material* MakeMaterialInstance(Material* source, Object* owner, bool quiet);

    // Releases the sheet, raises changed and leaves the shader's list.
    void DropSheetAndUnlink();
    void ReleaseSheet();
    // The sheet becomes a copy of the given one, owned by this material.
    void CopySheetFrom(const RuntimePropertySheet& sheet);
    // The shader m_Shader resolves to, without the default shader; null when it does not resolve.
    Shader* ResolveOwnShader() const;

    PPtr<Shader> m_Shader;
    RuntimePropertySheet* m_Sheet = nullptr;
    bool m_Changed = false;
    EngineVector<EngineVector<PassCacheEntry>> m_PassCaches;
    PassCacheEntry m_ShadowCasterCache;
    SInt32 m_RenderQueue = 2000;
    SInt32 m_OwnerInstanceID = 0;
    TavixPropertySheet m_SavedProperties;
    ListNode<Material> m_ShaderLink{this};
};

// The owner's private copy of a shared material (source null: the built-in "Default-Diffuse.mat"). The copy keeps
// the source's saved values, queue and shader; asking again for the same owner answers the same copy.
Material* MakeMaterialInstance(Material* source, Object* owner, bool quiet);
// What materials ask of the built-in resources, which live above this library. The player registers them at start-up;
// with nothing registered, MakeMaterialInstance of null answers null.
struct MaterialHooks
{
    // The built-in "Default-Diffuse.mat", or null.
    Material* (*DefaultDiffuseMaterial)();
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetMaterialHooks(const MaterialHooks* hooks);
// One process-wide material on the default shader, for render loops that have none.
Material* SharedDefaultMaterial();
// Blends the target's sheet between the start's and the end's (t clamped to 0..1); saved values stay.
void LerpMaterials(Material& target, Material& start, Material& end, float t);

// Converts r, g, b between the saved (gamma) space and the space rendering runs in; alpha passes unchanged.
ColorRGBA GammaToActiveColorSpace(const ColorRGBA& color);
ColorRGBA ActiveColorSpaceToGamma(const ColorRGBA& color);

// Registers the class with the class registry.
void RegisterClass_Material();
