#pragma once
// The CPU skinning kernels: for one mesh, every vertex's position (and its normal and tangent, when the mesh has
// them) is moved by the weighted blend of 1, 2 or 4 bone matrices (only their upper 3 x 4 part), and the bytes of
// the copied region pass through unchanged. There is one vector routine (SSE2) and one portable loop for each of the
// nine combinations of bones per vertex and channels; the two agree except for the last bits of normalized vectors,
// the vector routines using the packed approximate reciprocal. The kernels allocate nothing and write only the
// info's output range, so any number of them run at once on the job workers.
//
// A mesh with tangents but without normals has its positions skinned and its tangents copied through unchanged, so
// no byte of the output is left unwritten.

#include <cstdint>

struct SkinMeshInfo;

// The job entry the device runs on a worker: the vector routine, or the portable loop where it declines. Answers 0.
std::uint32_t SkinMeshJob(SkinMeshInfo& info);
// The SSE2 routine for the info's combination; false, nothing written, without SSE2, for tangents without normals
// or for a bone count per vertex other than 1, 2 or 4.
bool SkinMeshSSE(SkinMeshInfo& info);
// The portable loop for the info's combination; nothing written for a bone count per vertex other than 1, 2 or 4.
void SkinMeshGeneric(SkinMeshInfo& info);

// Makes SkinMeshJob take the portable loops, as a processor without SSE2 would (tests).
void SetSkinMeshForcePortable(bool force);
bool GetSkinMeshForcePortable();

// Gives the render device SkinMeshJob to run its skinning batches with; null removes it.
void RegisterMeshSkinningWithDevice(bool enable);
