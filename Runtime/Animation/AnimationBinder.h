#pragma once
// AnimationBinder: ties the curves of clips to the values they drive. A CurveID names a curve's target (path below
// the animated game object, class, attribute, script) independently of the clip, so every curve of every clip that
// drives the same value shares one BoundCurve. Transform curves bind to the Transform's local values; float curves
// to a float or bool field found through the component's type tree (engine classes by the live object's byte
// offsets, scripts through the runtime's field access) or to a material property of a renderer.
//
// One process-wide binder keeps the type trees of engine classes for the run (per C++ class, so every object of a
// class shares the layout); trees of script behaviours are built per binding and dropped. Main thread only.

#include "Runtime/Animation/BoundCurve.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

#include <typeindex>

class AnimationClip;
class AnimationState;
class Component;
class GameObject;
class MonoScript;
class Transform;

// The identity of a curve's target. The strings belong to the clip and live as long as the lookup that holds them.
struct CurveID
{
    const char* path = "";
    const char* attribute = "";
    SInt32 classID = -1;
    MonoScript* script = nullptr;
    // ELF(path) ^ ELF(attribute) ^ class ID, raised to 2: 0 and 1 are kept for empty and erased lookup keys.
    UInt32 hash = 0;
};

UInt32 ElfHash(const char* text);
UInt32 ComputeCurveIDHash(const char* path, const char* attribute, SInt32 classID);

struct CurveIDHasher
{
    std::size_t operator()(const CurveID& id) const { return id.hash; }
};
struct CurveIDEqual
{
    // Cheapest tests first.
    bool operator()(const CurveID& a, const CurveID& b) const;
};
// From a curve's identity to the index of its bound curve; built for one rebuild.
using CurveIDLookup = EngineUnorderedMap<CurveID, int, CurveIDHasher, CurveIDEqual>;
// An empty lookup under the temporary animation label, with room for 1024 curves.
CurveIDLookup MakeCurveIDLookup();

// A material attribute: "[n]." before the property selects material n; ".x"/".r"... a component; ".offset.y" and
// ".scale.x" a texture's placement; ".rotation" (an "r" with more after it) a texture's extra scalar.
struct MaterialAttribute
{
    int materialIndex = 0;
    UInt32 kind = kBindMaterialFloat;
    int component = 0;
    EngineString property;
};
// False for an attribute that names no material property (or a material index that does not fit an int).
bool ParseMaterialAttribute(const char* attribute, MaterialAttribute& parsed);

class AnimationBinder
{
public:
    using BoundCurves = EngineVector<BoundCurve>;
    using AnimatedMaterials = EngineVector<AnimatedMaterial>;
    using Transforms = EngineVector<Transform*>;

    // The process-wide binder, made on first use.
    static AnimationBinder& Get();

    // Enters every curve of the clip (rotation, position, scale, then float curves, each in stored order) that is not
    // in the lookup yet, numbered from counter on. The curve's hash is cached in its binding word.
    static void InsertClipCurves(CurveIDLookup& lookup, AnimationClip& clip, int& counter);
    // Resolves every entry of the lookup below the root into boundCurves (index = entry value); entries that cannot
    // be bound leave the lookup and the remaining ones are renumbered densely. Fills the animated materials, the
    // topmost animated Transform of each branch and the change mask (1 position, 2 rotation, 8 scale).
    void BindCurves(CurveIDLookup& lookup, Transform& root, BoundCurves& boundCurves,
                    AnimatedMaterials& animatedMaterials, Transforms& animatedTransforms, int& transformChangeMask);
    // Fills target (or the script field), binding type and target object of the attribute of that component; a
    // material binding's target is its material index (in materialSlot). False when it cannot be animated.
    bool BindAttribute(SInt32 classID, Component& component, const char* attribute, BoundCurve& bound);
    // Points the state's curve table at the clip's curves for the bound curves they drive: curves with fewer than
    // two keys, unbound curves and Transform curves of Transforms the state does not mix are left out.
    static void AttachStateCurves(const CurveIDLookup& lookup, AnimationClip& clip, const BoundCurves& boundCurves,
                                  AnimationState& state);
    // Binds one curve below the root without keeping anything (SampleAnimationClip).
    bool BindSingleCurve(const CurveID& id, Transform& root, BoundCurve& bound);

    // The cached type trees (for tests).
    std::size_t GetCachedTypeTreeCount() const { return m_TypeTrees.size(); }

private:
    // The component a curve of the class (and script) drives on the Transform's game object, or null.
    static Component* FindTargetComponent(Transform& transform, SInt32 classID, MonoScript* script);
    bool BindField(Component& component, const char* attribute, BoundCurve& bound);

    EngineMap<std::type_index, class TypeTree*> m_TypeTrees;
};

// Writes one clip's values at one time onto the hierarchy below the game object, as a single pose: the time is
// wrapped by the mode, only curves with at least two keys are written, and nothing is kept bound.
void SampleAnimationClip(GameObject& gameObject, AnimationClip& clip, float time, int wrapMode);

// Writes a value to a material binding's property on the renderer's own copy of the material; an index at or beyond
// the renderer's material count is skipped.
void WriteBoundMaterialValue(Renderer& renderer, int materialIndex, UInt32 bindingType, float value);
