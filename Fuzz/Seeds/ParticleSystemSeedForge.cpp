// ParticleSystemSeedForge: writes the seed inputs of the particle-system fuzz target (Fuzz/ParticleSystemFuzzer.cpp):
// the stored form of a few systems, each for the three readers (the big-endian one from bytes DataForge swaps) and
// every render mode; and the stored form of each legacy particle component, line and trail for the three readers.
//
//     ParticleSystemSeedForge Fuzz/corpus/particle_system
//
// The files are committed; run it again when the stored form changes.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/ParticleSystem/EllipsoidParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/MeshParticleEmitter.h"
#include "Runtime/Graphics/ParticleSystem/ParticleAnimator.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderer.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/WorldParticleCollider.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tools/DataForge/TypeTreeByteSwap.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Changes a freshly reset system in place and touches only what a variant needs, so the rest keeps
// its reset value. Variant 0 gets just the emission rate and lifetime set at the top; variants 1
// and 2 add mostly different modules, so that between them the stored forms carry many enabled
// modules and several curve and gradient states. A variant outside 1 and 2 is treated like 0.
void Configure(ParticleSystem& system, int variant)
{
    InitialModule& initial = system.GetInitialModule();
    ParticleSystemEmissionData& emission = system.GetEmissionModule().GetEmissionData();
    emission.rate.scalar = 30.0f;
    initial.GetLifeTimeCurve().scalar = 1.0f;
    if (variant == 1)
    {
        // Curves, a random colour and bursts, in world space.
        system.GetSettings().moveWithTransform = false;
        system.GetSettings().prewarm = true;
        MinMaxCurve& size = initial.GetSizeCurve();
        size.minMaxState = kMMCCurve;
        const Keyframe keys[] = {Keyframe(0, 0.1f), Keyframe(0.5f, 1), Keyframe(1, 0.2f)};
        size.maxCurve.Assign(keys, keys + 3);
        // The optimized form is derived from the keys, so it is brought up to date after Assign;
        // the same pair of calls follows wherever keys are assigned in this function.
        size.UpdateOptimizedCurve();
        initial.GetColor().minMaxState = kMMGRandomBetweenTwoColors;
        initial.GetColor().minColor = ColorRGBA32(255, 0, 0, 255);
        emission.burstCount = 2;
        // Of the two bursts only the second gets a time; the first keeps the one from the reset.
        emission.burstTime[1] = 0.05f;
        initial.SetGravityModifier(1.0f);
        // A sphere in random directions; velocity and force curves in world space, force drawn every step.
        system.GetShapeModule().SetType(kParticleShapeSphere);
        system.GetShapeModule().SetRandomDirection(true);
        VelocityModule& velocity = system.GetVelocityModule();
        velocity.SetEnabled(true);
        velocity.SetInWorldSpace(true);
        velocity.GetX().minMaxState = kMMCCurve;
        // The size curve's three keys are used again here and for size over life below, so keys
        // has to stay in scope for this whole branch.
        velocity.GetX().maxCurve.Assign(keys, keys + 3);
        velocity.GetX().UpdateOptimizedCurve();
        ForceModule& force = system.GetForceModule();
        force.SetEnabled(true);
        force.SetRandomizePerFrame(true);
        force.GetY().scalar = -3.0f;
        // Size, rotation and colour over life, and a sheet of random rows.
        system.GetSizeModule().SetEnabled(true);
        system.GetSizeModule().GetCurve().minMaxState = kMMCCurve;
        system.GetSizeModule().GetCurve().maxCurve.Assign(keys, keys + 3);
        system.GetSizeModule().GetCurve().UpdateOptimizedCurve();
        system.GetRotationModule().SetEnabled(true);
        system.GetRotationModule().GetCurve().scalar = 2.0f;
        system.GetColorModule().SetEnabled(true);
        system.GetColorModule().GetGradient().minMaxState = kMMGGradient;
        // The second colour key gets alpha 0, so the gradient also changes in alpha and not just
        // in colour.
        system.GetColorModule().GetGradient().maxGradient.m_Keys[1] = ColorRGBA32(255, 128, 0, 0);
        system.GetUVModule().SetEnabled(true);
        system.GetUVModule().SetTiles(4, 4);
        system.GetUVModule().SetAnimationType(kParticleSheetSingleRow);
        system.GetUVModule().SetCycles(2.0f);
        // Death and collision sub-emitters (the harness makes the system its own) and a bouncing plane.
        system.GetSubModule().SetEnabled(true);
        CollisionModule& collision = system.GetCollisionModule();
        collision.SetEnabled(true);
        collision.SetBounce(0.5f);
        collision.SetDampen(0.25f);
        collision.SetEnergyLossOnCollision(0.1f);
    }
    else if (variant == 2)
    {
        // Emission over distance, not looping, with a start delay and four-key curves.
        system.GetSettings().looping = false;
        system.GetSettings().lengthInSec = 0.2f;
        system.GetSettings().startDelay = 0.05f;
        emission.type = kEmissionTypeDistance;
        MinMaxCurve& speed = initial.GetSpeedCurve();
        // The state asks for two curves, but only the upper one is given keys; the lower one is
        // stored as the reset left it. Four keys here against three in variant 1 give curves of
        // different lengths among the seeds.
        speed.minMaxState = kMMCTwoCurves;
        const Keyframe keys[] = {Keyframe(0, 1), Keyframe(0.2f, 3), Keyframe(0.7f, 2), Keyframe(1, 5)};
        speed.maxCurve.Assign(keys, keys + 4);
        speed.UpdateOptimizedCurve();
        // A flat box, and a speed limit per axis that removes half the excess each step.
        system.GetShapeModule().SetType(kParticleShapeBox);
        system.GetShapeModule().SetBoxSize(Vector3f(2.0f, 0.0f, 1.0f));
        ClampVelocityModule& clamp = system.GetClampVelocityModule();
        clamp.SetEnabled(true);
        clamp.SetSeparateAxis(true);
        clamp.SetDampen(0.5f);
        // Only the x limit is set; with separate axes on, y and z are stored with their reset
        // limits.
        clamp.GetX().scalar = 0.5f;
        // Size, rotation and colour by speed, and a whole sheet.
        system.GetSizeBySpeedModule().SetEnabled(true);
        system.GetSizeBySpeedModule().SetRange(Vector2f(0.0f, 2.0f));
        system.GetRotationBySpeedModule().SetEnabled(true);
        system.GetColorBySpeedModule().SetEnabled(true);
        // Only the state changes: both gradients keep their reset keys.
        system.GetColorBySpeedModule().GetGradient().minMaxState = kMMGRandomBetweenTwoGradients;
        system.GetUVModule().SetEnabled(true);
        system.GetUVModule().SetTiles(3, 2);
        // A collision module of another kind, which does nothing, and slow particles killed at impact.
        system.GetCollisionModule().SetEnabled(true);
        system.GetCollisionModule().SetType(1);
        system.GetCollisionModule().SetMinKillSpeed(2.0f);
    }
}

// One legacy component of each kind the target reads (its LegacyFuzzKind order), set away from its defaults.
std::vector<Object*> LegacyComponents()
{
    auto* ellipsoid = NewResetObject<EllipsoidParticleEmitter>();
    ellipsoid->m_Ellipsoid = Vector3f(1, 0.5f, 2);
    ellipsoid->m_TangentVelocity = Vector3f(0, 0, 2);
    ellipsoid->m_RndRotation = true;
    auto* mesh = NewResetObject<MeshParticleEmitter>();
    mesh->m_InterpolateTriangles = true;
    mesh->m_MaxNormalVelocity = 1.0f;
    auto* animator = NewResetObject<ParticleAnimator>();
    animator->m_Damping = 0.5f;
    animator->m_SizeGrow = 0.25f;
    animator->m_Force = Vector3f(0, -1, 0);
    animator->SetAutodestruct(true);
    auto* renderer = NewResetObject<ParticleRenderer>();
    renderer->m_StretchParticles = kLegacyStretched;
    renderer->SetUVAnimationXTile(4);
    renderer->SetUVAnimationYTile(2);
    auto* collider = NewResetObject<WorldParticleCollider>();
    collider->m_SendCollisionMessage = true;
    collider->m_MinKillVelocity = 0.1f;
    auto* line = NewResetObject<LineRenderer>();
    // The count comes before the position, because index 2 exists only once the line has three
    // vertices. Vertices 0 and 1 are not set here.
    line->SetVertexCount(3);
    line->SetPosition(2, Vector3f(1, 1, 0));
    line->SetWidth(0.5f, 0.1f);
    auto* trail = NewResetObject<TrailRenderer>();
    trail->SetTime(1.0f);
    trail->SetAutodestruct(true);
    // The place in this list is the kind number: main shifts it into the seed's first byte and
    // uses it as the index into legacyNames. A component added or moved here needs the same change
    // in that array, or files get the wrong name or the index runs past its end.
    return {ellipsoid, mesh, animator, renderer, collider, line, trail};
}

// Writes three header bytes and then the object's bytes exactly as passed. The reader byte does
// not cause a swap here: the caller has to pass the buffer that suits the reader.
bool WriteSeed(const std::string& path, UInt8 reader, UInt8 renderMode, UInt8 sortMode,
               const dynamic_array<UInt8>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    const UInt8 header[3] = {reader, renderMode, sortMode};
    out.write(reinterpret_cast<const char*>(header), 3);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // One test covers the opening and both writes, since a stream that failed to open stays failed
    // and ignores later writes.
    return bool(out);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // All classes are registered before the records are initialized, and both steps come before
    // the first object is made. A new kind of component in the seeds needs its class in this list
    // as well.
    for (void (*registerClass)() :
         {&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
          &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_ParticleSystem, &RegisterClass_Renderer,
          &RegisterClass_Mesh, &RegisterClass_ParticleEmitter, &RegisterClass_EllipsoidParticleEmitter,
          &RegisterClass_MeshParticleEmitter, &RegisterClass_ParticleAnimator, &RegisterClass_ParticleRenderer,
          &RegisterClass_WorldParticleCollider, &RegisterClass_LineRenderer, &RegisterClass_TrailRenderer})
        registerClass();
    InitializeAllClassRecords();
    int written = 0;
    // Serializes and swaps each variant once, then writes it for three readers, which gives 9
    // files. The swap runs on a copy, because readers 0 and 2 still need the unswapped bytes.
    for (int variant = 0; variant < 3; ++variant)
    {
        ParticleSystem* system = NewResetObject<ParticleSystem>();
        Configure(*system, variant);
        dynamic_array<UInt8> little(kMemTempAlloc);
        WriteObjectToBuffer(*system, little, 0);
        TypeTree tree;
        GenerateTypeTree(*system, tree, 0);
        dynamic_array<UInt8> big = little;
        if (!SwapObjectBytesByTypeTree(tree, big.data(), big.size()))
            return 1;
        for (UInt8 reader = 0; reader < 3; ++reader)
        {
            // The nine combinations count from 0 to 8, and the remainder by 5 turns them into
            // modes 0, 1, 2 for variant 0, then 3, 4, 0, then 1, 2, 3. All five modes occur,
            // though not with every variant. With fewer than five combinations some mode would be
            // left out.
            const int renderMode = (variant * 3 + reader) % 5;
            const std::string name = std::string(argv[1]) + "/system" + std::to_string(variant) + "_reader" +
                                     std::to_string(reader) + "_mode" + std::to_string(renderMode);
            // The variant number doubles as the sort mode, so modes 0 to 2 occur once per reader
            // without another loop.
            if (!WriteSeed(name, reader, UInt8(renderMode), UInt8(variant), reader == 1 ? big : little))
                return 1;
            ++written;
        }
    }
    // Indexed by kind, so the order has to be that of the list LegacyComponents returns.
    const char* const legacyNames[] = {"ellipsoid", "mesh_emitter", "animator", "renderer",
                                       "collider",  "line",         "trail"};
    const std::vector<Object*> legacy = LegacyComponents();
    for (std::size_t kind = 0; kind < legacy.size(); ++kind)
    {
        dynamic_array<UInt8> little(kMemTempAlloc);
        WriteObjectToBuffer(*legacy[kind], little, 0);
        TypeTree tree;
        GenerateTypeTree(*legacy[kind], tree, 0);
        dynamic_array<UInt8> big = little;
        if (!SwapObjectBytesByTypeTree(tree, big.data(), big.size()))
            return 1;
        for (UInt8 reader = 0; reader < 3; ++reader)
        {
            const std::string name =
                std::string(argv[1]) + "/legacy_" + legacyNames[kind] + "_reader" + std::to_string(reader);
            // Bit 7 marks a legacy component, the kind starts at bit 2 and the reader fills the
            // two lowest bits. The shift binds tighter than the ors: the trail, kind 6, for reader
            // 2 gives 0x80 | 0x18 | 2 = 0x9A. System seeds start with 0, 1 or 2, so the two groups
            // cannot be confused. Kinds above 31 would run into bit 7. The render and sort bytes
            // are 0 here.
            if (!WriteSeed(name, UInt8(0x80 | kind << 2 | reader), 0, 0, reader == 1 ? big : little))
                return 1;
            ++written;
        }
    }
    // Reached only when every file was written: 9 for the systems and 7 times 3 for the legacy
    // components, 30 in total.
    std::printf("wrote %d seeds\n", written);
    return 0;
}
