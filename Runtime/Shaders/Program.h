#pragma once
// Program: the run-time form of one Program block of a pass, a set of variants (SubPrograms) of the same GPU
// program compiled for different combinations of shader keywords. Every time the pass is applied the variant that
// best matches the keywords in force is chosen: each keyword a variant has and that is in force scores 1, each one
// it needs and that is off costs 16, the earlier variant wins ties. The last choice is cached, so repeated draws with
// an unchanged keyword set compare two words.
//
// Reference counted: the pass that attaches a program holds one reference; the variants are released through the
// device (which may own them on its render thread) when the last reference goes.

#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Shaders/SharedObject.h"
#include "Runtime/Utilities/EngineContainers.h"

class RuntimePropertySheet;
class ShaderErrors;
class SubProgram;
struct ParsedProgram;
struct ParsedSubProgram;
struct VertexChannelBindings;

class Program : public SharedObject
{
public:
    // A program of every variant of the block that the device can run; reference count 1.
    static Program* FromParsed(const ParsedProgram& parsed, ShaderErrors& errors);

    // Stores a variant the device made; a variant whose GPU program is missing or unsupported is deleted and fails
    // the program. Null (a text the device cannot run at all) changes nothing.
    void AddVariant(SubProgram* variant, UInt32 keywordsLow, UInt32 keywordsHigh);
    // At least one variant was offered and none failed: the pass may use the program.
    bool IsValid() const { return m_Offered && !m_Failed; }
    // The variant for the keywords in force; null when there is none.
    SubProgram* ChooseVariant();
    // Whether a variant is compiled for a shadow keyword (SHADOWS_DEPTH, SHADOWS_CUBE, SHADOWS_SCREEN).
    void DetectShadowKeywords();
    bool UsesShadows() const { return m_UsesShadows; }
    // DetectShadowKeywords, then merges every variant's vertex inputs into the pass's, in variant order.
    void MergeChannelBindings(VertexChannelBindings& passChannels);

    int GetVariantCount() const { return int(m_Variants.size()); }
    SubProgram* GetVariant(int index) const { return m_Variants[index]; }
    // The keywords the variant was compiled for.
    const ShaderKeywordMask& GetVariantKeywords(int index) const { return m_Masks[index]; }

private:
    explicit Program(int capacity);
    ~Program() override;

    EngineVector<SubProgram*> m_Variants;
    EngineVector<ShaderKeywordMask> m_Masks;
    ShaderKeywordMask m_CachedKeywords;
    int m_CachedIndex = -1;
    bool m_Offered = false;
    bool m_Failed = false;
    bool m_UsesShadows = false;
};

// The variant of one SubProgram block, or null when the device cannot run its text at all.
SubProgram* SubProgramFromParsed(const ParsedSubProgram& parsed, ShaderErrors& errors);

// Binds the vertex inputs that a fragment program's textures need from fixed-function vertex processing:
// normals for sphere-map and cube texture generation, texture coordinates otherwise.
void BindChannelsForProgramTextures(VertexChannelBindings& bindings, const Program& program,
                                    const RuntimePropertySheet* sheet);
