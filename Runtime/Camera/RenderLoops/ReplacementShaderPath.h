#pragma once
// ReplacementShaderPath: draws renderers with another shader than their materials' own while keeping each
// material's property values. Each (renderer, material) pair takes the first subshader of the replacement shader
// whose tag matches the value that the material's shader carries for the tag in its first subshader; a pair with
// no match is not drawn. The depth textures and the scripts' replacement renders draw this way.
//
// Stateless: the entries of one call live in an array local to it. Draws in subshader order, nearest first within
// one subshader; no lights, lightmaps, LOD fades, property blocks or batching. Main thread only.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/dynamic_array.h"

class Camera;
class Material;
class Matrix4x4f;
class RenderTexture;
class Shader;
struct CameraCullOutput;
struct RenderObjectEntry;
struct VisibleRendererNode;

// One drawable (renderer, material) pair.
struct ReplacementEntry
{
    float distance; // larger is nearer, drawn first within its subshader
    int subShaderIndex;
    Material* material;
    const VisibleRendererNode* node;
    Shader* shader;
    int materialIndex;
};

// Appends the pair's entry unless the tag does not match; a null material stands for the shared default one.
// tagEmpty: every pair draws the replacement's first subshader.
void AddReplacementEntry(int tagID, Material* material, dynamic_array<ReplacementEntry>& entries, Shader& replacement,
                         bool tagEmpty, const VisibleRendererNode& node, float distance, int materialIndex);
// Sorts the entries (subshader ascending, then nearest first) and draws every pass of each with the view matrix.
void DrawReplacementEntries(const Matrix4x4f& viewMatrix, dynamic_array<ReplacementEntry>& entries);

namespace ReplacementShaderPath
{
// Draws a camera's culling output with the shader, matching on the tag; as seen by the current camera.
void Draw(const CameraCullOutput& output, Shader& shader, const EngineString& tag);
// Draws the camera's last culling output that way; nothing before its first cull. The camera hooks' replacement
// drawing.
void DrawCulled(Camera& camera, Shader& shader, const EngineString& tag);
} // namespace ReplacementShaderPath

// The same for a list of entries already built, each at its own sort distance.
void DrawEntriesWithReplacement(const dynamic_array<RenderObjectEntry>& list, Shader& shader, const EngineString& tag);

// Draws the deferred path's forward leftovers into the given surfaces (left bound) with the depth shader. Unless
// depthTextureWanted (only the main light's shadows need the depth), only objects that receive shadows and whose
// shader has a forward subshader are drawn.
void RenderForwardObjectsDepth(const dynamic_array<RenderObjectEntry>& list, RenderTexture* target,
                               RenderSurfaceHandle colorSurface, RenderSurfaceHandle depthSurface, int width,
                               int height, bool depthTextureWanted);
