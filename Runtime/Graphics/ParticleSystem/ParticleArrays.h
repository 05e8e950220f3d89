#pragma once
// ParticleArrays: the live particles of one system as a structure of arrays, one packed array per attribute, so the
// simulation walks one attribute over an index range at a time. Live particles occupy 0 .. count - 1 without gaps;
// a dying particle is replaced by the last one. The rotation axes and the birth sub-emitter accumulators are
// optional: once made present they stay present and follow every resize. The same type serves as the renderer's
// temporary storage over a caller's block (WrapMemory), whose arrays never free or grow that memory.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstddef>

class Matrix4x4f;

// The 80-byte record in which particles are exchanged with scripts: little-endian, no padding.
struct ParticleSystemParticle
{
    Vector3f position;
    Vector3f velocity;
    Vector3f animatedVelocity;
    Vector3f axisOfRotation;
    float rotation;
    float rotationalSpeed;
    float size;
    ColorRGBA32 color;
    float randomValue;
    float lifetime;
    float startLifetime;
    float emitAccumulator;
};
static_assert(sizeof(ParticleSystemParticle) == 80, "scripts exchange particles as 80-byte records");
static_assert(offsetof(ParticleSystemParticle, axisOfRotation) == 36 && offsetof(ParticleSystemParticle, color) == 60 &&
                  offsetof(ParticleSystemParticle, emitAccumulator) == 76,
              "the script record's field offsets are fixed");

class ParticleArrays
{
public:
    explicit ParticleArrays(MemLabel label = kMemParticles);
    ParticleArrays(const ParticleArrays&) = delete;
    ParticleArrays& operator=(const ParticleArrays&) = delete;

    std::uint32_t GetParticleCount() const { return position.size(); }

    // Every mandatory array and each present optional one to n elements (capacity grows to exactly n; shrinking
    // keeps it); new elements are not initialised. False, with nothing changed, when memory cannot be had or the
    // storage wraps a block too small for n.
    bool Resize(std::uint32_t n);
    // Makes the rotation axes present, filled with (0, 1, 0).
    void EnsureRotationAxes();
    // Makes the emission accumulators present, filled with 0.
    void EnsureEmitAccumulators();
    // Copies particle last into slot i; the caller then shrinks the count.
    void RemoveSwap(std::uint32_t i, std::uint32_t last);
    // Exchanges particles i and j.
    void Swap(std::uint32_t i, std::uint32_t j);
    // Between particles 0 .. n - 1 and script records; both optional arrays must be present.
    void CopyFromRecords(const ParticleSystemParticle* records, std::uint32_t n);
    void CopyToRecords(ParticleSystemParticle* records, std::uint32_t n) const;
    // Copies every particle of other to offset and on (the caller sized this storage); an optional array only when
    // this storage has it: when other lacks it, its neutral value ((0, 0, 1) axes, zero accumulators) is written.
    void AppendFrom(const ParticleArrays& other, std::uint32_t offset);
    // Bytes a wrapped view of n particles takes, with or without the optional arrays.
    static std::size_t GetWrapBytes(std::uint32_t n, bool withOptional);
    // Lays a view of n particles over the caller's block of GetWrapBytes(n, withOptional) bytes.
    void WrapMemory(void* block, std::uint32_t n, bool withOptional);

    dynamic_array<Vector3f> position;
    dynamic_array<Vector3f> velocity;
    dynamic_array<Vector3f> animatedVelocity;
    dynamic_array<Vector3f> axisOfRotation;
    dynamic_array<float> rotation;
    dynamic_array<float> rotationalSpeed;
    dynamic_array<float> size;
    dynamic_array<ColorRGBA32> color;
    dynamic_array<float> randomValue;
    dynamic_array<float> lifetime;
    dynamic_array<float> startLifetime;
    dynamic_array<float> emitAccumulator;
    bool usesAxisOfRotation = false;
    bool usesEmitAccumulator = false;
};

// How far particle i is through its life: (startLifetime - lifetime) / startLifetime. One given no life at all is
// at its end rather than at a value that is not a number.
inline float GetNormalizedAge(const ParticleArrays& p, std::uint32_t i)
{
    const float start = p.startLifetime[i];
    return start > 0.0f ? (start - p.lifetime[i]) / start : 1.0f;
}

// Sort modes of the renderer: 0 none, 1 by view depth (farthest first), 2 by lifetime left (most first), 3 by
// lifetime left (least first). Any other value sorts nothing.
enum ParticleSortMode
{
    kParticleSortNone = 0,
    kParticleSortByDistance = 1,
    kParticleSortYoungestFirst = 2,
    kParticleSortOldestFirst = 3
};

// Permutes every array of the storage into the mode's key order; matrix is the particle-to-view matrix (mode 1).
void SortParticles(const Matrix4x4f& matrix, ParticleArrays& particles, int mode);
