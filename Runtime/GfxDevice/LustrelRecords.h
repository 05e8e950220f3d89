#pragma once
// The records that the shader system hands to the render device and that every back end reads word for word:
// pass values that are constants or property references (LustrelFloat, LustrelVector), one fixed-function
// texture stage (CombinerStage) with its combine words, and the flattened state of one texture stage
// (TexEnvStageState). The shader parser writes them, the OpenGL, OpenGL ES and Direct3D back ends read them, so
// their layout is fixed here once. (Vertex channel bindings have a header of their own, VertexChannelBindings.h.)
//
// Combine word, one for colour and one for alpha per stage:
//   bits  0-1   source of argument B   (kCombSrc...)
//   bits  2-7   operand of argument B  (kCombOperand...; alpha words always have its lowest bit set)
//   bits  8-15  operation byte: bit 7 clear - a two-argument operation (kCombOp...);
//               bit 7 set - a three-argument one, bits 5-6 select it (kCombOp3...), bits 0-1 are the source of
//               argument C and bit 3 its operand (0 source alpha, 1 one minus source alpha)
//   bits 16-17  source of argument A
//   bits 18-23  operand of argument A
//   bits 24-31  scale (1, 2 or 4)
// Worked example: the default colour word 0x01010000 is scale 1, A = texture colour, operation replace (B, the
// previous colour, unused): the stage shows its texture. The default alpha word 0x01050004 is the same with
// source-alpha operands.

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"

// A float of a pass: a literal, or the value of a float property (property not -1; the stored value is unused).
struct LustrelFloat
{
    float value = 0.0f;
    FastPropertyName property;

    void SetLiteral(float v)
    {
        property = FastPropertyName();
        value = v;
    }
    void SetProperty(FastPropertyName name) { property = name; }
};

// A vector of a pass: a whole vector property (wholeVector not -1), or four components evaluated one by one, so a
// colour can mix literals and float properties.
struct LustrelVector
{
    LustrelFloat x, y, z, w;
    FastPropertyName wholeVector;

    LustrelVector() = default;
    LustrelVector(const LustrelFloat& a, const LustrelFloat& b, const LustrelFloat& c, const LustrelFloat& d)
        : x(a), y(b), z(c), w(d)
    {
    }
    // w is the literal 1.
    LustrelVector(const LustrelFloat& a, const LustrelFloat& b, const LustrelFloat& c) : x(a), y(b), z(c)
    {
        w.SetLiteral(1.0f);
    }
    LustrelFloat& Component(int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    const LustrelFloat& Component(int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
};

enum CombinerSource
{
    kCombSrcPrevious = 0,
    kCombSrcTexture = 1,
    kCombSrcConstant = 2,
    kCombSrcPrimaryColor = 3,
};

enum CombinerOperand
{
    kCombOperandSrcColor = 0,
    kCombOperandSrcAlpha = 1,
    kCombOperandOneMinusSrcColor = 2,
    kCombOperandOneMinusSrcAlpha = 3,
};

// Two-argument operations (bit 7 of the operation byte clear).
enum CombinerOperation
{
    kCombOpReplace = 0,
    kCombOpModulate = 1,
    kCombOpAdd = 2,
    kCombOpAddSigned = 3,
    kCombOpSubtract = 4,
    kCombOpInterpolate = 5,
    kCombOpDot3RGB = 6,
    kCombOpDot3RGBA = 7,
};

// Three-argument operations: bit 7 set, the kind in bits 5-6.
enum CombinerOperation3
{
    kCombOp3Flag = 0x80,
    kCombOp3Lerp = 0,
    kCombOp3MultiplyAdd = 1,
    kCombOp3MultiplySignedAdd = 2,
    kCombOp3MultiplySubtract = 3,
};

namespace CombineWord
{
inline int SourceB(UInt32 word)
{
    return int(word & 3);
}
inline int OperandB(UInt32 word)
{
    return int((word >> 2) & 63);
}
inline int Operation(UInt32 word)
{
    return int((word >> 8) & 255);
}
inline int SourceA(UInt32 word)
{
    return int((word >> 16) & 3);
}
inline int OperandA(UInt32 word)
{
    return int((word >> 18) & 63);
}
inline int Scale(UInt32 word)
{
    return int(word >> 24);
}
inline bool IsThreeArgument(UInt32 word)
{
    return (Operation(word) & kCombOp3Flag) != 0;
}
// The kind of a three-argument operation (kCombOp3...).
inline int ThreeArgumentKind(UInt32 word)
{
    return (Operation(word) >> 5) & 3;
}
inline int SourceC(UInt32 word)
{
    return Operation(word) & 3;
}
// 0 source alpha, 1 one minus source alpha.
inline int OperandC(UInt32 word)
{
    return (Operation(word) >> 3) & 1;
}

inline UInt32 Make(int sourceA, int operandA, int operation, int sourceB, int operandB, int scale)
{
    return (UInt32(scale & 255) << 24) | (UInt32(operandA & 63) << 18) | (UInt32(sourceA & 3) << 16) |
           (UInt32(operation & 255) << 8) | (UInt32(operandB & 63) << 2) | UInt32(sourceB & 3);
}
} // namespace CombineWord

enum : UInt32
{
    kDefaultColorCombiner = 0x01010000u, // texture colour, scale 1
    kDefaultAlphaCombiner = 0x01050004u, // texture alpha, scale 1
};

// One SetTexture stage of a fixed-function pass. The pass owns its stages; combiner sets of the back ends point
// at them.
struct CombinerStage
{
    FastPropertyName texture; // the texture property of the stage
    FastPropertyName matrix;  // texture-matrix property; -1 for none
    UInt32 colorCombiner = kDefaultColorCombiner;
    UInt32 alphaCombiner = kDefaultAlphaCombiner;
    LustrelVector constantColor; // literal (0, 0, 0, 0) unless the stage names one
    bool hasConstantColor = false;
};

// Flags word of TexEnvStageState.
enum : UInt32
{
    kStageDimensionMask = 0x00Fu, // bits 0-3: TextureDimension
    kStageTexGenShift = 4,        // bits 4-7: TexGenMode
    kStageIdentityMatrix = 0x100u // bit 8: the matrix is the identity
};

// What one texture stage sends to the device: made by the shader system from a texture environment, read by
// ApplyTexEnvStage and by the back ends that receive prepared stages. Cleared to zeros before it is filled.
struct TexEnvStageState
{
    TextureID textureID = 0;
    SInt32 unit = 0;
    float mipBias = 0.0f;
    UInt32 flags = 0;
    Matrix4x4f matrix;

    TextureDimension Dimension() const { return TextureDimension(flags & kStageDimensionMask); }
    TexGenMode TexGen() const { return TexGenMode((flags >> kStageTexGenShift) & 15); }
    bool IsIdentity() const { return (flags & kStageIdentityMatrix) != 0; }
};
static_assert(sizeof(TexEnvStageState) == 80, "the stage record is 16 bytes of header and a 64-byte matrix");
