/*
 * Records which mesh channel feeds each vertex input, as one source slot per target plus two bit
 * masks. Bind fills an entry after an optional pair check and a range check, and Merge overlays
 * another record's bound entries. Both write slot and masks together, so the three agree on what
 * is bound.
 */
#include "External/lustrel/Library/ParserChannelBindings.h"

#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/Utilities/StringUtility.h"

ParserChannelBindings::ParserChannelBindings()
{
    // Zero is a valid source (vertex), so an unbound slot needs a negative value.
    for (SInt8& slot : slots)
        slot = -1;
}

void ParserChannelBindings::Bind(int source, int target, bool validate, ShaderErrors* errors)
{
    if (validate && !CheckChannelBinding(source, target))
    {
        if (errors != nullptr)
            errors->Add(FormatString("Invalid channel binding (%d to %d)", source, target), 0, false);
        return;
    }
    // A name that is no channel (-1) would otherwise mark a source bit outside the mask.
    if (source < 0 || source >= kParserChannelSourceCount || target <= kVertexTargetNone ||
        target >= kVertexTargetCount)
        return;
    // Source 3 to target 5 stores slots[5] = 3 and sets 0x20 in targetMask, 0x08 in sourceMask.
    slots[target] = SInt8(source);
    targetMask |= 1u << target;
    sourceMask |= 1u << source;
}

void ParserChannelBindings::Merge(const ParserChannelBindings& from)
{
    for (int target = 0; target < kVertexTargetCount; ++target)
    {
        if (from.slots[target] < 0)
            continue;
        slots[target] = from.slots[target];
        targetMask |= 1u << target;
        sourceMask |= 1u << from.slots[target];
    }
}

bool CheckChannelBinding(int source, int target)
{
    // The source is not examined here, so even -1 passes; Bind's range test then drops it without
    // a report.
    if (target >= kVertexTargetAttrib0 && target < kVertexTargetCount)
        return true;
    switch (source)
    {
    case 0: // vertex
        return target == kVertexTargetVertex;
    case 1: // normal
        return target == kVertexTargetNormal;
    case 2: // color
        return target == kVertexTargetColor;
    case 3: // texcoord
    case 4: // texcoord1
    case 5: // tangent
        return target >= kVertexTargetTexCoord && target < kVertexTargetAttrib0;
    default:
        return false;
    }
}
