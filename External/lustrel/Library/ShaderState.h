#pragma once
// ShaderState: the render state of an open block of a shader text. The parser keeps a stack of them: every
// Category, SubShader, Pass, Material and Fog block starts from a copy of the state around it (PushState), its
// commands change the copy, and a pass keeps a copy of the state in force when its block closes. So a Category's
// "Cull Off" reaches every pass inside it unless a SubShader or Pass says otherwise.
//
// A default-constructed state is empty: literal zeros, no property references, nothing bound, no tags.
// ShaderStateSetDefaults turns it into the root state that the parse starts from.

#include "External/lustrel/Library/ParserChannelBindings.h"
#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

// Shader tags as tag ids (ShaderTagNameToID): key id to value id, ordered by key.
using ShaderTagMap = EngineMap<int, int>;

struct ShaderState
{
    EngineString name; // the pass name, upper-cased
    int zTest = 0;     // CompareFunction; 0 no depth test
    int alphaTest = 0; // CompareFunction; 0 no alpha test
    LustrelFloat alphaRef;
    LustrelFloat shininess;
    int cull = 0; // 0 off, 1 front, 2 back
    bool zWrite = false;
    bool lighting = false;
    bool alphaToMask = false;
    int srcBlend = 0, dstBlend = 0;           // BlendFactor
    int srcBlendAlpha = 0, dstBlendAlpha = 0; // BlendFactor
    int blendOp = 0, blendOpAlpha = 0;        // BlendOperation
    int colorMask = 0;                        // R 8, G 4, B 2, A 1
    LustrelVector color;
    LustrelVector diffuse;
    LustrelVector ambient;
    LustrelVector specular;
    LustrelVector emission;
    bool separateSpecular = false;
    LustrelFloat fogStart;
    LustrelFloat fogEnd;
    LustrelFloat fogDensity;
    LustrelVector fogColor;
    int fogMode = 0; // -1 the scene's fog, 0 off, 1 linear, 2 exp, 3 exp2
    float offsetFactor = 0.0f;
    float offsetUnits = 0.0f;
    int colorMaterial = 0; // 0 none, 1 emission, 2 ambient and diffuse
    ParserChannelBindings channels;
    ShaderTagMap tags;
    int lod = 0;
};

// The root defaults: depth test LEqual and written, back faces culled, blending One Zero with Add (off), every
// channel written, colours (0, 0, 0, 1), fog from the scene (mode -1, the four built-in fog properties).
void ShaderStateSetDefaults(ShaderState& state);
// Copies ambient, diffuse, specular, emission and shininess.
void CopyMaterialState(const ShaderState& from, ShaderState& to);
// Copies fog colour, mode, density, start and end.
void CopyFogState(const ShaderState& from, ShaderState& to);
// Inserts every pair of one tag map into another; a key already present keeps its value.
void MergeTags(const ShaderTagMap& from, ShaderTagMap& to);

// The state stack of the parse under way (process-wide, like the parser).
// Makes a state with the root defaults the only entry.
void BeginStateStack();
// Destroys every state, the root included.
void EndStateStack();
// Pushes a copy of the top state.
void PushState();
// Removes the top state and destroys it.
void PopState();
// Removes the top state after copying part of it into the state below (the Material and Fog blocks).
void PopStateCopying(void (*copy)(const ShaderState& from, ShaderState& to));
// The state of the innermost open block.
ShaderState& TopState();
// The number of states on the stack (1 when only the root is left).
int StateStackDepth();
