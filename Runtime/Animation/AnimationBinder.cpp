/*
 * Turns the curves of animation clips, named by path, attribute and class, into places where
 * sampled values can be written, and writes float values there. For blended playback the steps run
 * in order: InsertClipCurves numbers the distinct curve identities in a lookup, BindCurves
 * resolves them against a Transform hierarchy and renumbers the survivors, and AttachStateCurves
 * notes in a state's table which clip curve feeds each number. SampleAnimationClip takes a shorter
 * path, binding and writing one curve at a time without a lookup. Both paths end in BindAttribute,
 * which picks between Transform values, material properties and fields found through type trees.
 */
#include "Runtime/Animation/AnimationBinder.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/Material.h"

#include <climits>
#include <cstring>

namespace
{
// InsertClipCurves and AttachStateCurves both build identities from these strings. They must use
// the same one for the same curve list, or an inserted curve would not be found again.
const char kRotationAttribute[] = "m_LocalRotation";
const char kPositionAttribute[] = "m_LocalPosition";
const char kScaleAttribute[] = "m_LocalScale";
// The largest value-type script field whose float or bool members are animated (a 4x4 matrix).
constexpr SInt32 kMaxScriptValueSize = 64;
// Marks a bool-like byte field in type trees.
constexpr UInt32 kBoolByteMetaFlag = 0x100;

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The identity of a clip curve, hashing it once into the curve's binding word.
CurveID MakeCurveID(const EngineString& path, const char* attribute, SInt32 classID, MonoScript* script,
                    UInt32& bindingWord)
{
    // The identity borrows the path and attribute pointers, so the strings must outlive every
    // lookup that holds it.
    CurveID id;
    id.path = path.c_str();
    id.attribute = attribute;
    id.classID = classID;
    id.script = script;
    // Zero means not hashed yet, and ComputeCurveIDHash returns at least 2, so a stored hash is
    // never mistaken for a missing one. A nonzero word is reused as it is: changing a curve's
    // path, attribute or class requires setting it back to 0.
    if (bindingWord == 0)
        bindingWord = ComputeCurveIDHash(id.path, id.attribute, classID);
    id.hash = bindingWord;
    return id;
}

CurveID MakeFloatCurveID(FloatCurve& curve)
{
    // The script counts only for MonoBehaviour curves. On any other class it is dropped, so a
    // leftover reference cannot split two otherwise equal identities.
    return MakeCurveID(curve.path, curve.attribute.c_str(), curve.classID,
                       curve.classID == kClassIDMonoBehaviour ? curve.script.Get() : nullptr, curve.bindingWord);
}

Transform* ResolvePath(Transform& root, const char* path)
{
    // An empty path names the root itself. Callers check the result for null before using it.
    return path[0] == '\0' ? &root : root.FindRelativePath(path);
}

// Decides how a sampled float is stored in a field of this type. Types other than float and the
// two bool forms give kUnbound, which makes BindField refuse the attribute.
UInt32 BindingTypeOfNode(const TypeTree& node)
{
    if (node.m_Type == "float")
        return kBindFloat;
    if (node.m_Type == "bool")
        return kBindFloatToBool;
    // A plain UInt8 is a number, not a switch, so it binds only when the flag marks it as a bool.
    if (node.m_Type == "UInt8" && (node.m_MetaFlags & kBoolByteMetaFlag) != 0)
        return kBindFloatToBool;
    return kUnbound;
}

// The byte offset of a node inside the value of its ancestor top, from the fixed sizes of the siblings before it on
// each level; -1 when a size varies.
SInt32 OffsetBelow(const TypeTree& node, const TypeTree& top)
{
    SInt32 offset = 0;
    // Climbs from the node to top, adding the sizes of the earlier siblings on each level. For z
    // in a vector of three 4-byte floats that is 4 + 4 = 8; a node that is top itself gives 0.
    for (const TypeTree* current = &node; current != &top; current = current->m_Parent)
    {
        const TypeTree* parent = current->m_Parent;
        // Running out of parents means the node does not lie below top at all.
        if (parent == nullptr)
            return -1;
        for (const TypeTree& sibling : parent->m_Children)
        {
            if (&sibling == current)
                break;
            if (sibling.m_ByteSize < 0)
                return -1;
            offset += sibling.m_ByteSize;
        }
    }
    return offset;
}

// Uses the transfer's temporary label: the lookup lives for one rebuild.
constexpr MemLabel kAnimationTempLabel = TempLabelOf(kMemAnimation);
} // namespace

UInt32 ElfHash(const char* text)
{
    UInt32 h = 0;
    for (const char* c = text; *c != '\0'; ++c)
    {
        // Characters are added as signed values, so bytes from 0x80 up subtract. For "ab" h goes
        // from 0x61 to 0x610 + 0x62 = 0x672.
        h = (h << 4) + UInt32(SInt32(static_cast<signed char>(*c)));
        // The top four bits are folded back into the low bits and then cleared, so h stays below
        // 2^28 and the next shift by four loses nothing.
        const UInt32 g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

UInt32 ComputeCurveIDHash(const char* path, const char* attribute, SInt32 classID)
{
    // The script is left out of the hash. Curves that differ only by script share a hash and are
    // told apart by CurveIDEqual.
    const UInt32 hash = ElfHash(path) ^ ElfHash(attribute) ^ UInt32(classID);
    // Results 0 and 1 are raised to 2, which keeps 0 free as the "not hashed" mark in a curve's
    // binding word.
    return hash < 2 ? 2 : hash;
}

bool CurveIDEqual::operator()(const CurveID& a, const CurveID& b) const
{
    // The integer comparisons come first, so the strings are normally compared only for identities
    // that really match.
    return a.hash == b.hash && a.classID == b.classID && std::strcmp(a.path, b.path) == 0 &&
           std::strcmp(a.attribute, b.attribute) == 0 && a.script == b.script;
}

CurveIDLookup MakeCurveIDLookup()
{
    CurveIDLookup lookup(0, CurveIDHasher(), CurveIDEqual(),
                         STLAllocator<std::pair<const CurveID, int>>(kAnimationTempLabel));
    // Room for 1024 identities up front avoids rehashing while the clips are inserted.
    lookup.reserve(1024);
    return lookup;
}

// Splits a material attribute into slot, property and component. "[2]._Color.g" gives slot 2,
// property "_Color", kind color and component 1. On false, parsed may be partly filled and must
// not be used.
bool ParseMaterialAttribute(const char* attribute, MaterialAttribute& parsed)
{
    parsed = MaterialAttribute();
    const char* property = attribute;
    if (attribute[0] == '[')
    {
        // The index must fit: a wrapped negative one would name no material and index nothing sensible.
        long long index = 0;
        for (const char* digit = attribute + 1; *digit >= '0' && *digit <= '9'; ++digit)
        {
            index = index * 10 + (*digit - '0');
            if (index > INT_MAX)
                return false;
        }
        const char* dot = std::strchr(attribute, '.');
        if (dot == nullptr)
            return false;
        parsed.materialIndex = int(index);
        property = dot + 1;
    }
    const char* dot = std::strchr(property, '.');
    // With no dot after the property name, the whole remainder names a plain float property.
    if (dot == nullptr)
    {
        parsed.kind = kBindMaterialFloat;
        parsed.property = property;
        return true;
    }
    parsed.property.assign(property, std::size_t(dot - property));
    // The first letter after the dot picks the kind. Offset and scale also need the last letter of
    // the attribute: "_MainTex.offset.x" gives component 2, "_MainTex.scale.y" gives 1.
    const char selector = dot[1];
    const std::size_t length = std::strlen(attribute);
    const char last = length > 0 ? attribute[length - 1] : '\0';
    switch (selector)
    {
    case 'a':
    case 'w':
        parsed.kind = kBindMaterialColor, parsed.component = 3;
        return true;
    case 'b':
    case 'z':
        parsed.kind = kBindMaterialColor, parsed.component = 2;
        return true;
    case 'g':
    case 'y':
        parsed.kind = kBindMaterialColor, parsed.component = 1;
        return true;
    case 'x':
        parsed.kind = kBindMaterialColor, parsed.component = 0;
        return true;
    case 'r':
        // A lone "r" is the red channel; anything longer that starts with r is taken as the
        // texture rotation.
        if (dot[2] == '\0')
            parsed.kind = kBindMaterialColor, parsed.component = 0;
        else
            parsed.kind = kBindMaterialTexEnvScalar, parsed.component = 0;
        return true;
    case 'o':
        parsed.kind = kBindMaterialScaleOffset, parsed.component = last == 'x' ? 2 : 3;
        return true;
    case 's':
        parsed.kind = kBindMaterialScaleOffset, parsed.component = last == 'x' ? 0 : 1;
        return true;
    default:
        return false;
    }
}

// The first call creates the binder and later calls return the same one, so the type trees cached
// in m_TypeTrees are shared by all callers.
AnimationBinder& AnimationBinder::Get()
{
    // Kept for the run: engine classes' layouts do not change while it lasts.
    static AnimationBinder* binder = TAVIX_NEW(AnimationBinder, kMemAnimation);
    return *binder;
}

// Gives each new identity the next number from counter; clips with the same curve share one. From
// 0, a clip with rotation and position on "Arm" takes 0 and 1, and a second clip with position and
// scale there reuses 1 and adds 2. Counter must match the lookup's size on entry, because
// BindCurves sizes its records by the lookup and indexes them with these numbers.
void AnimationBinder::InsertClipCurves(CurveIDLookup& lookup, AnimationClip& clip, int& counter)
{
    auto insert = [&](const CurveID& id)
    {
        // For a known identity emplace changes nothing and reports false, so the numbers stay
        // without gaps.
        if (lookup.emplace(id, counter).second)
            ++counter;
    };
    for (QuaternionCurve& curve : clip.GetRotationCurves())
        insert(MakeCurveID(curve.path, kRotationAttribute, kClassIDTransform, nullptr, curve.bindingWord));
    for (Vector3Curve& curve : clip.GetPositionCurves())
        insert(MakeCurveID(curve.path, kPositionAttribute, kClassIDTransform, nullptr, curve.bindingWord));
    for (Vector3Curve& curve : clip.GetScaleCurves())
        insert(MakeCurveID(curve.path, kScaleAttribute, kClassIDTransform, nullptr, curve.bindingWord));
    for (FloatCurve& curve : clip.GetFloatCurves())
        insert(MakeFloatCurveID(curve));
}

Component* AnimationBinder::FindTargetComponent(Transform& transform, SInt32 classID, MonoScript* script)
{
    GameObject* gameObject = transform.ResolveGameObject();
    if (gameObject == nullptr)
        return nullptr;
    if (classID == kClassIDTransform)
        return &transform;
    // A material is not a component, so its curves are aimed at the Renderer that holds it.
    return GetComponentOfClass(*gameObject, classID == kClassIDMaterial ? kClassIDRenderer : classID, script);
}

// Fills one record per lookup entry, erases the entries that cannot be bound and closes the gaps.
// animatedTransforms and the change mask are rebuilt from nothing, while animatedMaterials is only
// added to, so indices handed out earlier stay valid.
void AnimationBinder::BindCurves(CurveIDLookup& lookup, Transform& root, BoundCurves& boundCurves,
                                 AnimatedMaterials& animatedMaterials, Transforms& animatedTransforms,
                                 int& transformChangeMask)
{
    boundCurves.resize(lookup.size());
    animatedTransforms.clear();
    transformChangeMask = 0;
    EngineSet<Transform*> animated{std::less<Transform*>(), STLAllocator<Transform*>(kAnimationTempLabel)};

    bool erased = false;
    for (auto it = lookup.begin(); it != lookup.end();)
    {
        const CurveID& id = it->first;
        // The record is marked unbound before the attempt, because the compaction below recognises
        // dropped curves by that mark alone.
        BoundCurve& record = boundCurves[std::size_t(it->second)];
        record.target = nullptr;
        record.bindingType = kUnbound;

        Transform* transform = ResolvePath(root, id.path);
        Component* component = transform != nullptr ? FindTargetComponent(*transform, id.classID, id.script) : nullptr;
        BoundCurve bound;
        if (component == nullptr || !BindAttribute(id.classID, *component, id.attribute, bound))
        {
            // Erasing yields the next entry, so this branch must skip the increment at the end of
            // the loop.
            it = lookup.erase(it);
            erased = true;
            continue;
        }
        if (id.classID == kClassIDTransform)
        {
            animated.insert(transform);
            // A prefix match also catches single components such as "m_LocalPosition.x", which
            // bind through BindField. Testing the bit first saves the string comparison once it is
            // set.
            if ((transformChangeMask & kRotationChanged) == 0 && StartsWith(id.attribute, kRotationAttribute))
                transformChangeMask |= kRotationChanged;
            if ((transformChangeMask & kPositionChanged) == 0 && StartsWith(id.attribute, kPositionAttribute))
                transformChangeMask |= kPositionChanged;
            if ((transformChangeMask & kScaleChanged) == 0 && StartsWith(id.attribute, kScaleAttribute))
                transformChangeMask |= kScaleChanged;
        }
        // BindAttribute starts from a fresh BoundCurve, so the record's state mask has to be
        // carried over the assignment.
        const UInt32 mask = record.activeStateMask;
        record = bound;
        record.activeStateMask = mask;
        if (IsMaterialBinding(record.bindingType))
        {
            // Up to here materialSlot is the material's index on its renderer; from here it is an
            // index into animatedMaterials. Curves for the red and green of one material find the
            // same pair and share the entry.
            const AnimatedMaterial pair{int(bound.materialSlot), static_cast<Renderer*>(component)};
            auto found = std::find(animatedMaterials.begin(), animatedMaterials.end(), pair);
            if (found == animatedMaterials.end())
                found = animatedMaterials.insert(animatedMaterials.end(), pair);
            record.materialSlot = UInt32(found - animatedMaterials.begin());
        }
        ++it;
    }

    if (erased)
    {
        if (lookup.empty())
        {
            boundCurves.clear();
            return;
        }
        // Keep the bound records in order and renumber the entries that point at them.
        EngineVector<int> newIndex(boundCurves.size(), -1, STLAllocator<int>(kAnimationTempLabel));
        // With records 0, 1 and 2 where 1 is unbound, newIndex becomes 0, -1, 1 and two records
        // are kept. kept never passes i, so no record is overwritten before it has been read.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < boundCurves.size(); ++i)
        {
            if (boundCurves[i].bindingType == kUnbound)
                continue;
            newIndex[i] = int(kept);
            boundCurves[kept++] = boundCurves[i];
        }
        boundCurves.resize(kept);
        // Entries of unbound records were already erased, so none of those left picks up a -1.
        for (auto& entry : lookup)
            entry.second = newIndex[std::size_t(entry.second)];
    }

    // The topmost animated Transform of each branch: moving it moves what lies below.
    dynamic_array<Transform*> pending(kMemTempAlloc);
    pending.push_back(&root);
    while (!pending.empty())
    {
        Transform* transform = pending.back();
        pending.pop_back();
        if (transform == nullptr)
            continue;
        // The walk stops at an animated Transform: if both "Arm" and "Arm/Hand" are animated, only
        // "Arm" is listed.
        if (animated.count(transform) != 0)
        {
            animatedTransforms.push_back(transform);
            continue;
        }
        // Children are pushed last to first, so the stack hands them back in their own order.
        for (int i = transform->GetChildrenCount() - 1; i >= 0; --i)
            pending.push_back(transform->GetChild(i));
    }
}

// Chooses the route by class: whole Transform values, material properties, or a field from the
// type tree. A Transform attribute that is not one of the three whole values falls through to
// BindField. The result is usable only when this returns true.
bool AnimationBinder::BindAttribute(SInt32 classID, Component& component, const char* attribute, BoundCurve& bound)
{
    bound = BoundCurve();
    if (classID == kClassIDTransform && Object::ClassDerivesFrom(&component, kClassIDTransform))
    {
        // The Transform's own values: the binding writes the live fields the getters return.
        Transform& transform = static_cast<Transform&>(component);
        if (std::strcmp(attribute, kPositionAttribute) == 0)
            bound.target = const_cast<Vector3f*>(&transform.GetLocalPosition()),
            bound.bindingType = kBindTransformPosition;
        else if (std::strcmp(attribute, kScaleAttribute) == 0)
            bound.target = const_cast<Vector3f*>(&transform.GetLocalScale()), bound.bindingType = kBindTransformScale;
        else if (std::strcmp(attribute, kRotationAttribute) == 0)
            bound.target = const_cast<Quaternionf*>(&transform.GetLocalRotation()),
            bound.bindingType = kBindTransformRotation;
        if (bound.bindingType != kUnbound)
        {
            bound.targetObject = &component;
            return true;
        }
    }
    else if (classID == kClassIDMaterial)
    {
        MaterialAttribute parsed;
        if (!Object::ClassDerivesFrom(&component, kClassIDRenderer) || !ParseMaterialAttribute(attribute, parsed))
            return false;
        FastPropertyName name;
        name.Intern(parsed.property.c_str());
        // Packs three values into one word: the kind in the low four bits, the property index in
        // the next 24 and the component above them. Index 5 with component 2 gives 0x20000050 plus
        // the kind. The index must stay below 2^24 or it would run into the component.
        bound.bindingType = parsed.kind | ((UInt32(name.index) | (UInt32(parsed.component) << 24)) << 4);
        bound.materialSlot = UInt32(parsed.materialIndex);
        bound.targetObject = &component;
        return true;
    }
    return BindField(component, attribute, bound);
}

// Looks the attribute up in the component's type tree. A node with a byte offset yields a direct
// address; a script field without one is bound through its managed field. The tree may be a local
// one, so nothing in bound may point into it.
bool AnimationBinder::BindField(Component& component, const char* attribute, BoundCurve& bound)
{
    const bool isScript = Object::ClassDerivesFrom(&component, kClassIDMonoBehaviour);
    MonoBehaviour* behaviour = isScript ? static_cast<MonoBehaviour*>(&component) : nullptr;
    if (isScript && (behaviour->GetInstance() == nullptr || behaviour->GetClass() == nullptr))
        return false;

    // Engine classes share one tree per C++ class; script layouts follow each behaviour's script.
    TypeTree localTree;
    const TypeTree* tree = &localTree;
    if (isScript || component.HasPerInstanceTypeTree())
        GenerateTypeTree(component, localTree, 0);
    else
    {
        // The reference is to the map's own slot, which starts out null, so assigning the new tree
        // through it also fills the cache.
        TypeTree*& cached = m_TypeTrees[std::type_index(typeid(component))];
        if (cached == nullptr)
        {
            cached = TAVIX_NEW(TypeTree, kMemAnimation);
            GenerateTypeTree(component, *cached, 0);
        }
        tree = cached;
    }

    const TypeTree* node = FindTypeTreeNodeByPath(*tree, attribute);
    if (node == nullptr)
        return false;
    const UInt32 bindingType = BindingTypeOfNode(*node);
    if (bindingType == kUnbound)
        return false;

    if (node->m_ByteOffset >= 0)
    {
        // The offset counts from the Object base, hence the cast before the byte arithmetic. The
        // address holds only as long as the component lives.
        bound.target = reinterpret_cast<UInt8*>(static_cast<Object*>(&component)) + node->m_ByteOffset;
        bound.bindingType = bindingType;
        bound.targetObject = &component;
        return true;
    }
    if (!isScript)
        return false;

    // A script field lies in the managed instance, which the collector may move: bind the field, not an address.
    const TypeTree* top = node;
    // Climbs to the direct child of the tree's root, the level at which the script's class
    // declares its fields.
    while (top->m_Parent != nullptr && top->m_Parent != tree)
        top = top->m_Parent;
    // The root node itself ends up here; it stands for no single field.
    if (top->m_Parent != tree)
        return false;
    MonoClassField* field = gMono.mono_class_get_field_from_name(behaviour->GetClass(), top->m_Name.c_str());
    if (field == nullptr)
        return false;
    if (top != node)
    {
        // A member of a value-type field: the whole value is read, patched and written back.
        const SInt32 offset = OffsetBelow(*node, *top);
        // Only a member stored inside the field's own value can be patched, so the field must be a
        // value type of known size. For y in a 12-byte vector, offset 4 plus 4 bytes fits within
        // 12.
        MonoType* type = gMono.mono_field_get_type(field);
        if (offset < 0 || top->m_ByteSize <= 0 || top->m_ByteSize > kMaxScriptValueSize || type == nullptr ||
            gMono.mono_type_get_type(type) != kMonoTypeValueType || offset + node->m_ByteSize > top->m_ByteSize)
            return false;
        bound.scriptValueOffset = UInt16(offset);
        bound.scriptValueSize = UInt16(top->m_ByteSize);
    }
    // target stays unset: WriteBoundFloat takes the managed route when scriptField is set. A
    // scriptValueSize of 0 then means the field is the float or bool itself.
    bound.scriptField = field;
    bound.scriptClass = behaviour->GetClass();
    bound.bindingType = bindingType;
    bound.targetObject = &component;
    return true;
}

// Must run after BindCurves with the same lookup and records, since the table is indexed by the
// compacted numbers. A state without a table is skipped.
void AnimationBinder::AttachStateCurves(const CurveIDLookup& lookup, AnimationClip& clip,
                                        const BoundCurves& boundCurves, AnimationState& state)
{
    UInt32* table = state.GetCurveTable();
    if (table == nullptr)
        return;
    auto attach = [&](const CurveID& id, int keyCount, ClipCurveList list, std::size_t position)
    {
        // Curves with fewer than two keys are not attached, so their table entry is left as it
        // was.
        if (keyCount < 2)
            return;
        auto found = lookup.find(id);
        if (found == lookup.end() || found->second < 0 || std::size_t(found->second) >= boundCurves.size())
            return;
        const BoundCurve& bound = boundCurves[std::size_t(found->second)];
        // This range test needs the Transform binding types to stay consecutive, with no other
        // type between them.
        const bool transformBinding =
            bound.bindingType >= kBindTransformRotation && bound.bindingType <= kBindTransformScale;
        // A float curve can share a Transform curve's identity only through damaged data; it cannot feed it.
        const UInt32 expected = list == kClipRotationCurves   ? kBindTransformRotation
                                : list == kClipPositionCurves ? kBindTransformPosition
                                : list == kClipScaleCurves    ? kBindTransformScale
                                                              : kUnbound;
        if (transformBinding != (expected != kUnbound) || (transformBinding && bound.bindingType != expected))
            return;
        if (transformBinding && !state.ShouldMixTransform(*static_cast<Transform*>(bound.targetObject)))
            return;
        // The entry stores the curve's list and its position there, not a pointer. If a clip holds
        // the same identity twice, the later curve that passes the checks replaces the earlier.
        table[found->second] = MakeCurveTableEntry(list, UInt32(position));
    };
    auto& rotations = clip.GetRotationCurves();
    for (std::size_t i = 0; i < rotations.size(); ++i)
        attach(MakeCurveID(rotations[i].path, kRotationAttribute, kClassIDTransform, nullptr, rotations[i].bindingWord),
               rotations[i].curve.GetKeyCount(), kClipRotationCurves, i);
    auto& positions = clip.GetPositionCurves();
    for (std::size_t i = 0; i < positions.size(); ++i)
        attach(MakeCurveID(positions[i].path, kPositionAttribute, kClassIDTransform, nullptr, positions[i].bindingWord),
               positions[i].curve.GetKeyCount(), kClipPositionCurves, i);
    auto& scales = clip.GetScaleCurves();
    for (std::size_t i = 0; i < scales.size(); ++i)
        attach(MakeCurveID(scales[i].path, kScaleAttribute, kClassIDTransform, nullptr, scales[i].bindingWord),
               scales[i].curve.GetKeyCount(), kClipScaleCurves, i);
    auto& floats = clip.GetFloatCurves();
    for (std::size_t i = 0; i < floats.size(); ++i)
        attach(MakeFloatCurveID(floats[i]), floats[i].curve.GetKeyCount(), kClipFloatCurves, i);
}

// Binds without a lookup or records, so for a material curve materialSlot remains the index on the
// renderer, as WriteBoundMaterialValue expects.
bool AnimationBinder::BindSingleCurve(const CurveID& id, Transform& root, BoundCurve& bound)
{
    Transform* transform = ResolvePath(root, id.path);
    Component* component = transform != nullptr ? FindTargetComponent(*transform, id.classID, id.script) : nullptr;
    return component != nullptr && BindAttribute(id.classID, *component, id.attribute, bound);
}

void WriteBoundFloat(const BoundCurve& curve, float value)
{
    if (curve.bindingType != kBindFloat && curve.bindingType != kBindFloatToBool)
        return;
    // Values within 0.001 of zero count as off: 0.0005 gives 0 and -0.5 gives 1. NaN fails both
    // comparisons and gives 0.
    const UInt8 flag = (value > 0.001f || value < -0.001f) ? 1 : 0;
    if (curve.scriptField == nullptr)
    {
        if (curve.target == nullptr)
            return;
        if (curve.bindingType == kBindFloat)
            *static_cast<float*>(curve.target) = value;
        else
            *static_cast<UInt8*>(curve.target) = flag;
        return;
    }
    // The instance as the behaviour's handle holds it now; one of another class (the script was replaced) is left
    // alone until the next rebind.
    auto* behaviour = static_cast<MonoBehaviour*>(curve.targetObject);
    const UInt32 handle = behaviour != nullptr ? behaviour->GetScriptHandle() : 0;
    MonoObject* instance = handle != 0 ? gMono.mono_gchandle_get_target(handle) : nullptr;
    if (instance == nullptr || gMono.mono_object_get_class(instance) != curve.scriptClass)
        return;
    if (curve.scriptValueSize == 0)
    {
        if (curve.bindingType == kBindFloat)
            gMono.mono_field_set_value(instance, curve.scriptField, &value);
        else
        {
            UInt8 byte = flag;
            gMono.mono_field_set_value(instance, curve.scriptField, &byte);
        }
        return;
    }
    // Large enough for any bound value, because BindField refuses fields above this size; the two
    // must keep using the same limit.
    alignas(16) UInt8 buffer[kMaxScriptValueSize];
    // The whole value is read first so that its other members survive. Writing y of a vector
    // replaces bytes 4 to 7 and puts x and z back unchanged.
    gMono.mono_field_get_value(instance, curve.scriptField, buffer);
    if (curve.bindingType == kBindFloat)
        std::memcpy(buffer + curve.scriptValueOffset, &value, sizeof(value));
    else
        buffer[curve.scriptValueOffset] = flag;
    gMono.mono_field_set_value(instance, curve.scriptField, buffer);
}

void WriteBoundMaterialValue(Renderer& renderer, int materialIndex, UInt32 bindingType, float value)
{
    // The slot is checked against the renderer on every write, as its material count may have
    // changed since binding.
    if (!IsMaterialBinding(bindingType) || materialIndex < 0 || materialIndex >= renderer.GetMaterialCount())
        return;
    Material* material = renderer.GetMaterialInstance(materialIndex);
    if (material == nullptr)
        return;
    FastPropertyName name;
    // The property index was interned at binding and is unpacked here, so no name is looked up
    // while writing.
    name.index = GetMaterialBindingPropertyIndex(bindingType);
    const int component = GetMaterialBindingComponent(bindingType);
    switch (GetMaterialBindingKind(bindingType))
    {
    case kBindMaterialFloat:
        material->SetFloat(name, value);
        break;
    case kBindMaterialColor:
        material->SetColorComponent(name, component, value);
        break;
    case kBindMaterialTexEnvScalar:
        material->SetTextureRotation(name, value);
        break;
    case kBindMaterialScaleOffset:
        material->SetTextureScaleOffsetComponent(name, component, value);
        break;
    default:
        break;
    }
}

// Applies one clip at one moment, with no state and no blending. Every curve is bound anew on each
// call, so nothing has to be prepared or released. Float curves come last, so one that drives a
// single component of a Transform value overrides the whole-value curve.
void SampleAnimationClip(GameObject& gameObject, AnimationClip& clip, float time, int wrapMode)
{
    const float t = AnimationState::WrapTime(time, clip.ComputeRange(), wrapMode);
    Component* rootComponent = GetComponentOfClass(gameObject, kClassIDTransform, nullptr);
    if (rootComponent == nullptr)
        return;
    Transform& root = *static_cast<Transform*>(rootComponent);
    AnimationBinder& binder = AnimationBinder::Get();

    BoundCurve bound;
    for (QuaternionCurve& curve : clip.GetRotationCurves())
    {
        const CurveID id = MakeCurveID(curve.path, kRotationAttribute, kClassIDTransform, nullptr, curve.bindingWord);
        // Checking the binding type is what makes the cast of target below valid. The evaluated
        // rotation is normalized because interpolating between keys need not give a unit
        // quaternion.
        if (curve.curve.GetKeyCount() < 2 || !binder.BindSingleCurve(id, root, bound) ||
            bound.bindingType != kBindTransformRotation)
            continue;
        *static_cast<Quaternionf*>(bound.target) = QuaternionNormalizeSafe(curve.curve.EvaluateClamp(t));
        // The value was written straight into the field, past any setter, so the object is
        // awakened to take notice of it.
        bound.targetObject->AwakeObject(kAwakeLoadFinished);
    }
    auto sampleVectors = [&](AnimationClip::Vector3Curves& curves, const char* attribute, UInt32 bindingType)
    {
        for (Vector3Curve& curve : curves)
        {
            const CurveID id = MakeCurveID(curve.path, attribute, kClassIDTransform, nullptr, curve.bindingWord);
            if (curve.curve.GetKeyCount() < 2 || !binder.BindSingleCurve(id, root, bound) ||
                bound.bindingType != bindingType)
                continue;
            *static_cast<Vector3f*>(bound.target) = curve.curve.EvaluateClamp(t);
            bound.targetObject->AwakeObject(kAwakeLoadFinished);
        }
    };
    sampleVectors(clip.GetPositionCurves(), kPositionAttribute, kBindTransformPosition);
    sampleVectors(clip.GetScaleCurves(), kScaleAttribute, kBindTransformScale);
    for (FloatCurve& curve : clip.GetFloatCurves())
    {
        if (curve.curve.GetKeyCount() < 2 || !binder.BindSingleCurve(MakeFloatCurveID(curve), root, bound))
            continue;
        const float value = curve.curve.EvaluateClamp(t);
        // Material values are set through the material's own methods, so unlike the field writes
        // below they are not followed by an awake call.
        if (IsMaterialBinding(bound.bindingType))
            WriteBoundMaterialValue(*static_cast<Renderer*>(bound.targetObject), int(bound.materialSlot),
                                    bound.bindingType, value);
        else if (bound.bindingType == kBindFloat || bound.bindingType == kBindFloatToBool)
        {
            WriteBoundFloat(bound, value);
            bound.targetObject->AwakeObject(kAwakeLoadFinished);
        }
        else
        {
            // A float curve sharing a Transform value's name ("m_LocalPosition") cannot write a whole vector.
            continue;
        }
    }
}
