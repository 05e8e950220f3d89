#pragma once
// PhysKitClothSimulation: the kit's cloth solver, shared by every kit. Position-based: each step predicts the
// particles from their velocities and accelerations, then projects the stretching, bending, pressure and attachment
// constraints a few times, pushes the particles out of the scene's shapes (through the kit's own contact queries)
// and out of each other, and takes the velocities from the distance moved. An edge stretched past the tear factor
// splits its first particle in two, and the new particle remembers the one it was torn from. A cloth that follows a
// skin keeps each particle within its own limits around the skinned position, after the other constraints.
//
// Particle numbers are 16-bit: a cloth never holds more than 65535 particles, and tearing stops at the capacity the
// caller's buffers leave. The simulation owns nothing of the scene; it asks for shapes through PhysKitClothWorld.

#include "Runtime/Dynamics/PhysKit.h"

#include <vector>

// A cooked cloth mesh: welded points and triangles.
struct PhysKitClothMeshRecord
{
    std::vector<Vector3f> points;
    std::vector<UInt16> indices;
    bool tearable = false;
};

// Writes / reads the cooked form of a cloth mesh. Cooking refuses a description with no points or triangles, other
// strides, more than 65535 points, indices outside the points or points that are not finite; reading refuses what
// cooking would, and counts larger than the bytes that remain.
bool CookPhysKitClothMesh(const PhysKitClothMeshDesc& desc, PhysKitStream& stream);
bool ReadPhysKitClothMesh(PhysKitStream& stream, PhysKitClothMeshRecord& mesh);

// What a cloth asks of the scene it lives in.
class PhysKitClothWorld
{
public:
    virtual ~PhysKitClothWorld() = default;
    // Pushes each particle with a non-zero inverse mass out of the shapes whose group collides with `group`, keeping
    // it `radius` off their surfaces, and slows its slide along them by `friction`. With `response` above 0, the
    // bodies met take that share of the push back.
    virtual void CollideParticles(Vector3f* positions, const Vector3f* previous, const float* inverseMasses, int count,
                                  float radius, UInt16 group, float friction, float response, float dt) = 0;
    // The shape's pose in the world; false when it is gone.
    virtual bool GetShapePose(PhysKitShape* shape, PhysKitPose& pose) = 0;
    // Whether the point lies within margin of the shape.
    virtual bool ShapeContains(PhysKitShape* shape, const Vector3f& point, float margin) = 0;
    // An impulse on the body carrying the shape, at a world point; nothing for a shape without a simulated body.
    virtual void PushShape(PhysKitShape* shape, const Vector3f& point, const Vector3f& impulse) = 0;
};

class PhysKitClothSimulation
{
public:
    // Places the mesh's points by the description's pose; false when the buffers cannot hold the mesh.
    bool Init(const PhysKitClothMeshRecord& mesh, const PhysKitClothDesc& desc);

    // Advances the cloth by dt under gravity; a static or sleeping cloth stays where it is.
    void Step(float dt, const Vector3f& gravity, PhysKitClothWorld& world);
    // Copies the particles, normals, indices and parent indices into the description's buffers.
    void WriteResults() const;

    const PhysKitClothParameters& GetParameters() const { return m_Parameters; }
    void SetParameters(const PhysKitClothParameters& parameters);
    float GetDensity() const { return m_Density; }
    UInt16 GetGroup() const { return m_Group; }

    void WakeUp(float wakeCounter);
    void PutToSleep();
    bool IsSleeping() const { return m_Sleeping; }

    void AddForceAtPos(const Vector3f& position, const Vector3f& force, float radius, PhysKitForceMode mode);
    void Attach(PhysKitShape* shape, UInt32 flags, PhysKitClothWorld& world);
    void Detach(PhysKitShape* shape);
    // Forgets a shape that is being released.
    void ForgetShape(PhysKitShape* shape) { Detach(shape); }

    // Following a skin: the particles placed and stopped, and the limits around the skinned positions.
    void SetPositions(const Vector3f* positions, int count);
    void SetConstrainCoefficients(const PhysKitClothConstrainCoefficients* coefficients, int count);
    void SetConstrainPositions(const Vector3f* positions, int count);
    void SetConstrainNormals(const Vector3f* normals, int count);

    int GetParticleCount() const { return (int)m_Positions.size(); }
    const Vector3f& GetPosition(int particle) const { return m_Positions[particle]; }
    int GetTriangleIndexCount() const { return (int)m_Indices.size(); }

private:
    struct Link
    {
        UInt16 a, b;
        float rest;
    };
    struct Attachment
    {
        PhysKitShape* shape;
        Vector3f local; // the particle in the shape's frame
        UInt32 flags;
    };

    void BuildLinks();
    void UpdateMasses();
    float Volume(const std::vector<Vector3f>& points) const;
    void ProjectLinks(const std::vector<Link>& links, float stiffness);
    void ProjectVolume();
    void CollideSelf();
    void ProjectConstraints();
    bool TearAt(int particle, int other);
    void Tear();

    PhysKitClothParameters m_Parameters;
    PhysKitClothMeshData m_Buffers;
    float m_Density = 1.0f;
    UInt16 m_Group = 0;
    bool m_Tearable = false;
    UInt32 m_Capacity = 0; // most particles the buffers take
    float m_WakeUpCounter = 0.4f;
    float m_SleepVelocity = 0.15f;
    float m_SleepTimer = 0.4f;
    bool m_Sleeping = false;
    float m_RestVolume = 0.0f;
    bool m_Closed = false;

    std::vector<Vector3f> m_Positions, m_Predicted, m_Velocities, m_Rest, m_Pending;
    std::vector<float> m_InverseMasses;
    std::vector<int> m_Attached; // index into m_Attachments, -1 when free
    std::vector<UInt16> m_Parents;
    std::vector<UInt16> m_Indices;
    std::vector<Link> m_Stretch, m_Bend;
    std::vector<Attachment> m_Attachments;
    std::vector<PhysKitClothConstrainCoefficients> m_Coefficients;
    std::vector<Vector3f> m_ConstrainPositions, m_ConstrainNormals;
};
