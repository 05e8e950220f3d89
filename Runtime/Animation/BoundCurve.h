#pragma once
// BoundCurve: one value an animation component drives, shared by every clip curve that animates the same path,
// class and attribute. The binder fills them when it rebuilds the bindings; sampling blends into them.

#include "Runtime/Utilities/Types.h"

class Object;
class Renderer;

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
};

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
