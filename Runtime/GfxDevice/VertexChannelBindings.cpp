/*
 * Maintains the map from vertex inputs to mesh channels, together with its two masks and the
 * direct flag. Bind, which Merge also uses, can only lower the flag; Unbind and CopyFromParser
 * have UpdateDirect work it out afresh. Range checks on the target protect the slot array, while
 * bit numbers for sources simply wrap.
 */
#include "Runtime/GfxDevice/VertexChannelBindings.h"

#include "Runtime/Utilities/StringUtility.h"

namespace
{
// Bit numbers wrap at 32 so that no value, however wild, shifts out of range.
UInt32 Bit(int number)
{
    // The unsigned conversion makes negatives usable: -1 gives bit 31, and 40 gives bit 8.
    return 1u << (UInt32(number) & 31u);
}

bool IsTarget(int target)
{
    return target >= 0 && target < kVertexTargetCount;
}
} // namespace

bool VertexChannelBindings::IsDirect(int target, int source)
{
    switch (source)
    {
    case 0:
        return target == kVertexTargetVertex;
    case 1:
        return target == kVertexTargetNormal;
    case 2:
        return target == kVertexTargetColor;
    case 3:
        return target == kVertexTargetTexCoord0;
    case 4:
        return target == kVertexTargetTexCoord0 + 1;
    case 5:
        return target == kVertexTargetTexCoord0 + 2;
    default:
        return false;
    }
}

void VertexChannelBindings::Bind(int source, int target)
{
    if (!IsTarget(target))
        return;
    slots[target] = SInt8(source);
    targetMask |= Bit(target);
    // A source displaced from the slot keeps its bit, so this mask may name sources that no slot
    // holds any more.
    sourceMask |= Bit(source);
    // Correcting a bad binding does not raise the flag: source 3 on target 6, then source 4 on
    // target 6, leaves it false until UpdateDirect runs.
    if (directlyWired)
        directlyWired = IsDirect(target, source);
}

void VertexChannelBindings::Unbind(int target)
{
    if (!IsTarget(target))
        return;
    // The bit has to go before UpdateDirect runs, or the emptied slot would be judged as an
    // indirect binding.
    targetMask &= ~Bit(target);
    slots[target] = -1;
    UpdateDirect();
}

void VertexChannelBindings::UpdateDirect()
{
    directlyWired = true;
    // Stops at the first indirect target. With nothing bound the answer is true.
    for (int target = 0; target < kVertexTargetCount && directlyWired; ++target)
        if ((targetMask & Bit(target)) != 0)
            directlyWired = IsDirect(target, slots[target]);
}

// Only sources currently bound in the other record reach this source mask, not those it merely
// remembers.
void VertexChannelBindings::Merge(const VertexChannelBindings& other)
{
    for (int target = 0; target < kVertexTargetCount; ++target)
        if ((other.targetMask & Bit(target)) != 0)
            Bind(other.slots[target], target);
}

void VertexChannelBindings::CopyFromParser(const SInt8 parserSlots[kVertexTargetCount], UInt32 parserTargetMask,
                                           UInt32 parserSourceMask)
{
    for (int target = 0; target < kVertexTargetCount; ++target)
        slots[target] = parserSlots[target];
    // The masks are stored as given, not derived from the slots, so the caller must keep both in
    // agreement. UpdateDirect looks only at slots whose target bit is set.
    targetMask = parserTargetMask;
    sourceMask = parserSourceMask;
    UpdateDirect();
}

int ParseVertexChannelName(const char* name)
{
    // The position in this table is the channel number returned.
    static const char* const kNames[] = {"VERTEX", "NORMAL", "COLOR", "TEXCOORD", "TEXCOORD1", "TANGENT"};
    for (int channel = 0; channel < int(sizeof(kNames) / sizeof(kNames[0])); ++channel)
        if (CompareIgnoreCase(name, kNames[channel]) == 0)
            return channel;
    return -1;
}
