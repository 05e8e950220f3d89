#pragma once
// VertexChannelBindings: which mesh channel (source) feeds which vertex input of the device (target). The render
// device reads it at every draw to wire a buffer's channels to the API's arrays; the shader code fills it from a
// pass's bindings.
//
// Sources are the vertex channels of VBO.h (0 position ... 5 tangent). Targets: 1 vertex, 2 colour, 3 normal,
// 4 the generic texture coordinate (bound to nothing), 5-12 texture coordinate sets 0-7, 13-28 generic attributes
// 0-15; target 0 is not used.

#include "Runtime/Utilities/Types.h"

enum VertexChannelTarget
{
    kVertexTargetNone = 0,
    kVertexTargetVertex = 1,
    kVertexTargetColor = 2,
    kVertexTargetNormal = 3,
    kVertexTargetTexCoord = 4,
    kVertexTargetTexCoord0 = 5, // to 12: texture coordinate sets 0-7
    kVertexTargetAttrib0 = 13,  // to 28: generic attributes 0-15
    kVertexTargetCount = 29,
};

struct VertexChannelBindings
{
    UInt32 targetMask = 0;           // bit t: target t is bound
    UInt32 sourceMask = 0;           // bit s: source s was bound to some target
    SInt8 slots[kVertexTargetCount]; // the source bound to each target, -1 when none
    bool directlyWired = true;       // every bound target gets the source a plain mesh gives it

    VertexChannelBindings()
    {
        for (SInt8& slot : slots)
            slot = -1;
    }

    // Feeds the target from the source; a target outside 0-28 is ignored. Once a binding is not the plain mesh
    // wiring the record stays indirect until UpdateDirect.
    void Bind(int source, int target);
    // Unbinds the target (the source keeps its bit in the source mask) and recomputes the wiring flag.
    void Unbind(int target);
    // Recomputes directlyWired from every bound target.
    void UpdateDirect();
    // Takes every target bound in the other record, with its source; other targets keep theirs.
    void Merge(const VertexChannelBindings& other);
    // Takes the shader parser's bindings: 29 slots indexed by target and both masks.
    void CopyFromParser(const SInt8 parserSlots[kVertexTargetCount], UInt32 parserTargetMask, UInt32 parserSourceMask);

    // Whether a plain mesh feeds the target from the source: vertex, normal, colour, the two texture coordinate
    // sets and the tangent to their own inputs (the tangent arrives as texture coordinate set 2).
    static bool IsDirect(int target, int source);
};

// The source channel of a vertex input name, ignoring ASCII case ("texcoord" 3, "Texcoord1" 4), or -1.
int ParseVertexChannelName(const char* name);
