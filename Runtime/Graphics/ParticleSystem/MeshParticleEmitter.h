#pragma once
// MeshParticleEmitter (class 87): new particles appear on the vertices of a mesh (at random or in order) or at
// random points of the triangles of its first submesh, moving along the surface normal. The mesh filter of the same
// game object hands its mesh over whenever it changes.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/ParticleSystem/ParticleEmitter.h"

class Mesh;

class MeshParticleEmitter : public ParticleEmitter
{
    TAVIX_DECLARE_OBJECT_CLASS(MeshParticleEmitter, ParticleEmitter, kClassIDMeshParticleEmitter)
    TAVIX_DECLARE_TRANSFER(MeshParticleEmitter)
public:
    MeshParticleEmitter(MemLabel label, SInt32 creationMode);

    // Vertices at random, no normal speed.
    void Reset() override;

    void SetMesh(PPtr<Mesh> mesh) { m_Mesh = mesh; }
    PPtr<Mesh> GetMesh() const { return m_Mesh; }
    int GetVertexCounter() const { return m_VertexCounter; }

    bool m_InterpolateTriangles = false;
    bool m_Systematic = false;
    float m_MinNormalVelocity = 0.0f;
    float m_MaxNormalVelocity = 0.0f;

    static void InitializeClass();
    static void CleanupClass();

protected:
    ~MeshParticleEmitter() override = default;
    // Particles the mesh cannot place (no mesh, no usable first submesh or triangle) are dropped again.
    void SetupParticles(ParticleArray& particles, const Vector3f& velocityOffset, const Matrix3x3& rotation,
                        int firstIndex) override;

private:
    PPtr<Mesh> m_Mesh;
    int m_VertexCounter = 0;
};

void RegisterClass_MeshParticleEmitter();
