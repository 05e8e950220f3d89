#pragma once
// Drawing a mesh "now" with whatever pass is applied: one subset, or all of them, from the mesh's shared vertex
// buffer, under a given world matrix and the current camera's view. The view and world matrices in force before a
// matrix draw are in force again after it.
//
// Subsets: an index past the last subset draws the last one; -1 draws every subset in the matrix draws; any other
// negative index, and a mesh without subsets, draws nothing. A mesh without a buffer for the pass's channels draws
// nothing.

#include "Runtime/Utilities/Types.h"

class Mesh;
class Quaternionf;
class Vector3f;
class VBO;
struct VertexChannelBindings;

// Draws one subset of the mesh from vbo. missingChannels are the channels the binding asks for and the mesh lacks
// (as Mesh::GetSharedVBO answers them); channelMaskOverride -1 passes the mesh's own channel mask.
void DrawMeshVBOSubset(VBO& vbo, Mesh& mesh, const VertexChannelBindings& channels, int subset, UInt32 missingChannels,
                       int channelMaskOverride);
// Takes the mesh's shared buffer for the channels and, when there is one, draws the subset from it.
void DrawMeshSubsetRaw(const VertexChannelBindings& channels, Mesh& mesh, int subset);
// Draws the subset (-1: all) under the world matrix of the transform kind and the current camera's view, then
// restores the view and world matrices that were loaded before.
void DrawMeshWithMatrix(Mesh& mesh, const VertexChannelBindings& channels, const float matrix[16], int subset,
                        int transformKind);
// DrawMeshWithMatrix under the rotation and translation (no scale), transform kind 1.
void DrawMeshNowTRS(const VertexChannelBindings& channels, Mesh& mesh, const Vector3f& position,
                    const Quaternionf& rotation, int subset);
// DrawMeshWithMatrix under the matrix, transform kind 2.
void DrawMeshNowMatrix(const VertexChannelBindings& channels, Mesh& mesh, const float matrix[16], int subset);
