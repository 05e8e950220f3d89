#pragma once
// The records that the shader language's parser builds from one shader text, and that the parse driver turns into
// the run-time shader. They live from the start of a parse until the run-time shader is built; the ParsedShader
// owns everything below it.
//
// How a text maps onto the records, a worked example (LustrelGrammarTests checks every value named here):
//
//     Shader "Example/Glow" {
//         Properties {
//             _Color ("Tint", Color) = (1, 0.5, 0, 1)
//             _MainTex ("Base", 2D) = "white" { }
//         }
//         Category {
//             Tags { "Queue" = "Transparent" }
//             Blend SrcAlpha OneMinusSrcAlpha
//             SubShader {
//                 Pass {
//                     Name "base"
//                     SetTexture [_MainTex] { constantColor [_Color] combine texture * constant }
//                 }
//                 UsePass "Other/SHADOWCASTER"
//             }
//         }
//         Fallback "Diffuse"
//     }
//
//   ParsedShader       name "Example/Glow", fallback "Diffuse", two ParsedProperty records in text order
//                      (_Color: colour (1, 0.5, 0, 1); _MainTex: texture, default "white", dimension 2D), and one
//                      ParsedSubShader, whose tags hold Queue = Transparent (the category's state, inherited).
//   ParsedSubShader    two passes in text order: a ParsedNormalPass and a ParsedUsePass "Other/SHADOWCASTER".
//   ParsedNormalPass   its ShaderState is the root state as the category changed it (srcBlend SrcAlpha 6,
//                      dstBlend OneMinusSrcAlpha 10, depth test LEqual, back faces culled) with the name "BASE";
//                      one CombinerStage: texture _MainTex, constant colour the whole vector _Color, and one
//                      combine expression, so colour and alpha words alike 0x01010102 (texture times constant).
//
// Combiner words (one for colour, one for alpha per stage; LustrelRecords.h reads them for the device):
//   bits  0-7   operand B: a source code
//   bits  8-15  operation: 0 operand A alone, 1 multiply, 2 add, 3 signed add, 4 subtract, 6 dot3, 7 dot3rgba;
//               0x80 plus a source code: interpolate A and B weighted by that source; 0xA0, 0xC0 or 0xE0 plus a
//               source code M: A times M plus B, A times M signed-plus B, A times M minus B
//   bits 16-23  operand A: a source code
//   bits 24-31  scale 1, 2 (Double) or 4 (Quad)
// Source codes: 0 Previous, 1 Texture, 2 Constant, 3 Primary, 4-7 the same in their alpha forms; plus 8 for one
// minus the source.

#include "External/lustrel/Library/ShaderState.h"
#include "Runtime/Allocator/MemoryMacros.h"

#include <memory>
#include <utility>

template <typename T> using ParsedRecordPtr = std::unique_ptr<T, LabelDeleter<kMemDefault>>;

// Index of the program slots of a pass: the slot of a program type (slot 0 is never filled).
enum ParsedProgramType
{
    kParsedVertexProgram = 1,
    kParsedFragmentProgram = 2,
    kParsedProgramSlotCount = 3,
};

enum ParsedPropertyKind
{
    kParsedPropertyColor = 0,
    kParsedPropertyVector = 1,
    kParsedPropertyFloat = 2,
    kParsedPropertyRange = 3,
    kParsedPropertyTexture = 4,
};

// The option block of a texture property.
struct TextureOptions
{
    EngineString matrixName;         // the property of the texture-coordinate matrix; empty for none
    EngineString defaultTextureName; // "white", "black", "bump", ... as written
    int dimension = kTexDimAny;      // TextureDimension, the declared one
    int texGen = kTexGenDisabled;    // TexGenMode
};

struct ParsedProperty
{
    EngineString name;        // as written
    EngineString description; // the display text
    int kind = kParsedPropertyColor;
    // Colour and vector: x, y, z, w; float: the default first; range: default, minimum, maximum.
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    TextureOptions textureOptions; // texture kind only
};

struct ParsedVectorParam
{
    EngineString name;
    int index = 0;
    int componentCount = 4; // 1 (Float) or 4 (Vector)
};

struct ParsedMatrixParam
{
    EngineString name;
    int index = 0;
    int rowCount = 4;
};

struct ParsedTextureParam
{
    EngineString name;
    int unit = 0;
    int dimension = kTexDim2D;
};

struct ParsedConstantBuffer
{
    EngineString name;
    EngineVector<ParsedMatrixParam> matrixParams;
    EngineVector<ParsedVectorParam> vectorParams;
    int size = 0; // bytes
};

// One SubProgram block that the platform check kept.
struct ParsedSubProgram
{
    EngineString text; // the program text: the last STRING item
    ParserChannelBindings channels;
    UInt64 keywords = 0; // bit n: keyword index n
    EngineVector<ParsedVectorParam> vectorParams;
    EngineVector<ParsedMatrixParam> matrixParams;
    EngineVector<ParsedTextureParam> textureParams;
    EngineVector<ParsedConstantBuffer> constantBuffers; // later Float, Vector and Matrix items go into the last one
    EngineVector<std::pair<EngineString, int>> bufferBindings; // constant buffer name, slot

    ParsedSubProgram();
    // Clears the keyword set, then sets the bit of each name's keyword index (an index of 64 or more sets none).
    void SetKeywords(const EngineVector<EngineString>& names);
};

// One Program block: its kept SubPrograms in text order.
struct ParsedProgram
{
    EngineVector<ParsedRecordPtr<ParsedSubProgram>> subPrograms;
};

enum ParsedPassKind
{
    kParsedPassNormal = 0,
    kParsedPassUse = 1,
    kParsedPassGrab = 2,
};

struct ParsedPass
{
    const ParsedPassKind kind;

    explicit ParsedPass(ParsedPassKind k) : kind(k) {}
    virtual ~ParsedPass() = default;
};

// Pass { ... }
struct ParsedNormalPass : ParsedPass
{
    ShaderState state; // the pass block's state at its closing brace
    EngineVector<CombinerStage> stages;
    ParsedRecordPtr<ParsedProgram> programs[kParsedProgramSlotCount]; // by ParsedProgramType

    ParsedNormalPass() : ParsedPass(kParsedPassNormal) {}
};

// UsePass "Shader/PASS"
struct ParsedUsePass : ParsedPass
{
    EngineString path;

    ParsedUsePass() : ParsedPass(kParsedPassUse) {}
};

// GrabPass { ... }
struct ParsedGrabPass : ParsedPass
{
    EngineString name;        // upper-cased
    EngineString textureName; // the property that receives the screen copy; empty for the default
    ShaderTagMap tags;

    ParsedGrabPass() : ParsedPass(kParsedPassGrab) {}
};

struct ParsedSubShader
{
    EngineVector<ParsedRecordPtr<ParsedPass>> passes;
    ShaderTagMap tags; // the SubShader block's state at its closing brace
    int lod = 0;
};

struct ParsedShader
{
    EngineVector<ParsedProperty> properties;
    EngineVector<ParsedRecordPtr<ParsedSubShader>> subShaders; // wherever they stand, Categories included
    EngineString name;
    EngineString fallback;                                            // the last Fallback name; empty for none
    EngineVector<std::pair<EngineString, EngineString>> dependencies; // dependency name, shader name
    bool fallbackOff = false;
};

using ParsedShaderPtr = ParsedRecordPtr<ParsedShader>;

// Makes a record under the label its owner frees it with.
template <typename T> ParsedRecordPtr<T> MakeParsedRecord()
{
    return ParsedRecordPtr<T>(TAVIX_NEW(T, kMemDefault)());
}
