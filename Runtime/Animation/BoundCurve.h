#pragma once
// BoundCurve: one value an animation component drives, shared by every clip curve that animates the same path,
// class and attribute. The binder fills them when it rebuilds the bindings; sampling blends into them.

#include "Runtime/Utilities/Types.h"

class Object;
class Renderer;
struct MonoClass;
struct MonoClassField;

// What a bound curve writes. Values up to kBindFloatToBool are plain codes; a material binding packs its kind
// (kBindMaterialFloat.. kBindMaterialScaleOffset) in bits 0-3, the property name index in bits 4-27 (bits 4-23 are
// taken back) and a component number in bits 28-31. A binding is a material binding when its value is above 5.
enum CurveBindingType : UInt32
{
    kUnbound = 0,
    kBindFloat = 1,
    kBindTransformRotation = 2,
    kBindTransformPosition = 3,
    kBindTransformScale = 4,
    kBindFloatToBool = 5,
    kBindMaterialFloat = 6,
    kBindMaterialColor = 7,
    kBindMaterialTexEnvScalar = 8,
    kBindMaterialScaleOffset = 9,
};

inline bool IsMaterialBinding(UInt32 bindingType)
{
    return bindingType > kBindFloatToBool;
}
inline UInt32 GetMaterialBindingKind(UInt32 bindingType)
{
    return bindingType & 0xF;
}
inline int GetMaterialBindingPropertyIndex(UInt32 bindingType)
{
    return int((bindingType >> 4) & 0xFFFFF);
}
inline int GetMaterialBindingComponent(UInt32 bindingType)
{
    return int(bindingType >> 28);
}

struct BoundCurve
{
    // The value written (a Transform's field or a component's field). Material bindings leave it null and name
    // their entry of the component's animated materials in materialSlot.
    void* target = nullptr;
    UInt32 materialSlot = 0;
    UInt32 bindingType = kUnbound;
    // Bit k: the state in active slot k plays this curve.
    UInt32 activeStateMask = 0;
    // The component owning the target (a Transform, another component, or the Renderer of a material).
    Object* targetObject = nullptr;
    // A script field (target stays null): written through the runtime's field access into the instance that the
    // behaviour's handle holds at write time, never through an address inside a managed object, which the collector
    // may move. The class guards against an instance replaced by another script since binding.
    MonoClassField* scriptField = nullptr;
    MonoClass* scriptClass = nullptr;
    // A float or bool inside a value-type script field (a Vector3's x): its byte offset and the field's size; the
    // size is 0 when the script field itself is the value.
    UInt16 scriptValueOffset = 0;
    UInt16 scriptValueSize = 0;
    // Transform curves: the local rotation (x, y, z, w) or position/scale (x, y, z) found when the curve was bound.
    // Additive states add their offsets to it on samples where no blending state writes the curve, so the offsets
    // do not pile up from one sample to the next. The sampler fills it right after each rebuild.
    float restValue[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// Writes a sampled value to a float (kBindFloat) or bool (kBindFloatToBool: set when beyond +-0.001) binding, be it
// an engine field or a script field. The one way sampling writes these two kinds; any other kind is ignored. It does
// not awake the target object: callers do that once per run of a component's curves.
void WriteBoundFloat(const BoundCurve& curve, float value);

// An entry of a state's curve table names the curve of the state's clip that it plays for one bound curve: 0 for
// none, else the clip's curve list in bits 28-31 and the curve's position in that list plus one in bits 0-27.
enum ClipCurveList : UInt32
{
    kClipRotationCurves = 1,
    kClipPositionCurves = 2,
    kClipScaleCurves = 3,
    kClipFloatCurves = 4,
};
inline UInt32 MakeCurveTableEntry(ClipCurveList list, UInt32 index)
{
    return (UInt32(list) << 28) | (index + 1);
}
inline ClipCurveList GetCurveTableList(UInt32 entry)
{
    return ClipCurveList(entry >> 28);
}
inline UInt32 GetCurveTableIndex(UInt32 entry)
{
    return (entry & 0x0FFFFFFFu) - 1;
}

// A material a component animates: the renderer's material at an index. Equal pairs are shared.
struct AnimatedMaterial
{
    int materialIndex = 0;
    Renderer* renderer = nullptr;
    bool operator==(const AnimatedMaterial& other) const
    {
        return materialIndex == other.materialIndex && renderer == other.renderer;
    }
};
