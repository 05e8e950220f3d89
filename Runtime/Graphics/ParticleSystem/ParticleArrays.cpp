/*
 * Keeps the parallel per-attribute arrays of a particle set in step while they are resized,
 * swapped, copied, gathered and sorted. Most operations go through ForEachArray, which includes an
 * optional array only while its flag is set, so a flag has to be right before the arrays are
 * walked. Record exchange and appending name each array themselves and rely on the caller having
 * sized the storage. WrapMemory lays the same arrays over one outside block, and SortParticles
 * orders small index records first, then moves the particles with Swap.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"

#include "Runtime/Math/Matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Calls f on every array, the optional ones only while present.
template <class Storage, class F> void ForEachArray(Storage& p, F&& f)
{
    // This order is also the memory layout WrapMemory carves out. A new attribute has to be added
    // here and in GetWrapBytes, the record copies and AppendFrom as well.
    f(p.position);
    f(p.velocity);
    f(p.animatedVelocity);
    f(p.rotation);
    f(p.rotationalSpeed);
    f(p.size);
    f(p.color);
    f(p.randomValue);
    f(p.lifetime);
    f(p.startLifetime);
    if (p.usesAxisOfRotation)
        f(p.axisOfRotation);
    if (p.usesEmitAccumulator)
        f(p.emitAccumulator);
}

template <class T> void FillTo(dynamic_array<T>& array, std::uint32_t n, const T& value)
{
    array.resize_raw(n);
    std::fill(array.begin(), array.end(), value);
}
} // namespace

ParticleArrays::ParticleArrays(MemLabel label)
    : position(label), velocity(label), animatedVelocity(label), axisOfRotation(label), rotation(label),
      rotationalSpeed(label), size(label), color(label), randomValue(label), lifetime(label), startLifetime(label),
      emitAccumulator(label)
{
}

bool ParticleArrays::Resize(std::uint32_t n)
{
    // Reserve everything first so that a failure leaves every array at the same size.
    bool ok = true;
    ForEachArray(*this,
                 [&](auto& array)
                 {
                     // Wrapped arrays do not own their memory, so they count as failed without
                     // trying to grow. Arrays reserved before a failure keep the larger capacity,
                     // but no size has changed.
                     if (n > array.capacity() && (!array.owns_data() || !array.reserve(n)))
                         ok = false;
                 });
    if (!ok)
        return false;
    // Every array has room for n by now, so this pass needs no allocation.
    ForEachArray(*this, [&](auto& array) { array.resize_raw(n); });
    return true;
}

void ParticleArrays::EnsureRotationAxes()
{
    // Leaving early keeps axes already set; filling again would wipe them.
    if (usesAxisOfRotation)
        return;
    usesAxisOfRotation = true;
    FillTo(axisOfRotation, GetParticleCount(), Vector3f(0.0f, 1.0f, 0.0f));
}

void ParticleArrays::EnsureEmitAccumulators()
{
    if (usesEmitAccumulator)
        return;
    usesEmitAccumulator = true;
    FillTo(emitAccumulator, GetParticleCount(), 0.0f);
}

// When i equals last the particle is copied onto itself, so removing the final one needs no
// special case.
void ParticleArrays::RemoveSwap(std::uint32_t i, std::uint32_t last)
{
    ForEachArray(*this, [&](auto& array) { array[i] = array[last]; });
}

void ParticleArrays::Swap(std::uint32_t i, std::uint32_t j)
{
    if (i == j)
        return;
    ForEachArray(*this, [&](auto& array) { std::swap(array[i], array[j]); });
}

// Does not resize: every array must already hold at least n elements.
void ParticleArrays::CopyFromRecords(const ParticleSystemParticle* records, std::uint32_t n)
{
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const ParticleSystemParticle& r = records[i];
        position[i] = r.position;
        velocity[i] = r.velocity;
        animatedVelocity[i] = r.animatedVelocity;
        axisOfRotation[i] = r.axisOfRotation;
        rotation[i] = r.rotation;
        rotationalSpeed[i] = r.rotationalSpeed;
        size[i] = r.size;
        color[i] = r.color;
        randomValue[i] = r.randomValue;
        lifetime[i] = r.lifetime;
        startLifetime[i] = r.startLifetime;
        emitAccumulator[i] = r.emitAccumulator;
    }
}

void ParticleArrays::CopyToRecords(ParticleSystemParticle* records, std::uint32_t n) const
{
    for (std::uint32_t i = 0; i < n; ++i)
    {
        ParticleSystemParticle& r = records[i];
        r.position = position[i];
        r.velocity = velocity[i];
        r.animatedVelocity = animatedVelocity[i];
        r.axisOfRotation = axisOfRotation[i];
        r.rotation = rotation[i];
        r.rotationalSpeed = rotationalSpeed[i];
        r.size = size[i];
        r.color = color[i];
        r.randomValue = randomValue[i];
        r.lifetime = lifetime[i];
        r.startLifetime = startLifetime[i];
        r.emitAccumulator = emitAccumulator[i];
    }
}

void ParticleArrays::AppendFrom(const ParticleArrays& other, std::uint32_t offset)
{
    // This storage must already hold offset + n particles. Gathering sets of 3 and 2 takes a size
    // of 5, with offsets 0 and 3.
    const std::uint32_t n = other.GetParticleCount();
    auto copy = [&](auto& to, const auto& from) { std::copy(from.begin(), from.begin() + n, to.begin() + offset); };
    copy(position, other.position);
    copy(velocity, other.velocity);
    copy(animatedVelocity, other.animatedVelocity);
    copy(rotation, other.rotation);
    copy(rotationalSpeed, other.rotationalSpeed);
    copy(size, other.size);
    copy(color, other.color);
    copy(randomValue, other.randomValue);
    copy(lifetime, other.lifetime);
    copy(startLifetime, other.startLifetime);
    // A gathered set drawn as meshes needs axes for every particle, also for systems that never made theirs.
    if (usesAxisOfRotation)
    {
        // The fill value differs from the (0, 1, 0) of EnsureRotationAxes, so the two are not
        // interchangeable.
        if (other.usesAxisOfRotation)
            copy(axisOfRotation, other.axisOfRotation);
        else
            std::fill(axisOfRotation.begin() + offset, axisOfRotation.begin() + offset + n, Vector3f(0, 0, 1));
    }
    if (usesEmitAccumulator)
    {
        if (other.usesEmitAccumulator)
            copy(emitAccumulator, other.emitAccumulator);
        else
            std::fill(emitAccumulator.begin() + offset, emitAccumulator.begin() + offset + n, 0.0f);
    }
}

std::size_t ParticleArrays::GetWrapBytes(std::uint32_t n, bool withOptional)
{
    // Must match ForEachArray: three vectors, six floats and a colour make 64 bytes, and the
    // optional axis and accumulator add 16. Ten particles take 640 or 800 bytes.
    const std::size_t mandatory = 3 * sizeof(Vector3f) + 6 * sizeof(float) + sizeof(ColorRGBA32);
    const std::size_t optional = sizeof(Vector3f) + sizeof(float);
    return std::size_t(n) * (mandatory + (withOptional ? optional : 0));
}

void ParticleArrays::WrapMemory(void* block, std::uint32_t n, bool withOptional)
{
    // Both flags are set before the walk below, since they decide whether the optional arrays get
    // a share of the block.
    usesAxisOfRotation = withOptional;
    usesEmitAccumulator = withOptional;
    unsigned char* cursor = static_cast<unsigned char*>(block);
    auto carve = [&](auto& array)
    {
        using T = std::remove_reference_t<decltype(array[0])>;
        T* first = reinterpret_cast<T*>(cursor);
        array.wrap_external(first, first + n);
        // Arrays follow one another without padding: for 10 particles velocity starts at byte 120
        // and rotation at byte 360. Every element size is a multiple of 4, so a block aligned for
        // float suits them all.
        cursor += std::size_t(n) * sizeof(T);
    };
    // Order of the block: the mandatory arrays, then the optional ones.
    ForEachArray(*this, carve);
}

namespace
{
struct SortRecord
{
    int index;
    int key;
};

// Truncation toward zero, saturated so that no depth or lifetime from outside turns into an undefined conversion.
int SortKey(float value)
{
    // Only a value that is not a number differs from itself. It gets key 0, because unordered keys
    // would break the ordering std::sort requires.
    if (!(value == value))
        return 0;
    if (value >= 2147483520.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return int(-2147483647 - 1);
    return int(value);
}
} // namespace

void SortParticles(const Matrix4x4f& matrix, ParticleArrays& particles, int mode)
{
    if (mode < kParticleSortByDistance || mode > kParticleSortOldestFirst)
        return;
    const std::uint32_t n = particles.GetParticleCount();
    if (n < 2)
        return;
    dynamic_array<SortRecord> records(kMemTempAlloc);
    dynamic_array<int> destination(kMemTempAlloc);
    // Without temporary memory the particles keep their current order; nothing has been moved yet.
    if (!records.resize_raw(n) || !destination.resize_raw(n))
        return;

    // The third row gives the depth in view space. The translation is left out because it would
    // shift all keys equally and not change the order.
    const Vector3f row(matrix.Get(2, 0), matrix.Get(2, 1), matrix.Get(2, 2));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        float key;
        // Scaling keeps small differences through the truncation to int: depths 1.0001 and 1.0002
        // get keys near 40004 and 40008. Magnitudes beyond about 53687 saturate and compare as
        // equal.
        if (mode == kParticleSortByDistance)
            key = Dot(particles.position[i], row) * 40000.0f;
        else if (mode == kParticleSortYoungestFirst)
            key = particles.lifetime[i] * -40000.0f;
        else
            key = particles.lifetime[i] * 40000.0f;
        records[i] = {int(i), SortKey(key)};
    }
    // Smallest key first, which is why the youngest-first mode negates the lifetime. The sort is
    // not stable, so particles with equal keys may come out in any order.
    std::sort(records.begin(), records.end(), [](const SortRecord& a, const SortRecord& b) { return a.key < b.key; });

    // Follow each cycle of the permutation once, moving particles with swaps instead of copying the storage.
    for (std::uint32_t p = 0; p < n; ++p)
        destination[std::uint32_t(records[p].index)] = int(p);
    // destination[i] is the slot where the particle now in slot i belongs, and it is swapped along
    // with the particles to stay true. For {1, 2, 0}, swapping slots 0 and 1 gives {2, 1, 0}, and
    // swapping 0 and 2 gives {0, 1, 2}. Each swap settles at least one particle, so there are at
    // most n - 1.
    for (std::uint32_t i = 0; i < n; ++i)
    {
        while (destination[i] != int(i))
        {
            const std::uint32_t j = std::uint32_t(destination[i]);
            particles.Swap(i, j);
            std::swap(destination[i], destination[j]);
        }
    }
}
