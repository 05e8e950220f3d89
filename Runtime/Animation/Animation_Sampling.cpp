// Advancing an animation component's states and writing their blended pose: the per-update step, the masked and
// general blends with their layered weights, the additive pass and the transform notifications.
//
// Scripts can run in the middle of all this (animation events while the states advance, awake calls of animated
// components, transform-changed messages). Any of them may destroy this component, its states or bound targets, or
// sample again. So every walk goes by index over the live lists, and the component is looked up again by its
// instance ID after each call that can reach a script. The awake calls of a sample are made only after every value
// of that sample is written.

#include "Runtime/Animation/Animation.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

#include <algorithm>
#include <cstring>

namespace
{
// A state counts for blending above this weight.
constexpr float kWeightThreshold = 0.0001f;
// Scratch arrays up to this size (with room for alignment) live on the stack.
constexpr std::size_t kStackScratchBytes = 2000;

// A temporary array of a routine: on the stack when small, else from the animation's temporary memory.
template <class T> class Scratch
{
public:
    explicit Scratch(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes + 3 < kStackScratchBytes)
            m_Data = reinterpret_cast<T*>(m_Stack);
        else
            m_Data = static_cast<T*>(TAVIX_MALLOC(TempLabelOf(kMemAnimation), bytes));
    }
    ~Scratch()
    {
        if (m_Data != nullptr && m_Data != reinterpret_cast<T*>(m_Stack))
            TAVIX_FREE(TempLabelOf(kMemAnimation), m_Data);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Null only when a heap block could not be had.
    T* Get() { return m_Data; }
    T& operator[](std::size_t i) { return m_Data[i]; }

private:
    T* m_Data = nullptr;
    alignas(8) unsigned char m_Stack[kStackScratchBytes];
};

bool StillExists(SInt32 instanceID)
{
    return Object::FindByInstanceID(instanceID) != nullptr;
}

// The curve the state plays for bound curve c, or 0.
UInt32 CurveEntry(const AnimationState& state, std::size_t c)
{
    const UInt32* table = state.GetCurveTable();
    return table != nullptr ? table[c] : 0;
}

// The clip curve an entry names, or null when the entry no longer fits the clip's lists.
template <class Curve> const Curve* CurveAt(EngineVector<Curve>& curves, UInt32 entry)
{
    const UInt32 index = GetCurveTableIndex(entry);
    return index < curves.size() ? &curves[index] : nullptr;
}

// Samples of one clip curve at the state's wrapped time; each leaves the value untouched and returns false when the
// entry does not name a curve of that kind.
bool SampleQuaternion(const AnimationState& state, UInt32 entry, Quaternionf& value, Quaternionf* firstKey = nullptr)
{
    if (GetCurveTableList(entry) != kClipRotationCurves)
        return false;
    const QuaternionCurve* curve = CurveAt(state.GetClip()->GetRotationCurves(), entry);
    if (curve == nullptr || curve->curve.GetKeyCount() == 0)
        return false;
    value = curve->curve.EvaluateClamp(state.GetWrappedTime());
    if (firstKey != nullptr)
        *firstKey = curve->curve.GetKey(0).value;
    return true;
}

bool SampleVector3(const AnimationState& state, UInt32 entry, Vector3f& value, Vector3f* firstKey = nullptr)
{
    const ClipCurveList list = GetCurveTableList(entry);
    if (list != kClipPositionCurves && list != kClipScaleCurves)
        return false;
    AnimationClip& clip = *state.GetClip();
    const Vector3Curve* curve =
        CurveAt(list == kClipPositionCurves ? clip.GetPositionCurves() : clip.GetScaleCurves(), entry);
    if (curve == nullptr || curve->curve.GetKeyCount() == 0)
        return false;
    value = curve->curve.EvaluateClamp(state.GetWrappedTime());
    if (firstKey != nullptr)
        *firstKey = curve->curve.GetKey(0).value;
    return true;
}

bool SampleFloat(const AnimationState& state, UInt32 entry, float& value)
{
    if (GetCurveTableList(entry) != kClipFloatCurves)
        return false;
    const FloatCurve* curve = CurveAt(state.GetClip()->GetFloatCurves(), entry);
    if (curve == nullptr)
        return false;
    value = curve->curve.EvaluateClamp(state.GetWrappedTime());
    return true;
}

// The weighted sum of the samples of one bound curve, by the kind of value its binding writes.
class CurveBlend
{
public:
    explicit CurveBlend(UInt32 bindingType) : m_Type(bindingType) {}

    void Add(const AnimationState& state, UInt32 entry, float weight)
    {
        if (entry == 0)
            return;
        switch (m_Type)
        {
        case kBindTransformRotation:
        {
            Quaternionf q;
            if (!SampleQuaternion(state, entry, q))
                return;
            // q and -q are one rotation: add each sample on the side of the running sum.
            const float sign = Dot(m_Rotation, q) < 0.0f ? -1.0f : 1.0f;
            m_Rotation = m_Rotation + q * (sign * weight);
            break;
        }
        case kBindTransformPosition:
        case kBindTransformScale:
        {
            Vector3f v;
            if (!SampleVector3(state, entry, v))
                return;
            m_Vector += v * weight;
            break;
        }
        default:
        {
            float f;
            if (!SampleFloat(state, entry, f))
                return;
            m_Float += f * weight;
            break;
        }
        }
        m_Contributed = true;
    }

    bool Contributed() const { return m_Contributed; }
    const Quaternionf& Rotation() const { return m_Rotation; }
    const Vector3f& Vector() const { return m_Vector; }
    float Float() const { return m_Float; }

private:
    UInt32 m_Type;
    bool m_Contributed = false;
    Quaternionf m_Rotation{0.0f, 0.0f, 0.0f, 0.0f};
    Vector3f m_Vector{0.0f, 0.0f, 0.0f};
    float m_Float = 0.0f;
};

void SetBit(UInt32* bits, std::size_t index)
{
    bits[index >> 5] |= 1u << (index & 31);
}
bool TestBit(const UInt32* bits, std::size_t index)
{
    return (bits[index >> 5] & (1u << (index & 31))) != 0;
}

// Layered weights of one curve over the candidate states, in list order. animates(i) says whether candidate i
// plays the curve. Candidates are grouped with their list neighbour (played or not) by layer; each group divides
// what the groups before it left, and the result is normalised so the players' weights add up to 1.
// groups and factors have room for count entries.
template <class Animates>
void ComputeCurveWeights(AnimationState* const* candidates, int count, const Animates& animates, float* weights,
                         int* groups, float* factors)
{
    if (count <= 0)
        return;
    int group = 0;
    int previousLayer = candidates[0]->GetLayer();
    factors[0] = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const int layer = candidates[i]->GetLayer();
        if (animates(i))
        {
            if (layer != previousLayer)
                factors[++group] = 0.0f;
            const float weight = candidates[i]->GetWeight();
            factors[group] += weight;
            groups[i] = group;
            weights[i] = weight;
        }
        else
        {
            groups[i] = 0;
            weights[i] = 0.0f;
        }
        previousLayer = layer;
    }

    float rest = 1.0f;
    for (int g = 0; g <= group; ++g)
    {
        const float sum = factors[g];
        factors[g] = rest / std::max(sum, 1.0f);
        rest = std::max(rest - sum * rest, 0.0f);
    }

    float total = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        weights[i] *= factors[groups[i]];
        total += weights[i];
    }
    const float scale = total > kWeightThreshold ? 1.0f / total : 0.0f;
    for (int i = 0; i < count; ++i)
        weights[i] *= scale;
}
} // namespace

struct Animation::BlendOutput
{
    // Bit c: bound curve c was written by the blend.
    UInt32* blendedCurves = nullptr;
    // Instance IDs of the components whose fields were written, one per run of their curves, in order.
    SInt32* awakeIDs = nullptr;
    int awakeCount = 0;

    // A field of the object was written: the run of the previous object, if another, has ended.
    void NoteFieldWritten(const Object* object)
    {
        const SInt32 id = object != nullptr ? object->GetInstanceID() : 0;
        if (id != m_LastID)
        {
            if (m_LastID != 0)
                awakeIDs[awakeCount++] = m_LastID;
            m_LastID = id;
        }
    }
    // Writes a blend of bound curve c into its target, when something contributed to it, and notes what was written.
    void Write(std::size_t c, const BoundCurve& curve, const CurveBlend& blend,
               const Animation::AnimatedMaterials& materials);
    void EndWalk()
    {
        if (m_LastID != 0)
            awakeIDs[awakeCount++] = m_LastID;
        m_LastID = 0;
    }

private:
    SInt32 m_LastID = 0;
};

namespace
{
// Writes a finished blend into its target; true when something was written.
bool WriteBlendedCurve(const BoundCurve& curve, const CurveBlend& blend, const Animation::AnimatedMaterials& materials)
{
    const UInt32 type = curve.bindingType;
    switch (type)
    {
    case kBindTransformRotation:
        if (curve.target == nullptr)
            return false;
        *static_cast<Quaternionf*>(curve.target) = QuaternionNormalizeSafe(blend.Rotation());
        return true;
    case kBindTransformPosition:
        if (curve.target == nullptr)
            return false;
        *static_cast<Vector3f*>(curve.target) = blend.Vector();
        return true;
    case kBindTransformScale:
        if (curve.target == nullptr)
            return false;
        *static_cast<Vector3f*>(curve.target) = blend.Vector();
        static_cast<Transform*>(curve.targetObject)->UpdateScaleKind();
        return true;
    case kBindFloat:
    case kBindFloatToBool:
        WriteBoundFloat(curve, blend.Float());
        return true;
    default:
        if (IsMaterialBinding(type))
        {
            if (curve.materialSlot < materials.size() && materials[curve.materialSlot].renderer != nullptr)
            {
                const AnimatedMaterial& animated = materials[curve.materialSlot];
                WriteBoundMaterialValue(*animated.renderer, animated.materialIndex, type, blend.Float());
            }
            return true;
        }
        return false;
    }
}

bool IsFieldBinding(UInt32 type)
{
    return type == kBindFloat || type == kBindFloatToBool;
}
} // namespace

void Animation::BlendOutput::Write(std::size_t c, const BoundCurve& curve, const CurveBlend& blend,
                                   const Animation::AnimatedMaterials& materials)
{
    if (!blend.Contributed() || !WriteBlendedCurve(curve, blend, materials))
        return;
    SetBit(blendedCurves, c);
    if (IsFieldBinding(curve.bindingType))
        NoteFieldWritten(curve.targetObject);
}

void Animation::UpdateStatesAndSample(double time)
{
    const SInt32 selfID = GetInstanceID();

    for (int layer : m_SyncedLayers)
        SyncLayerTime(layer);

    Scratch<AnimationState*> stopped(m_States.size());
    const std::size_t stoppedCapacity = stopped.Get() != nullptr ? m_States.size() : 0;
    std::size_t stoppedCount = 0;
    bool somethingWeighs = false;

    std::size_t i = 0;
    while (i < m_States.size())
    {
        AnimationState* state = m_States[i];
        if (state->GetEnabled())
        {
            const bool stoppedNow = state->UpdateAnimationState(time, *this);
            // An event may have destroyed this component, or removed or added states.
            if (!StillExists(selfID))
                return;
            if (i >= m_States.size() || m_States[i] != state)
            {
                const auto found = std::find(m_States.begin(), m_States.end(), state);
                if (found == m_States.end())
                    continue; // the state is gone: whatever took its place is examined next
                i = std::size_t(found - m_States.begin());
            }
            if (stoppedNow && (state->GetFlags() & AnimationState::kToBeDeleted) == 0 && stoppedCount < stoppedCapacity)
                stopped[stoppedCount++] = state;
        }
        if (state->IsWeighing())
            somethingWeighs = true;
        m_DirtyMask |= state->GetDirtyMask();
        state->ClearDirtyMask();

        if ((state->GetFlags() & AnimationState::kToBeDeleted) != 0)
        {
            DestroyState(m_States.begin() + std::ptrdiff_t(i));
            m_DirtyMask |= kLayersDirtyMask;
            m_ActiveStateCount = 0;
            continue;
        }
        ++i;
    }

    if (UpdateQueuedPlays())
        somethingWeighs = true;

    // Stopped states still in the list (a later event may have removed one) get their final pose.
    std::size_t finalCount = 0;
    for (std::size_t s = 0; s < stoppedCount; ++s)
        if (std::find(m_States.begin(), m_States.end(), stopped[s]) != m_States.end())
            stopped[finalCount++] = stopped[s];

    if (finalCount > 0)
    {
        for (std::size_t s = 0; s < finalCount; ++s)
            stopped[s]->PrepareFinalSample();
        SampleStates();
        if (!StillExists(selfID))
            return;
        for (std::size_t s = 0; s < finalCount; ++s)
            if (std::find(m_States.begin(), m_States.end(), stopped[s]) != m_States.end())
                stopped[s]->RestoreAfterFinalSample();
    }
    else if (somethingWeighs)
    {
        SampleStates();
    }
}

void Animation::SampleStates()
{
    if ((m_DirtyMask & kRebindDirtyMask) != 0)
    {
        RebuildBindings();
        // What the targets hold now is their rest pose for additive states.
        for (BoundCurve& curve : m_BoundCurves)
        {
            if (curve.target == nullptr)
                continue;
            if (curve.bindingType == kBindTransformRotation)
                std::memcpy(curve.restValue, curve.target, sizeof(Quaternionf));
            else if (curve.bindingType == kBindTransformPosition || curve.bindingType == kBindTransformScale)
                std::memcpy(curve.restValue, curve.target, sizeof(Vector3f));
        }
    }
    if ((m_DirtyMask & kLayersDirtyMask) != 0)
        SortStates();

    const std::size_t curveCount = m_BoundCurves.size();
    if (curveCount == 0)
        return;

    Scratch<UInt32> blendedCurves((curveCount + 31) / 32);
    Scratch<SInt32> awakeIDs(curveCount);
    if (blendedCurves.Get() == nullptr || awakeIDs.Get() == nullptr)
        return;
    std::memset(blendedCurves.Get(), 0, (curveCount + 31) / 32 * sizeof(UInt32));
    BlendOutput output;
    output.blendedCurves = blendedCurves.Get();
    output.awakeIDs = awakeIDs.Get();

    if (CollectActiveStates())
    {
        if (m_ActiveStateCount > 0)
            BlendMasked(output);
    }
    else
    {
        BlendGeneral(output);
    }
    BlendAdditive(output);

    // Awake calls can run scripts, which may destroy this component or change its bindings; the list of calls is
    // the sample's own, so every component written still hears.
    const SInt32 selfID = GetInstanceID();
    for (int a = 0; a < output.awakeCount; ++a)
        if (Object* object = Object::FindByInstanceID(output.awakeIDs[a]))
            object->AwakeObject(kAwakeLoadFinished);
    if (StillExists(selfID))
        NotifyTransformsChanged();
}

void Animation::SortStates()
{
    std::stable_sort(m_States.begin(), m_States.end(),
                     [](const AnimationState* a, const AnimationState* b)
                     {
                         if (a->GetLayer() != b->GetLayer())
                             return a->GetLayer() > b->GetLayer();
                         return a->GetName().compare(b->GetName()) > 0;
                     });
    m_DirtyMask &= ~kLayersDirtyMask;
    m_ActiveStateCount = 0;
}

bool Animation::CollectActiveStates()
{
    int taken = 0;
    bool changed = false;
    std::size_t i = 0;
    for (; i < m_States.size() && taken < kMaxActiveStates; ++i)
    {
        AnimationState* state = m_States[i];
        if (!state->IsWeighing() || state->GetBlendMode() != AnimationState::kBlend)
            continue;
        if (m_ActiveStates[taken] != state)
        {
            m_ActiveStates[taken] = state;
            changed = true;
        }
        ++taken;
    }
    // More states than the masks have bits for: every state is weighed per curve instead.
    if (i < m_States.size())
        return false;
    if (!changed && taken == m_ActiveStateCount)
        return true;

    m_ActiveStateCount = taken;
    for (std::size_t c = 0; c < m_BoundCurves.size(); ++c)
    {
        UInt32 mask = 0;
        for (int k = 0; k < taken; ++k)
            if (CurveEntry(*m_ActiveStates[k], c) != 0)
                mask |= 1u << k;
        m_BoundCurves[c].activeStateMask = mask;
    }
    return true;
}

void Animation::BlendMasked(BlendOutput& output)
{
    const int count = m_ActiveStateCount;
    float weights[kMaxActiveStates];
    int groups[kMaxActiveStates];
    float factors[kMaxActiveStates];
    bool computed = false;
    UInt32 weightsMask = 0;

    for (std::size_t c = 0; c < m_BoundCurves.size(); ++c)
    {
        const BoundCurve& curve = m_BoundCurves[c];
        const UInt32 mask = curve.activeStateMask;
        if (mask == 0)
            continue;
        if (!computed || mask != weightsMask)
        {
            ComputeCurveWeights(
                m_ActiveStates, count, [mask](int k) { return (mask & (1u << k)) != 0; }, weights, groups, factors);
            weightsMask = mask;
            computed = true;
        }

        CurveBlend blend(curve.bindingType);
        for (int k = 0; k < count; ++k)
            if ((mask & (1u << k)) != 0)
                blend.Add(*m_ActiveStates[k], CurveEntry(*m_ActiveStates[k], c), weights[k]);
        output.Write(c, curve, blend, m_AnimatedMaterials);
    }
    output.EndWalk();
}

void Animation::BlendGeneral(BlendOutput& output)
{
    const int count = int(m_States.size());
    Scratch<float> weights{std::size_t(count)};
    Scratch<int> groups{std::size_t(count)};
    Scratch<float> factors{std::size_t(count)};
    if (weights.Get() == nullptr || groups.Get() == nullptr || factors.Get() == nullptr)
        return;
    AnimationState* const* states = m_States.data();

    for (std::size_t c = 0; c < m_BoundCurves.size(); ++c)
    {
        const BoundCurve& curve = m_BoundCurves[c];
        ComputeCurveWeights(
            states, count,
            [states, c](int i)
            {
                const AnimationState& state = *states[i];
                return state.IsWeighing() && state.GetBlendMode() == AnimationState::kBlend &&
                       CurveEntry(state, c) != 0;
            },
            weights.Get(), groups.Get(), factors.Get());

        CurveBlend blend(curve.bindingType);
        for (int i = 0; i < count; ++i)
            if (weights[std::size_t(i)] > kWeightThreshold)
                blend.Add(*states[i], CurveEntry(*states[i], c), weights[std::size_t(i)]);
        output.Write(c, curve, blend, m_AnimatedMaterials);
    }
    output.EndWalk();
}

void Animation::BlendAdditive(const BlendOutput& output)
{
    Scratch<AnimationState*> additive(m_States.size());
    if (additive.Get() == nullptr)
        return;
    std::size_t count = 0;
    for (AnimationState* state : m_States)
        if (state->GetBlendMode() == AnimationState::kAdditive && state->IsWeighing())
            additive[count++] = state;
    if (count == 0)
        return;

    for (std::size_t c = 0; c < m_BoundCurves.size(); ++c)
    {
        BoundCurve& curve = m_BoundCurves[c];
        const UInt32 type = curve.bindingType;
        if (curve.target == nullptr ||
            (type != kBindTransformRotation && type != kBindTransformPosition && type != kBindTransformScale))
            continue;
        // A curve no blending state wrote this sample starts from its rest value, not from last sample's result.
        const bool blended = TestBit(output.blendedCurves, c);
        bool contributed = false;

        if (type == kBindTransformRotation)
        {
            Quaternionf value =
                blended ? *static_cast<const Quaternionf*>(curve.target)
                        : Quaternionf(curve.restValue[0], curve.restValue[1], curve.restValue[2], curve.restValue[3]);
            for (std::size_t s = 0; s < count; ++s)
            {
                Quaternionf sample, first;
                if (!SampleQuaternion(*additive[s], CurveEntry(*additive[s], c), sample, &first))
                    continue;
                const float w = std::clamp(additive[s]->GetWeight(), 0.0f, 1.0f);
                const Quaternionf delta = Conjugate(first) * sample;
                value = value * QuaternionNlerp(Quaternionf::identity(), delta, w);
                contributed = true;
            }
            if (contributed)
                *static_cast<Quaternionf*>(curve.target) = QuaternionNormalizeSafe(value);
        }
        else
        {
            Vector3f value = blended ? *static_cast<const Vector3f*>(curve.target)
                                     : Vector3f(curve.restValue[0], curve.restValue[1], curve.restValue[2]);
            for (std::size_t s = 0; s < count; ++s)
            {
                Vector3f sample, first;
                if (!SampleVector3(*additive[s], CurveEntry(*additive[s], c), sample, &first))
                    continue;
                const float w = std::clamp(additive[s]->GetWeight(), 0.0f, 1.0f);
                value += (sample - first) * w;
                contributed = true;
            }
            if (contributed)
            {
                *static_cast<Vector3f*>(curve.target) = value;
                if (type == kBindTransformScale)
                    static_cast<Transform*>(curve.targetObject)->UpdateScaleKind();
            }
        }
    }
}

void Animation::NotifyTransformsChanged()
{
    const SInt32 mask = m_TransformChangeMask | (m_AnimatePhysics ? kAnimatePhysics : 0);
    const SInt32 selfID = GetInstanceID();
    for (std::size_t t = 0; t < m_AnimatedTransforms.size(); ++t)
    {
        // Once a bound target was destroyed the bindings are dropped and the list is stale until the next rebuild.
        if ((m_DirtyMask & kRebindDirtyMask) != 0)
            return;
        m_AnimatedTransforms[t]->NotifyChanged(mask);
        // A receiver may have destroyed this component.
        if (!StillExists(selfID))
            return;
    }
}
