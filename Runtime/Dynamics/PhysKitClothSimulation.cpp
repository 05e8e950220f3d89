/*
 * Simulates a sheet of cloth as particles joined by distance links, and cooks and reads the
 * triangle mesh it starts from. A mesh passes from CookPhysKitClothMesh through a stream to
 * ReadPhysKitClothMesh and then to Init, which places the particles in the world and derives
 * links, masses and rest volume from them. Step predicts new positions, corrects them through the
 * Project and Collide methods, takes velocities from the distance moved and finally tears or
 * sleeps the cloth. WriteResults copies the state into the caller's buffers. Masses depend on
 * attachments and triangles, so a change to either has to be followed by UpdateMasses, and a
 * change to triangles by BuildLinks first.
 */
#include "Runtime/Dynamics/PhysKitClothSimulation.h"

#include "Runtime/Dynamics/PhysKitFinite.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace
{
// The cooked form: a tag, the counts, the tearable flag, the points and the triangles.
constexpr UInt32 kClothMeshTag = 0x48544C43; // "CLTH"
// Particle numbers are stored as UInt16, so with this limit the highest index is 65534.
constexpr UInt32 kMaxParticles = 65535;
// The kit's sleep velocity when the description leaves it to the kit.
constexpr float kDefaultSleepVelocity = 0.15f;

float Length(const Vector3f& v)
{
    return std::sqrt(Dot(v, v));
}

Vector3f Rotate(const Quaternionf& q, const Vector3f& v)
{
    return q * v;
}

// The smaller index goes in the high half, so both directions of an edge give one key: (5, 2) and
// (2, 5) both become 2 << 16 | 5 = 131077.
UInt64 EdgeKey(UInt16 a, UInt16 b)
{
    return a < b ? (UInt64)a << 16 | b : (UInt64)b << 16 | a;
}

// The share of a constraint's error one pass removes, so that n passes remove the stiffness's share of it.
float PassStiffness(float stiffness, int passes)
{
    stiffness = std::clamp(stiffness, 0.0f, 1.0f);
    // With stiffness 0.75 and 2 passes each pass removes 1 - 0.25^(1/2) = 0.5 of the error,
    // leaving 0.5 * 0.5 = 0.25 of it. Stiffness 1 removes everything in each pass, whatever their
    // number.
    return 1.0f - std::pow(1.0f - stiffness, 1.0f / float(std::max(passes, 1)));
}
} // namespace

bool CookPhysKitClothMesh(const PhysKitClothMeshDesc& desc, PhysKitStream& stream)
{
    // Points must be tightly packed (three floats, 12 bytes) and triangles three 16-bit indices (6
    // bytes), because both arrays are stored below as single blocks without regard to stride.
    if (desc.numVertices == 0 || desc.numTriangles == 0 || desc.numVertices > kMaxParticles ||
        desc.pointStrideBytes != 12 || desc.triangleStrideBytes != 6 || desc.points == nullptr ||
        desc.triangles == nullptr || (desc.flags & kPhysKitClothMesh16BitIndices) == 0)
        return false;
    const Vector3f* points = static_cast<const Vector3f*>(desc.points);
    const UInt16* triangles = static_cast<const UInt16*>(desc.triangles);
    // All checks run before the first store, so a rejected mesh leaves nothing in the stream.
    for (UInt32 i = 0; i < desc.numVertices; i++)
        if (!Finite(points[i]))
            return false;
    for (UInt32 i = 0; i < desc.numTriangles * 3; i++)
        if (triangles[i] >= desc.numVertices)
            return false;
    // This order is the format: ReadPhysKitClothMesh reads the same four words, then the points,
    // then the indices. A change here needs the same change there.
    stream.StoreDword(kClothMeshTag);
    stream.StoreDword(desc.numVertices);
    stream.StoreDword(desc.numTriangles);
    stream.StoreDword((desc.flags & kPhysKitClothMeshTearable) != 0 ? 1 : 0);
    stream.StoreBuffer(points, desc.numVertices * 12);
    stream.StoreBuffer(triangles, desc.numTriangles * 6);
    return true;
}

// Returns true only for a mesh that Init can index without further checks. On false the record may
// already be partly filled and the stream partly read, so neither should be used further.
bool ReadPhysKitClothMesh(PhysKitStream& stream, PhysKitClothMeshRecord& mesh)
{
    // The 16 bytes are the four header words. The size is tested first, so the tag is not read
    // from a stream too short to hold it.
    if (stream.GetReadableBytes() < 16 || stream.ReadDword() != kClothMeshTag)
        return false;
    const UInt32 vertices = stream.ReadDword();
    const UInt32 triangles = stream.ReadDword();
    mesh.tearable = stream.ReadDword() != 0;
    // The sizes are summed in 64 bits, so a huge triangle count cannot wrap round and pass. For
    // example, 4 vertices and 2 triangles need 4 * 12 + 2 * 6 = 60 bytes after the header. The
    // test comes before the resizes, so memory is only requested for data the stream really holds.
    if (vertices == 0 || triangles == 0 || vertices > kMaxParticles ||
        UInt64(vertices) * 12 + UInt64(triangles) * 6 > stream.GetReadableBytes())
        return false;
    mesh.points.resize(vertices);
    stream.ReadBuffer(mesh.points.data(), vertices * 12);
    mesh.indices.resize(triangles * 3);
    stream.ReadBuffer(mesh.indices.data(), triangles * 6);
    for (const Vector3f& p : mesh.points)
        if (!Finite(p))
            return false;
    // The solver uses these indices on its particle arrays without range checks, so a bad one has
    // to be stopped here.
    for (UInt16 index : mesh.indices)
        if (index >= vertices)
            return false;
    return true;
}

// Returns false before touching any member if the mesh is empty or a supplied position or index
// buffer could not hold the untorn cloth. Null buffers are accepted and set no limit.
bool PhysKitClothSimulation::Init(const PhysKitClothMeshRecord& mesh, const PhysKitClothDesc& desc)
{
    const PhysKitClothMeshData& buffers = desc.meshData;
    const UInt32 count = (UInt32)mesh.points.size();
    if (count == 0 || mesh.indices.empty() || (buffers.positions != nullptr && buffers.maxVertices < count) ||
        (buffers.indices != nullptr && buffers.maxIndices < mesh.indices.size()))
        return false;
    // The caller's pointers are kept, and WriteResults writes through them on each call, so the
    // buffers must stay alive as long as results are written.
    m_Buffers = buffers;
    m_Parameters = desc.parameters;
    SetParameters(desc.parameters);
    m_Density = desc.density;
    m_Group = desc.collisionGroup;
    m_Tearable = mesh.tearable;
    // Tearing adds particles and triangle corners only while every buffer that receives them has room.
    m_Capacity = kMaxParticles;
    if (buffers.positions != nullptr)
        m_Capacity = std::min(m_Capacity, buffers.maxVertices);
    if (buffers.parentIndices != nullptr)
        m_Capacity = std::min(m_Capacity, buffers.maxParentIndices);
    m_WakeUpCounter = desc.wakeUpCounter;
    // A negative value selects the default; zero is kept, and then no speed counts as slow enough
    // to sleep.
    m_SleepVelocity = desc.sleepLinearVelocity >= 0.0f ? desc.sleepLinearVelocity : kDefaultSleepVelocity;
    m_SleepTimer = m_WakeUpCounter;

    // The pose is baked into the particles, so from here on positions, rest lengths and volumes
    // are all in world space and no separate cloth transform exists.
    const Quaternionf rotation = QuaternionNormalizeSafe(desc.globalRotation);
    m_Positions.resize(count);
    for (UInt32 i = 0; i < count; i++)
        m_Positions[i] = desc.globalPosition + Rotate(rotation, mesh.points[i]);
    m_Rest = m_Positions;
    m_Predicted = m_Positions;
    m_Velocities.assign(count, Vector3f::zero);
    m_Pending.assign(count, Vector3f::zero);
    // -1 means not attached; other values index m_Attachments.
    m_Attached.assign(count, -1);
    // An untorn particle is its own parent. TearAt appends entries that name the particle split.
    m_Parents.resize(count);
    for (UInt32 i = 0; i < count; i++)
        m_Parents[i] = UInt16(i);
    m_Indices = mesh.indices;
    // BuildLinks needs m_Rest and m_Indices, and UpdateMasses also needs m_Attached and m_Density,
    // so these calls come after all of those are set.
    BuildLinks();
    UpdateMasses();
    m_RestVolume = Volume(m_Rest);
    return true;
}

// Brings each value into the range the solver relies on, so Step can use them without further
// checks. It can be called between steps, since links and masses do not depend on these
// parameters.
void PhysKitClothSimulation::SetParameters(const PhysKitClothParameters& parameters)
{
    m_Parameters = parameters;
    PhysKitClothParameters& p = m_Parameters;
    p.bendingStiffness = std::clamp(p.bendingStiffness, 0.0f, 1.0f);
    p.stretchingStiffness = std::clamp(p.stretchingStiffness, 0.0f, 1.0f);
    p.dampingCoefficient = std::clamp(p.dampingCoefficient, 0.0f, 1.0f);
    p.friction = std::clamp(p.friction, 0.0f, 1.0f);
    p.thickness = std::max(p.thickness, 0.0f);
    p.selfCollisionThickness = std::max(p.selfCollisionThickness, 0.0f);
    p.pressure = std::max(p.pressure, 0.0f);
    // Both tear factors multiply the rest length; below 1 a link would count as overstretched
    // while at rest.
    p.tearFactor = std::max(p.tearFactor, 1.0f);
    p.attachmentTearFactor = std::max(p.attachmentTearFactor, 1.0f);
    p.collisionResponseCoefficient = std::max(p.collisionResponseCoefficient, 0.0f);
    p.attachmentResponseCoefficient = std::clamp(p.attachmentResponseCoefficient, 0.0f, 1.0f);
    // At least one pass is needed for the links to act at all, and the upper bound limits the cost
    // of a step.
    p.solverIterations = std::clamp(p.solverIterations, 1, 64);
    // A non-finite acceleration would enter the velocity of each free particle and stay there, so
    // it is dropped.
    if (!Finite(p.externalAcceleration))
        p.externalAcceleration = Vector3f::zero;
}

// Every triangle edge once, and across each edge shared by two triangles a bending link between the corners opposite
// it. Rest lengths come from the rest positions, which torn particles share with their parents.
void PhysKitClothSimulation::BuildLinks()
{
    m_Stretch.clear();
    m_Bend.clear();
    std::unordered_map<UInt64, int> opposite; // edge -> corner opposite it in the first triangle seen
    opposite.reserve(m_Indices.size());
    for (std::size_t t = 0; t + 2 < m_Indices.size(); t += 3)
        for (int e = 0; e < 3; e++)
        {
            const UInt16 a = m_Indices[t + e], b = m_Indices[t + (e + 1) % 3], c = m_Indices[t + (e + 2) % 3];
            // For triangles (0, 1, 2) and (2, 1, 3), edge 1-2 is first stored with corner 0 and
            // then met again with corner 3, which adds the bending link 0-3. The five distinct
            // edges become stretch links.
            auto [it, inserted] = opposite.emplace(EdgeKey(a, b), c);
            if (inserted)
                m_Stretch.push_back({a, b, Length(m_Rest[a] - m_Rest[b])});
            else if (it->second >= 0 && it->second != c)
            {
                m_Bend.push_back({UInt16(it->second), c, Length(m_Rest[it->second] - m_Rest[c])});
                // -1 marks the edge as paired: later triangles on it add no bending link, and the
                // loop below reads the mark to decide m_Closed.
                it->second = -1;
            }
        }
    // A closed surface has every edge between exactly two triangles.
    m_Closed = !opposite.empty();
    for (const auto& entry : opposite)
        m_Closed = m_Closed && entry.second == -1;
}

// Each triangle's mass (area times density) shared among its corners; attached particles do not move by forces.
void PhysKitClothSimulation::UpdateMasses()
{
    std::vector<float> masses(m_Positions.size(), 0.0f);
    for (std::size_t t = 0; t + 2 < m_Indices.size(); t += 3)
    {
        const Vector3f& a = m_Rest[m_Indices[t]];
        // Areas come from the rest shape, so stretching does not change the mass. A right triangle
        // with legs of 1 and density 3 has area 0.5 and mass 1.5, giving each corner 0.5; a
        // particle with no other triangle then gets inverse mass 2.
        const float area = 0.5f * Length(Cross(m_Rest[m_Indices[t + 1]] - a, m_Rest[m_Indices[t + 2]] - a));
        for (int k = 0; k < 3; k++)
            masses[m_Indices[t + k]] += area * m_Density / 3.0f;
    }
    // After a tear this also adds the entries for new particles, which TearAt leaves out.
    m_InverseMasses.resize(m_Positions.size());
    // Inverse mass zero makes a particle immovable for the projections. The negated comparison
    // gives it to particles without mass too, which avoids a division by zero.
    for (std::size_t i = 0; i < masses.size(); i++)
        m_InverseMasses[i] = m_Attached[i] >= 0 || !(masses[i] > 0.0f) ? 0.0f : 1.0f / masses[i];
}

// Sums the signed volumes of the tetrahedra between each triangle and the world origin. On a
// closed, consistently wound surface the parts outside cancel and the result does not depend on
// where the cloth is; on an open one it would, which is why Step applies pressure only when
// m_Closed is set.
float PhysKitClothSimulation::Volume(const std::vector<Vector3f>& points) const
{
    float volume = 0.0f;
    for (std::size_t t = 0; t + 2 < m_Indices.size(); t += 3)
        volume += Dot(points[m_Indices[t]], Cross(points[m_Indices[t + 1]], points[m_Indices[t + 2]])) / 6.0f;
    return volume;
}

// Moves both ends of each link towards its rest length, sharing the correction by inverse mass so
// the lighter end moves more. Each link sees the moves of those before it, so one pass does not
// satisfy them all and Step repeats it.
void PhysKitClothSimulation::ProjectLinks(const std::vector<Link>& links, float stiffness)
{
    for (const Link& link : links)
    {
        const float wa = m_InverseMasses[link.a], wb = m_InverseMasses[link.b];
        // Two immovable ends leave nothing to correct, and the sum is a divisor below.
        if (wa + wb <= 0.0f)
            continue;
        const Vector3f d = m_Predicted[link.a] - m_Predicted[link.b];
        const float length = Length(d);
        if (length < 1e-9f)
            continue;
        // With rest length 1, current length 1.2, equal inverse masses and stiffness 1, each end
        // moves 0.1 along the link. A link that is too short gives a negative factor and pushes
        // its ends apart.
        const Vector3f correction = d * (stiffness * (length - link.rest) / (length * (wa + wb)));
        m_Predicted[link.a] -= correction * wa;
        m_Predicted[link.b] += correction * wb;
    }
}

// Pressure holds the enclosed volume at its rest volume times the pressure.
void PhysKitClothSimulation::ProjectVolume()
{
    const float error = Volume(m_Predicted) - m_Parameters.pressure * m_RestVolume;
    // The gradient of the volume at a corner is the cross product of the triangle's other two
    // corners over 6, summed over its triangles. All gradients are gathered before any particle
    // moves, so they describe the same shape as the error.
    std::vector<Vector3f> gradients(m_Predicted.size(), Vector3f::zero);
    for (std::size_t t = 0; t + 2 < m_Indices.size(); t += 3)
    {
        const UInt16 a = m_Indices[t], b = m_Indices[t + 1], c = m_Indices[t + 2];
        gradients[a] += Cross(m_Predicted[b], m_Predicted[c]) / 6.0f;
        gradients[b] += Cross(m_Predicted[c], m_Predicted[a]) / 6.0f;
        gradients[c] += Cross(m_Predicted[a], m_Predicted[b]) / 6.0f;
    }
    float sum = 0.0f;
    for (std::size_t i = 0; i < gradients.size(); i++)
        sum += m_InverseMasses[i] * Dot(gradients[i], gradients[i]);
    // The sum is near zero when no particle can move or the surface has collapsed; dividing by it
    // would throw particles far away.
    if (!(sum > 1e-12f))
        return;
    // To first order, moving each particle by this scale times its gradient and inverse mass
    // changes the volume by exactly -error. The remainder is left to later passes.
    const float scale = error / sum;
    for (std::size_t i = 0; i < gradients.size(); i++)
        m_Predicted[i] -= gradients[i] * (scale * m_InverseMasses[i]);
}

// Particles closer than twice the self-collision thickness that share no edge push apart, found through a hash grid
// of that cell size.
void PhysKitClothSimulation::CollideSelf()
{
    const float radius = m_Parameters.selfCollisionThickness;
    if (!(radius > 0.0f))
        return;
    // The cell is as wide as the distance to be kept, so any particle close enough to matter lies
    // in the same cell or one of its 26 neighbours.
    const float cell = 2.0f * radius;
    auto key = [&](int x, int y, int z) { return (UInt64)(UInt32)(x * 73856093 ^ y * 19349663 ^ z * 83492791); };
    std::unordered_multimap<UInt64, int> grid;
    grid.reserve(m_Predicted.size());
    for (std::size_t i = 0; i < m_Predicted.size(); i++)
    {
        const Vector3f& p = m_Predicted[i];
        grid.emplace(key((int)std::floor(p.x / cell), (int)std::floor(p.y / cell), (int)std::floor(p.z / cell)),
                     (int)i);
    }
    // Edge neighbours are exempt because their rest length may be shorter than the cell, and the
    // push would then fight the stretch links.
    std::unordered_map<UInt64, bool> linked;
    linked.reserve(m_Stretch.size());
    for (const Link& link : m_Stretch)
        linked[EdgeKey(link.a, link.b)] = true;
    for (std::size_t i = 0; i < m_Predicted.size(); i++)
    {
        const Vector3f p = m_Predicted[i];
        const int cx = (int)std::floor(p.x / cell), cy = (int)std::floor(p.y / cell), cz = (int)std::floor(p.z / cell);
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                for (int dz = -1; dz <= 1; dz++)
                {
                    auto range = grid.equal_range(key(cx + dx, cy + dy, cz + dz));
                    for (auto it = range.first; it != range.second; ++it)
                    {
                        const int j = it->second;
                        // Taking only higher indices handles a pair from one side, and also skips
                        // the particle itself.
                        if (j <= (int)i || linked.count(EdgeKey(UInt16(i), UInt16(j))) != 0)
                            continue;
                        const float wi = m_InverseMasses[i], wj = m_InverseMasses[j];
                        const Vector3f d = m_Predicted[i] - m_Predicted[j];
                        const float length = Length(d);
                        // The distance is tested even within the searched cells, because they hold
                        // particles further apart than the limit and distant cells can share a
                        // hash key.
                        if (length >= cell || length < 1e-9f || wi + wj <= 0.0f)
                            continue;
                        // With a cell of 0.02, a distance of 0.015 and equal inverse masses, each
                        // particle moves 0.0025, leaving the pair exactly 0.02 apart.
                        const Vector3f push = d * ((cell - length) / (length * (wi + wj)));
                        m_Predicted[i] += push * wi;
                        m_Predicted[j] -= push * wj;
                    }
                }
    }
}

// Advances the cloth by dt seconds. Pushes gathered by AddForceAtPos are used up here, whether the
// cloth moves or rests.
void PhysKitClothSimulation::Step(float dt, const Vector3f& gravity, PhysKitClothWorld& world)
{
    // Later lines divide by dt; written this way the test also turns away NaN.
    if (!(dt > 0.0f))
        return;
    if (m_Sleeping || (m_Parameters.flags & kPhysKitClothStatic) != 0)
    {
        // A cloth at rest takes no pushes: they would all land at once when it wakes.
        std::fill(m_Pending.begin(), m_Pending.end(), Vector3f::zero);
        return;
    }
    const std::size_t count = m_Positions.size();
    Vector3f acceleration = m_Parameters.externalAcceleration;
    if ((m_Parameters.flags & kPhysKitClothGravity) != 0)
        acceleration += gravity;
    // The coefficient is the share of velocity lost per second, and the power makes the loss
    // independent of step size: 0.75 over 0.5 s keeps 0.25^0.5 = 0.5. The cap at 0.999 keeps the
    // base above zero.
    const float keep = (m_Parameters.flags & kPhysKitClothDamping) != 0
                           ? std::pow(1.0f - std::min(m_Parameters.dampingCoefficient, 0.999f), dt)
                           : 1.0f;
    for (std::size_t i = 0; i < count; i++)
    {
        // An attached particle goes where its shape carries it, and its zero inverse mass keeps
        // the link passes from moving it. If the shape's pose cannot be had it stays where it was.
        if (m_Attached[i] >= 0)
        {
            const Attachment& attachment = m_Attachments[m_Attached[i]];
            PhysKitPose pose;
            m_Predicted[i] = world.GetShapePose(attachment.shape, pose)
                                 ? pose.position + Rotate(pose.rotation, attachment.local)
                                 : m_Positions[i];
            continue;
        }
        // m_Pending already holds changes of velocity, so unlike the acceleration it is not
        // multiplied by dt.
        if (m_InverseMasses[i] > 0.0f)
            m_Velocities[i] = (m_Velocities[i] + acceleration * dt + m_Pending[i]) * keep;
        m_Predicted[i] = m_Positions[i] + m_Velocities[i] * dt;
    }
    std::fill(m_Pending.begin(), m_Pending.end(), Vector3f::zero);

    const int passes = m_Parameters.solverIterations;
    const float stretch = PassStiffness(m_Parameters.stretchingStiffness, passes);
    const float bend = PassStiffness(m_Parameters.bendingStiffness, passes);
    const bool bending = (m_Parameters.flags & kPhysKitClothBending) != 0 && bend > 0.0f;
    const bool pressure = (m_Parameters.flags & kPhysKitClothPressure) != 0 && m_Closed && m_RestVolume != 0.0f;
    for (int pass = 0; pass < passes; pass++)
    {
        ProjectLinks(m_Stretch, stretch);
        if (bending)
            ProjectLinks(m_Bend, bend);
        if (pressure)
            ProjectVolume();
    }
    // The order sets priority: each of these stages may move particles the previous one placed, so
    // skin limits can override links, self-collision can override skin limits, and world collision
    // comes last.
    ProjectConstraints();
    if ((m_Parameters.flags & kPhysKitClothSelfCollision) != 0)
        CollideSelf();
    if ((m_Parameters.flags & kPhysKitClothDisableCollision) == 0)
    {
        const float response =
            (m_Parameters.flags & kPhysKitClothTwoWayCollision) != 0 ? m_Parameters.collisionResponseCoefficient : 0.0f;
        world.CollideParticles(m_Predicted.data(), m_Positions.data(), m_InverseMasses.data(), (int)count,
                               m_Parameters.thickness, m_Group, m_Parameters.friction, response, dt);
    }

    // Two-way attachments pull their bodies by what the constraints wanted of the attached particles.
    float fastest = 0.0f;
    for (std::size_t i = 0; i < count; i++)
    {
        // Velocity is the distance really moved over dt, so every correction above feeds into it.
        // It must be taken before m_Positions is overwritten.
        m_Velocities[i] = (m_Predicted[i] - m_Positions[i]) / dt;
        m_Positions[i] = m_Predicted[i];
        // This is the squared speed, which is why the sleep test below squares m_SleepVelocity.
        fastest = std::max(fastest, Dot(m_Velocities[i], m_Velocities[i]));
    }
    // This has to run before Tear, which can release attachments and rebuild m_Stretch.
    for (const Link& link : m_Stretch)
        for (int side = 0; side < 2; side++)
        {
            const int particle = side == 0 ? link.a : link.b, other = side == 0 ? link.b : link.a;
            if (m_Attached[particle] < 0 ||
                (m_Attachments[m_Attached[particle]].flags & kPhysKitClothAttachTwoWay) == 0)
                continue;
            const Vector3f d = m_Positions[other] - m_Positions[particle];
            const float length = Length(d);
            // The pull is the excess length times the neighbour's mass over dt, scaled by the
            // response coefficient. An excess of 0.1, inverse mass 2, dt 0.02 and coefficient 0.2
            // give 0.1 / 2 / 0.02 * 0.2 = 0.5, directed at the neighbour. Slack links do not push,
            // and immovable neighbours are skipped since their inverse mass is a divisor.
            if (length > link.rest && length > 1e-9f && m_InverseMasses[other] > 0.0f)
                world.PushShape(m_Attachments[m_Attached[particle]].shape, m_Positions[particle],
                                d * ((length - link.rest) / length / m_InverseMasses[other] / dt *
                                     m_Parameters.attachmentResponseCoefficient));
        }
    Tear();

    if (fastest < m_SleepVelocity * m_SleepVelocity)
    {
        // Only an unbroken run of slow steps puts the cloth to sleep, since one fast step refills
        // the timer. From 0.5 with steps of 0.25 it takes two.
        m_SleepTimer -= dt;
        if (m_SleepTimer <= 0.0f)
            PutToSleep();
    }
    else
        m_SleepTimer = m_WakeUpCounter;
}

// Splits `particle` in two: the new particle takes the triangles around it that lie on `other`'s side, so the cloth
// opens between the two halves. False when the buffers have no room left.
bool PhysKitClothSimulation::TearAt(int particle, int other)
{
    if (m_Positions.size() >= m_Capacity)
        return false;
    const Vector3f origin = m_Positions[particle];
    const Vector3f towards = m_Positions[other] - origin;
    // The new index equals the current particle count, so no triangle uses it yet. That lets the
    // undo below find exactly the corners changed here.
    const UInt16 torn = UInt16(m_Positions.size());
    bool moved = false, kept = false;
    for (std::size_t t = 0; t + 2 < m_Indices.size(); t += 3)
    {
        int corner = -1;
        for (int k = 0; k < 3; k++)
            if (m_Indices[t + k] == particle)
                corner = k;
        if (corner < 0)
            continue;
        const Vector3f centre =
            (m_Positions[m_Indices[t]] + m_Positions[m_Indices[t + 1]] + m_Positions[m_Indices[t + 2]]) / 3.0f;
        // The dividing plane passes through the particle at right angles to the link, and a
        // triangle goes to the side its centre is on. One lying exactly on the plane stays with
        // the old particle.
        if (Dot(centre - origin, towards) > 0.0f)
        {
            m_Indices[t + corner] = torn;
            moved = true;
        }
        else
            kept = true;
    }
    if (!moved || !kept)
    {
        // Every triangle on one side: nothing to split; undo.
        for (UInt16& index : m_Indices)
            if (index == torn)
                index = UInt16(particle);
        return false;
    }
    // The arrays grow together so that one index fits them all. m_InverseMasses is the exception,
    // and Tear has UpdateMasses extend it.
    m_Positions.push_back(origin);
    m_Predicted.push_back(origin);
    m_Velocities.push_back(m_Velocities[particle]);
    // Sharing the parent's rest position keeps rest lengths and areas as they were when BuildLinks
    // and UpdateMasses run again.
    m_Rest.push_back(m_Rest[particle]);
    m_Pending.push_back(Vector3f::zero);
    m_Attached.push_back(-1);
    m_Parents.push_back(UInt16(particle));
    return true;
}

// Releases overstretched attachments and splits particles at overstretched links. Links and masses
// are rebuilt once after the loop, so all links tested are those that existed before the first
// split.
void PhysKitClothSimulation::Tear()
{
    const bool tearable = m_Tearable && (m_Parameters.flags & kPhysKitClothTearable) != 0;
    bool changed = false;
    for (const Link& link : std::vector<Link>(m_Stretch))
    {
        const float length = Length(m_Positions[link.a] - m_Positions[link.b]);
        // A tearable attachment lets go when its particle is pulled past the attachment tear factor.
        for (UInt16 particle : {link.a, link.b})
            if (m_Attached[particle] >= 0 &&
                (m_Attachments[m_Attached[particle]].flags & kPhysKitClothAttachTearable) != 0 &&
                length > m_Parameters.attachmentTearFactor * link.rest)
            {
                m_Attached[particle] = -1;
                changed = true;
            }
        // With a tear factor of 2 and a rest length of 0.1, a link tears beyond 0.2. The split is
        // always made at link.a, and a refused one leaves the cloth unchanged.
        if (tearable && length > m_Parameters.tearFactor * link.rest && TearAt(link.a, link.b))
            changed = true;
    }
    if (changed)
    {
        // BuildLinks also decides m_Closed again, so a closed surface that has torn open no longer
        // takes pressure.
        BuildLinks();
        UpdateMasses();
    }
}

void PhysKitClothSimulation::WriteResults() const
{
    const PhysKitClothMeshData& out = m_Buffers;
    const UInt32 count = (UInt32)m_Positions.size();
    // The vertex count reported is the number that fits, which can be lower than the number of
    // particles simulated.
    const UInt32 written = out.positions != nullptr ? std::min(count, out.maxVertices) : count;
    if (out.positions != nullptr)
        std::copy(m_Positions.begin(), m_Positions.begin() + written, out.positions);
    if (out.normals != nullptr)
    {
        std::vector<Vector3f> normals(count, Vector3f::zero);
        for (std::size_t t = 0; t + 2 < m_Indices.size(); t += 3)
        {
            const Vector3f& a = m_Positions[m_Indices[t]];
            // The cross product is left unnormalised; its length is twice the triangle's area, so
            // larger triangles weigh more in a shared normal.
            const Vector3f n = Cross(m_Positions[m_Indices[t + 1]] - a, m_Positions[m_Indices[t + 2]] - a);
            for (int k = 0; k < 3; k++)
                normals[m_Indices[t + k]] += n;
        }
        // Without a position buffer written is the full particle count, so the normals need their
        // own bound.
        for (UInt32 i = 0; i < std::min(written, out.maxVertices); i++)
        {
            const float length = Length(normals[i]);
            // A particle with no triangles, or whose triangle normals cancel, gets a zero normal
            // instead of a division by zero.
            out.normals[i] = length > 1e-12f ? normals[i] / length : Vector3f::zero;
        }
    }
    if (out.numVertices != nullptr)
        *out.numVertices = written;
    if (out.indices != nullptr)
    {
        const UInt32 indices = std::min((UInt32)m_Indices.size(), out.maxIndices);
        std::copy(m_Indices.begin(), m_Indices.begin() + indices, out.indices);
        if (out.numIndices != nullptr)
            *out.numIndices = indices;
    }
    if (out.parentIndices != nullptr)
    {
        const UInt32 parents = std::min(count, out.maxParentIndices);
        std::copy(m_Parents.begin(), m_Parents.begin() + parents, out.parentIndices);
        if (out.numParentIndices != nullptr)
            *out.numParentIndices = parents;
    }
}

void PhysKitClothSimulation::WakeUp(float wakeCounter)
{
    m_Sleeping = false;
    // The given time holds only for this countdown; the next fast step sets the timer back to
    // m_WakeUpCounter.
    m_SleepTimer = wakeCounter;
}

void PhysKitClothSimulation::PutToSleep()
{
    m_Sleeping = true;
    // Positions stay, so after waking the cloth starts from rest in the same shape.
    std::fill(m_Velocities.begin(), m_Velocities.end(), Vector3f::zero);
}

// Pushes are only collected here, and the next Step applies them. It discards them if the cloth is
// asleep, so WakeUp has to come before that step for them to count.
void PhysKitClothSimulation::AddForceAtPos(const Vector3f& position, const Vector3f& force, float radius,
                                           PhysKitForceMode mode)
{
    if (!Finite(position) || !Finite(force) || !Finite(radius) || m_Positions.empty())
        return;
    std::vector<int> touched;
    // With a positive radius each particle inside gets the full push, with no falloff; otherwise
    // the single nearest particle takes it.
    if (radius > 0.0f)
    {
        for (std::size_t i = 0; i < m_Positions.size(); i++)
            if (Length(m_Positions[i] - position) <= radius)
                touched.push_back((int)i);
    }
    else
    {
        int nearest = 0;
        for (std::size_t i = 1; i < m_Positions.size(); i++)
            if (Length(m_Positions[i] - position) < Length(m_Positions[nearest] - position))
                nearest = (int)i;
        touched.push_back(nearest);
    }
    // The change of velocity each mode makes, taken as one fixed step of 0.02 s for forces and accelerations.
    const float kStep = 0.02f;
    for (int i : touched)
    {
        // The inverse mass turns forces and impulses into changes of velocity: a force of 10 on
        // inverse mass 2 adds 10 * 2 * 0.02 = 0.4. Velocity changes and accelerations ignore mass.
        // Whatever is gathered for an attached particle has no effect, since Step passes over it.
        const float w = m_InverseMasses[i];
        switch (mode)
        {
        case kPhysKitForce:
            m_Pending[i] += force * (w * kStep);
            break;
        case kPhysKitImpulse:
        case kPhysKitSmoothImpulse:
            m_Pending[i] += force * w;
            break;
        case kPhysKitVelocityChange:
        case kPhysKitSmoothVelocityChange:
            m_Pending[i] += force;
            break;
        case kPhysKitAcceleration:
            m_Pending[i] += force * kStep;
            break;
        }
    }
}

// Fixes to the shape each particle it contains at this moment. Particles that touch it later stay
// free until Attach is called again.
void PhysKitClothSimulation::Attach(PhysKitShape* shape, UInt32 flags, PhysKitClothWorld& world)
{
    PhysKitPose pose;
    if (shape == nullptr || !world.GetShapePose(shape, pose))
        return;
    // Old attachments to this shape go first, so a repeated call replaces them and particles no
    // longer inside become free.
    Detach(shape);
    const Quaternionf inverse = Conjugate(QuaternionNormalizeSafe(pose.rotation));
    for (std::size_t i = 0; i < m_Positions.size(); i++)
    {
        if (!world.ShapeContains(shape, m_Positions[i], m_Parameters.thickness))
            continue;
        // The offset is stored in the shape's own frame, and Step turns it back with the current
        // pose. The particle therefore keeps its place on the shape as the shape moves and
        // rotates.
        Attachment attachment = {shape, Rotate(inverse, m_Positions[i] - pose.position), flags};
        m_Attachments.push_back(attachment);
        // A particle follows one shape at a time; one held by another shape passes to this one.
        m_Attached[i] = (int)m_Attachments.size() - 1;
    }
    UpdateMasses();
}

void PhysKitClothSimulation::Detach(PhysKitShape* shape)
{
    bool any = false;
    for (int& attached : m_Attached)
        if (attached >= 0 && m_Attachments[attached].shape == shape)
        {
            // The entry in m_Attachments stays, because m_Attached refers to entries by index and
            // removing one would shift those after it.
            attached = -1;
            any = true;
        }
    // Gives released particles their mass back; with a zero inverse mass they would not respond to
    // links or gravity.
    if (any)
        UpdateMasses();
}

// --- Following a skin ---

void PhysKitClothSimulation::SetPositions(const Vector3f* positions, int count)
{
    // A shorter array is accepted and sets the first particles only, whereas a longer one is
    // refused as a whole.
    if (positions == nullptr || count < 0 || std::size_t(count) > m_Positions.size())
        return;
    for (int i = 0; i < count; i++)
    {
        // Position and prediction are set together and the velocity cleared, so the jump does not
        // turn into motion in the next step.
        m_Positions[i] = m_Predicted[i] = positions[i];
        m_Velocities[i] = Vector3f::zero;
    }
}

// The count must match the current number of particles, including those added by tearing. Any
// other input clears the limits, and ProjectConstraints then does nothing.
void PhysKitClothSimulation::SetConstrainCoefficients(const PhysKitClothConstrainCoefficients* coefficients, int count)
{
    if (coefficients == nullptr || count < 0 || std::size_t(count) != m_Positions.size())
        m_Coefficients.clear();
    else
        m_Coefficients.assign(coefficients, coefficients + count);
}

void PhysKitClothSimulation::SetConstrainPositions(const Vector3f* positions, int count)
{
    if (positions == nullptr || count < 0 || std::size_t(count) != m_Positions.size())
        m_ConstrainPositions.clear();
    else
        m_ConstrainPositions.assign(positions, positions + count);
}

// Normals are optional: without them the outer sphere stays centred on the skinned position and
// the sphere behind it is not applied.
void PhysKitClothSimulation::SetConstrainNormals(const Vector3f* normals, int count)
{
    if (normals == nullptr || count < 0 || std::size_t(count) != m_Positions.size())
        m_ConstrainNormals.clear();
    else
        m_ConstrainNormals.assign(normals, normals + count);
}

// Each particle back into its sphere around the skinned position and out of the sphere behind it. Tearing adds
// particles the limits were not given for; those stay free.
void PhysKitClothSimulation::ProjectConstraints()
{
    if (m_Coefficients.empty() || m_ConstrainPositions.empty())
        return;
    // The arrays were sized when they were set and the particles may have grown since, so only the
    // common part is handled.
    const std::size_t count = std::min({m_Predicted.size(), m_Coefficients.size(), m_ConstrainPositions.size()});
    const bool normals = m_ConstrainNormals.size() >= count;
    for (std::size_t i = 0; i < count; i++)
    {
        const PhysKitClothConstrainCoefficients& c = m_Coefficients[i];
        const Vector3f& anchor = m_ConstrainPositions[i];
        const Vector3f normal = normals ? m_ConstrainNormals[i] : Vector3f::zero;
        const float radius = std::max(c.maxDistance, 0.0f);
        // The bias slides the sphere along the normal by up to its radius. With a distance of 0.1
        // and a bias of -1 the centre lies 0.1 behind the skinned position, so the particle cannot
        // rise in front of it. A distance of zero or less pins the particle to the skinned
        // position.
        const Vector3f centre = anchor + normal * (radius * std::clamp(c.maxDistanceBias, -1.0f, 1.0f));
        Vector3f d = m_Predicted[i] - centre;
        float length = Length(d);
        if (length > radius)
            m_Predicted[i] = length > 1e-9f ? centre + d * (radius / length) : centre;
        if (!normals || !(c.collisionSphereRadius > 0.0f))
            continue;
        // The inner sphere's front lies collisionSphereDistance behind the skinned position:
        // radius 0.5 and distance 0.1 put the centre 0.6 behind and the surface 0.1 behind. It is
        // applied after the outer sphere, so where the two disagree the inner one wins.
        const Vector3f inner = anchor - normal * (c.collisionSphereRadius + c.collisionSphereDistance);
        d = m_Predicted[i] - inner;
        length = Length(d);
        if (length < c.collisionSphereRadius && length > 1e-9f)
            m_Predicted[i] = inner + d * (c.collisionSphereRadius / length);
    }
}
