// The stored form of particle systems: the main settings with their read clamps, then each module as a node named
// after it, validated after every transfer.

#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cstring>

namespace
{
// A stored bool is one byte that a damaged file may hold any value in: read, it becomes true for any value but 0,
// so no flag ever holds a value outside the two a bool may have.
template <class TransferFunction> void TransferFlag(TransferFunction& transfer, bool& flag, const char* name)
{
    transfer.Transfer(flag, name);
    // Writing leaves the flag as it is; the check for reading is made at compile time, so writers
    // carry none of this code.
    if constexpr (TransferFunction::IsReading())
    {
        // The byte is copied out instead of testing the bool, because using a bool that holds,
        // say, 7 is undefined in C++. Here 7 becomes true and 0 stays false.
        UInt8 raw;
        std::memcpy(&raw, &flag, 1);
        flag = raw != 0;
    }
}
} // namespace

template <class TransferFunction> void InitialModule::Transfer(TransferFunction& transfer)
{
    // Stored and read as enabled whatever a file held: the module always runs.
    m_Enabled = true;
    TransferFlag(transfer, m_Enabled, "enabled");
    // A flag takes one byte, so the stream is aligned before the wider fields that follow. Reading
    // and writing share this code, which keeps the padding the same on both sides.
    transfer.Align();
    m_Enabled = true;
    transfer.Transfer(m_Lifetime, "startLifetime");
    transfer.Transfer(m_Speed, "startSpeed");
    transfer.Transfer(m_Color, "startColor");
    transfer.Transfer(m_Size, "startSize");
    transfer.Transfer(m_Rotation, "startRotation");
    transfer.Transfer(m_GravityModifier, "gravityModifier");
    transfer.Transfer(m_InheritVelocity, "inheritVelocity");
    // AllocateParticles counts a limit below 0 as 0, so such a value lets no particle start.
    transfer.TransferAsInt(m_MaxNumParticles, "maxNumParticles");
}

template <class TransferFunction> void EmissionModule::Transfer(TransferFunction& transfer)
{
    // One name per burst slot. The loops below run to kMaxEmissionBursts, so raising that constant
    // needs more names in both tables.
    static const char* const kCounts[] = {"cnt0", "cnt1", "cnt2", "cnt3"};
    static const char* const kTimes[] = {"time0", "time1", "time2", "time3"};
    ParticleSystemEmissionData& data = m_EmissionData;
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.TransferAsInt(data.type, "m_Type");
    transfer.Transfer(data.rate, "rate");
    // Each slot is stored whether or not m_BurstCount covers it. The counts come first and then
    // the times, not in pairs, and a back end that reads by position depends on that order.
    for (int i = 0; i < kMaxEmissionBursts; ++i)
        transfer.Transfer(data.burstParticleCount[i], kCounts[i]);
    for (int i = 0; i < kMaxEmissionBursts; ++i)
        transfer.Transfer(data.burstTime[i], kTimes[i]);
    transfer.Transfer(data.burstCount, "m_BurstCount");
    transfer.Align();
}

template <class TransferFunction> void ShapeModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.TransferAsInt(m_Type, "type");
    transfer.Transfer(m_Radius, "radius");
    transfer.Transfer(m_Angle, "angle");
    transfer.Transfer(m_BoxX, "boxX");
    transfer.Transfer(m_BoxY, "boxY");
    transfer.Transfer(m_BoxZ, "boxZ");
    transfer.TransferAsInt(m_PlacementMode, "placementMode");
    // Stored as a reference to the mesh, not as its geometry.
    transfer.Transfer(m_Mesh, "m_Mesh");
    // A second flag at the end of the node, so the stream is aligned once more before whatever
    // follows.
    TransferFlag(transfer, m_RandomDirection, "randomDirection");
    transfer.Align();
}

template <class TransferFunction> void VelocityModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.Transfer(m_X, "x");
    transfer.Transfer(m_Y, "y");
    transfer.Transfer(m_Z, "z");
    // Tells which space the three curves above are meant in; it is stored after them, and moving
    // it would change the stored order.
    TransferFlag(transfer, m_InWorldSpace, "inWorldSpace");
    transfer.Align();
}

template <class TransferFunction> void ForceModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.Transfer(m_X, "x");
    transfer.Transfer(m_Y, "y");
    transfer.Transfer(m_Z, "z");
    TransferFlag(transfer, m_InWorldSpace, "inWorldSpace");
    // Two flags in a row share one alignment: they lie in neighbouring bytes, and an Align between
    // them would shift the second one.
    TransferFlag(transfer, m_RandomizePerFrame, "randomizePerFrame");
    transfer.Align();
}

template <class TransferFunction> void ClampVelocityModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.Transfer(m_X, "x");
    transfer.Transfer(m_Y, "y");
    transfer.Transfer(m_Z, "z");
    // The axis curves and the magnitude are both stored whatever separateAxis says, so switching
    // between them loses neither setting.
    transfer.Transfer(m_Magnitude, "magnitude");
    TransferFlag(transfer, m_SeparateAxis, "separateAxis");
    // Needed in the middle of the node because another value follows the flag.
    transfer.Align();
    transfer.Transfer(m_Dampen, "dampen");
}

template <class TransferFunction> void SizeModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    // The field name is the same as in RotationModule; the two do not clash because each module is
    // written as its own named node.
    transfer.Transfer(m_Curve, "curve");
}

template <class TransferFunction> void RotationModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.Transfer(m_Curve, "curve");
}

template <class TransferFunction> void ColorModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.Transfer(m_Gradient, "gradient");
}

template <class TransferFunction> void UVModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.Transfer(m_FrameOverTime, "frameOverTime");
    // The tile counts reach the renderer through the system's state, where they count as 1 by 1
    // while this module is disabled.
    transfer.TransferAsInt(m_TilesX, "tilesX");
    transfer.TransferAsInt(m_TilesY, "tilesY");
    transfer.TransferAsInt(m_AnimationType, "animationType");
    transfer.TransferAsInt(m_RowIndex, "rowIndex");
    transfer.Transfer(m_Cycles, "cycles");
    TransferFlag(transfer, m_RandomRow, "randomRow");
    transfer.Align();
}

template <class TransferFunction> void SizeBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.Transfer(m_Curve, "curve");
    // Stored after the curve; apart from this field the node has the same layout as that of
    // SizeModule.
    transfer.Transfer(m_Range, "range");
}

template <class TransferFunction> void RotationBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.Transfer(m_Curve, "curve");
    transfer.Transfer(m_Range, "range");
}

template <class TransferFunction> void ColorBySpeedModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.Transfer(m_Gradient, "gradient");
    transfer.Transfer(m_Range, "range");
}

template <class TransferFunction> void CollisionModule::Transfer(TransferFunction& transfer)
{
    // Sized by kMaxPlanes: a larger constant would still compile but leave null names at the end,
    // so names have to be added with it.
    static const char* const kPlanes[kMaxPlanes] = {"plane0", "plane1", "plane2", "plane3", "plane4", "plane5"};
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    transfer.TransferAsInt(m_Type, "type");
    for (int i = 0; i < kMaxPlanes; ++i)
        transfer.Transfer(m_Planes[i], kPlanes[i]);
    transfer.Transfer(m_Dampen, "dampen");
    transfer.Transfer(m_Bounce, "bounce");
    transfer.Transfer(m_EnergyLossOnCollision, "energyLossOnCollision");
    transfer.Transfer(m_MinKillSpeed, "minKillSpeed");
}

template <class TransferFunction> void SubModule::Transfer(TransferFunction& transfer)
{
    TransferFlag(transfer, m_Enabled, "enabled");
    transfer.Align();
    // Each kind is written by its own line and name, not in a loop over the indices, so the stored
    // form does not depend on the numbering of the kinds.
    transfer.Transfer(m_SubEmitters[kSubEmitterBirth], "subEmitterBirth");
    transfer.Transfer(m_SubEmitters[kSubEmitterDeath], "subEmitterDeath");
    transfer.Transfer(m_SubEmitters[kSubEmitterCollision], "subEmitterCollision");
}

namespace
{
template <class Module, class TransferFunction> void TransferModule(Module& module, TransferFunction& transfer)
{
    // The module's own GetName is the key of its node, so renaming a module also changes the
    // stored format.
    transfer.Transfer(module, module.GetName());
    // Range checks belong in Validate: the module Transfer methods above take in what they read,
    // and this call follows each of them, also when writing.
    module.Validate();
}
} // namespace

namespace
{
// A NaN from a file takes the limit too.
void ClampMainSettings(ParticleSystemMainSettings& s)
{
    // Each test keeps the value only if it compares true, and a comparison with NaN is false, so
    // NaN ends at the limit. The length must stay above 0 because the update divides by it and
    // uses it as the divisor of fmod.
    s.lengthInSec = s.lengthInSec >= 0.1f ? s.lengthInSec : 0.1f;
    s.startDelay = s.startDelay >= 0.0f ? s.startDelay : 0.0f;
    s.speed = s.speed >= 0.0f ? s.speed : 0.0f;
}
} // namespace

template <class TransferFunction> void ParticleSystem::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    ParticleSystemMainSettings& s = m_Settings;
    // Before and after, in every back end: a script's value below a limit is never written, and none is read.
    ClampMainSettings(s);
    transfer.Transfer(s.lengthInSec, "lengthInSec");
    transfer.Transfer(s.startDelay, "startDelay");
    transfer.Transfer(s.speed, "speed");
    transfer.Transfer(s.randomSeed, "randomSeed");
    TransferFlag(transfer, s.looping, "looping");
    TransferFlag(transfer, s.prewarm, "prewarm");
    TransferFlag(transfer, s.playOnAwake, "playOnAwake");
    TransferFlag(transfer, s.moveWithTransform, "moveWithTransform");
    ClampMainSettings(s);

    // This is the order of the stored nodes, not the order in which the modules run in a step.
    // Disabled modules are transferred too, so their settings survive being switched off.
    TransferModule(m_InitialModule, transfer);
    TransferModule(m_ShapeModule, transfer);
    TransferModule(m_EmissionModule, transfer);
    TransferModule(GetSizeModule(), transfer);
    TransferModule(GetRotationModule(), transfer);
    TransferModule(GetColorModule(), transfer);
    TransferModule(GetUVModule(), transfer);
    TransferModule(GetVelocityModule(), transfer);
    TransferModule(GetForceModule(), transfer);
    TransferModule(GetClampVelocityModule(), transfer);
    TransferModule(GetSizeBySpeedModule(), transfer);
    TransferModule(GetRotationBySpeedModule(), transfer);
    TransferModule(GetColorBySpeedModule(), transfer);
    TransferModule(GetCollisionModule(), transfer);
    TransferModule(GetSubModule(), transfer);
}

TAVIX_IMPLEMENT_TRANSFER(ParticleSystem)
