#pragma once
// Shader: a text asset whose text is a shader in the engine's shader language. Loading parses the text into an
// IntShader (the parse result) that materials apply passes of; text that does not parse, or of which no subshader
// runs on the device, uses one process-wide error shader that draws flat magenta. The asset also keeps the name its
// text declares, its shadow-caster and shadow-collector passes, and the list of materials built on it.
//
// Ownership: the parse result belongs to the shader unless it is the shared error shader; it is null only between
// a dropped parse (ResetParseAfterRead, DeleteAllParseResults, or while the shader's own text is being parsed) and
// the next parse. The pass pointers point into the parse result and are never owned. Before any parse result is
// deleted, every listed material drops the pass state it cached from it.
//
// Main thread only, except ResetParseAfterRead, which only drops a pointer and sets a flag.

#include "Runtime/GameCode/TextAsset.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class IntShader;
class Material;
class Pass;
class RuntimePropertySheet;
struct VertexChannelBindings;

class Shader : public TextAsset
{
    TAVIX_DECLARE_OBJECT_CLASS(Shader, TextAsset, kClassIDShader)
    TAVIX_DECLARE_TRANSFER(Shader)
public:
    Shader(MemLabel label, SInt32 creationMode);

    // Parses the stored text.
    void AwakeObject(AwakeMode awakeMode) override;
    // The name the text declares (not the asset's stored name).
    const char* GetName() const override { return m_ShaderName.c_str(); }
    EngineString GetShaderName() const override { return m_ShaderName; }

    // Right after the data was read: a shader still on the error shader drops it and waits for its parse. Answers
    // the parse result left.
    IntShader* ResetParseAfterRead();

    // Stores the text unchecked, parses it and chooses subshaders; answers IsSupported.
    using TextAsset::SetScript;
    bool SetScript(const EngineString& text);
    void SetScriptText(const EngineString& text) override { SetScript(text); }
    // Replaces the parse result with that of the text (the error shader when it cannot be used). SetupAfterParse
    // is the caller's next step.
    void Parse(const char* text, std::size_t length);
    // Chooses subshaders and finds the shadow passes.
    void SetupAfterParse();
    // The first pass whose LIGHTMODE tag names the mode (ShaderLightMode), or null.
    Pass* FindPassWithLightMode(int mode) const;
    // Whether the shader draws with its own text rather than the error shader.
    bool IsSupported() const;

    IntShader* GetParseResult() const { return m_ParseResult; }
    bool NeedsParse() const { return m_NeedsParse; }
    bool IsBeingParsed() const { return m_Parsing; }
    Pass* GetShadowCasterPass() const { return m_ShadowCasterPass; }
    Pass* GetShadowCollectorPass() const { return m_ShadowCollectorPass; }

    // --- Applying passes ---
    // A new property sheet (one reference) with the shader's defaults.
    RuntimePropertySheet* MakePropertySheet() const;
    // Sets pass p of subshader s up on the device; the vertex inputs the draw must supply. Null for indices the
    // parse result does not have.
    const VertexChannelBindings* ApplyPass(int subShader, int pass, const RuntimePropertySheet* sheet) const;
    bool IsGrabPass(int subShader, int pass) const;
    // Null when the shader has no such pass.
    const VertexChannelBindings* ApplyShadowCasterPass(const RuntimePropertySheet* sheet) const;
    const VertexChannelBindings* ApplyShadowCollectorPass(const RuntimePropertySheet* sheet) const;
    // The index of the first subshader whose tags map the tag to the value, or -1.
    int FindSubShaderWithTagValue(int tagID, int valueID) const;

    // --- Materials built on this shader ---
    // Appends the material's node (leaving whatever list it was in).
    void AddMaterialUser(ListNode<Material>& node) { m_Materials.Append(node); }
    const List<Material>& GetMaterialUsers() const { return m_Materials; }

    // --- Level of detail ---
    // -1: the global limit.
    int GetMaximumLOD() const;
    void SetMaximumLOD(int lod);
    static int GetGlobalMaximumLOD();
    // Every live shader chooses its subshaders again under the new limit.
    static void SetGlobalMaximumLOD(int lod);

    // --- Process-wide state ---
    // Builds the shared error shader once (and the global property sheet it needs).
    static void CreateErrorShader();
    // The shared error shader, or null before CreateErrorShader.
    static IntShader* GetErrorShader();
    // The shader that materials without one use: on the error shader, with an empty name and hide flags 13.
    static Shader* DefaultShader();
    // Drops the parse result of every live shader (its materials' pass caches first); lists their instance IDs.
    static void DeleteAllParseResults(dynamic_array<SInt32>& shaders);
    // Parses every listed shader again (the default shader keeps the error shader).
    static void ReparseAll(const dynamic_array<SInt32>& shaders);
    // Shutdown: deletes the error shader and takes the shader globals down.
    static void CleanupClass();

protected:
    ~Shader() override;

private:
    // Drops the parse result, unless it is the error shader, after the materials let go of its passes.
    void DeleteParseResult();
    void FindShadowPasses();
    // The materials follow a new render queue of the parse result.
    void NotifyRenderQueueChanged();

    IntShader* m_ParseResult = nullptr;
    Pass* m_ShadowCasterPass = nullptr;
    Pass* m_ShadowCollectorPass = nullptr;
    List<Material> m_Materials;
    EngineString m_ShaderName;
    bool m_NeedsParse = false;
    // Set while this shader's text is parsed: a Fallback, UsePass or Dependency chain that comes back here finds
    // nothing instead of a half-built or freed result.
    bool m_Parsing = false;
};

// After a device reset or re-creation: every shader's programs are made again by parsing its text again.
void RecreateAllShaderPrograms();

// The lookup the parse driver uses for Fallback, UsePass and Dependency names (installed by RegisterClass_Shader's
// initialize hook and by CreateErrorShader). A shader that is being parsed counts as not found.
IntShader* FindParsedShaderForName(const EngineString& name, SInt32* outInstanceID);

// Registers the class with the class registry.
void RegisterClass_Shader();
