#pragma once
// ParserChannelBindings: the vertex channel bindings that a shader text declares (BindChannels blocks, Bind items of
// SubPrograms): which mesh channel (source) feeds which vertex input (target). The run-time shader copies them into
// the device's VertexChannelBindings.
//
// Sources: 0 vertex, 1 normal, 2 color, 3 texcoord, 4 texcoord1, 5 tangent. Targets: the CHANNEL codes of the
// scanner, 1 vertex, 2 colour, 3 normal, 4 texcoord, 5-12 texcoord0-7, 13-28 ATTR0-15.

#include "Runtime/GfxDevice/VertexChannelBindings.h"

class ShaderErrors;

enum
{
    kParserChannelSourceCount = 6,
};

struct ParserChannelBindings
{
    SInt8 slots[kVertexTargetCount]; // the source bound to each target, -1 when none
    UInt32 targetMask = 0;           // bit t: target t is bound
    UInt32 sourceMask = 0;           // bit s: source s is used

    ParserChannelBindings();

    // Binds source to target. With validate set, a pair that CheckChannelBinding refuses is reported as "Invalid
    // channel binding (<source> to <target>)" at line 0 and not stored. A source outside 0-5 (a name no channel
    // has) binds nothing, so the slot stays unbound.
    void Bind(int source, int target, bool validate, ShaderErrors* errors);
    // Copies every bound slot of the other record into this one, replacing what was bound there.
    void Merge(const ParserChannelBindings& from);
    bool IsBound(int target) const { return target > 0 && target < kVertexTargetCount && slots[target] >= 0; }
};

// Whether a BindChannels pair is valid: any source with ATTR0-15; otherwise vertex only to vertex, normal only to
// normal, color only to colour, and texcoord, texcoord1 and tangent to the texture coordinate targets 4-12.
bool CheckChannelBinding(int source, int target);
