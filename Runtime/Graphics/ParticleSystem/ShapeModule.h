#pragma once
// ShapeModule: where a new particle starts relative to the emitter and which way it leaves: from the volume or
// surface of a sphere or hemisphere, from a cone, a box, or the vertices, edges or triangles of a mesh. It runs on
// newly emitted particles right after the initial module and overrides the offset and direction that module gave.
//
// The mesh kinds read the mesh from the simulation job; the mesh is only resolved, listened to and measured on the
// main thread (Prepare, and the mesh messages the owning system receives), while no job runs.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Mesh;
class Object;
class ParticleArrays;
struct ParticleSystemMainSettings;

enum ParticleShapeType
{
    kParticleShapeSphere = 0,
    kParticleShapeSphereShell = 1,
    kParticleShapeHemisphere = 2,
    kParticleShapeHemisphereShell = 3,
    kParticleShapeCone = 4,
    kParticleShapeBox = 5,
    kParticleShapeMesh = 6
};

enum ParticleShapePlacement
{
    kParticleShapePlaceVertex = 0,
    kParticleShapePlaceEdge = 1,
    kParticleShapePlaceTriangle = 2
};

class ShapeModule : public ParticleSystemModule
{
public:
    // owner receives the mesh's messages and passes them on (OnMeshModified, DropMesh).
    explicit ShapeModule(Object* owner = nullptr) : ParticleSystemModule(true), m_MeshUserNode(owner) {}
    const char* GetName() const override { return "ShapeModule"; }
    // Kind and placement into their ranges; the sizes the current kind uses raised to their minimums.
    void Validate() override;

    // As the system wakes: resolves and listens to the mesh, then seeds the generator from the system's seed or
    // this module kind's own counter. Main thread only.
    void Prepare(const ParticleSystemMainSettings& settings);
    // Forgets the old mesh, resolves m_Mesh, listens to it and rebuilds the triangle table. Main thread only.
    void SetMesh();
    // The mesh changed: the triangle table is rebuilt from the same mesh.
    void OnMeshModified();
    // The mesh is going: the mesh kind places nothing until SetMesh runs again.
    void DropMesh() { m_ResolvedMesh = nullptr; }

    // Places particles first .. count - 1 with emitter the system's localToWorld in world simulation, else the
    // identity: offsets are added to their positions, directions keep their speeds.
    void Start(ParticleArrays& particles, const Matrix4x4f& emitter, std::uint32_t first);

    static const char* GetTypeString() { return "ShapeModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    int GetType() const { return m_Type; }
    void SetType(int type) { m_Type = type; }
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius) { m_Radius = radius; }
    float GetAngle() const { return m_Angle; }
    void SetAngle(float angle) { m_Angle = angle; }
    Vector3f GetBoxSize() const { return Vector3f(m_BoxX, m_BoxY, m_BoxZ); }
    void SetBoxSize(const Vector3f& size)
    {
        m_BoxX = size.x;
        m_BoxY = size.y;
        m_BoxZ = size.z;
    }
    int GetPlacementMode() const { return m_PlacementMode; }
    void SetPlacementMode(int mode) { m_PlacementMode = mode; }
    PPtr<Mesh> GetMesh() const { return m_Mesh; }
    void SetMeshReference(PPtr<Mesh> mesh) { m_Mesh = mesh; }
    bool GetRandomDirection() const { return m_RandomDirection; }
    void SetRandomDirection(bool value) { m_RandomDirection = value; }
    RandomGenerator& GetRandom() { return m_Random; }
    // What the mesh kinds read: the mesh (null when missing or dropped) and the triangle count of the table.
    const Mesh* GetResolvedMesh() const { return m_ResolvedMesh; }
    std::uint32_t GetTriangleCount() const { return m_Triangles.size(); }

private:
    // One triangle of the mesh's first submesh, weighted by its area.
    struct Triangle
    {
        float area;
        UInt16 indices[3];
    };

    void BuildTriangleTable();
    void StartMesh(ParticleArrays& particles, const Matrix4x4f& emitter, std::uint32_t first);
    // The common placement: randomDirection, normalising, the speed kept, the emitter's rotation, rotation axes.
    void Place(ParticleArrays& particles, std::uint32_t i, const Matrix4x4f& emitter, const Vector3f& offset,
               Vector3f direction);

    SInt32 m_Type = kParticleShapeCone;
    float m_Radius = 1.0f;
    float m_Angle = 25.0f;
    float m_BoxX = 1.0f;
    float m_BoxY = 1.0f;
    float m_BoxZ = 1.0f;
    SInt32 m_PlacementMode = kParticleShapePlaceVertex;
    PPtr<Mesh> m_Mesh;
    bool m_RandomDirection = false;

    Mesh* m_ResolvedMesh = nullptr;
    dynamic_array<Triangle> m_Triangles{kMemParticles};
    float m_TotalArea = 0.0f;
    ListNode<Object> m_MeshUserNode;
    RandomGenerator m_Random{0};
};
