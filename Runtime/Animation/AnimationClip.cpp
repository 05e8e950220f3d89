/*
 * Holds the editing, measuring, cropping and rotation packing of a clip's curve and event lists.
 * SetCurve sorts a Transform property by its name prefix into one of three compound lists, keyed
 * by path, and puts the rest into the float list. SetCurve, ClearCurves and AddEvent finish a
 * change through ClipWasModified, which discards the cached range and passes the clip's users to
 * the shared callback; ComputeRange then rebuilds the range on demand. Cropping calls no callback,
 * while the continuity pass calls it but keeps the range.
 */
#include "Runtime/Animation/AnimationClip.h"

#include "Runtime/Math/AnimationCurveUtility.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// Shared by every clip and null until SetClipChangedCallback runs, so each call is guarded by a
// null test.
AnimationClip::ClipChangedCallback s_ClipChangedCallback = nullptr;

constexpr SInt32 kTransformClassID = 4;

bool StartsWith(const EngineString& text, const char* prefix)
{
    // compare cuts the length to what the text holds, so a text shorter than the prefix, such as
    // "localPos" against "localPosition", simply differs.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// One of the three Transform curve families: which names select it, which may remove it, and its messages.
struct TransformFamily
{
    // Either name selects the family as a prefix when a curve is set; removal needs one of them as
    // the whole property.
    const char* storedName;
    const char* scriptName;
    int components; // 4 for rotations ('w' allowed), 3 otherwise
    // Start of the error text; the refused property and storedName are appended to it.
    const char* refusedRemovalPrefix;
};

const TransformFamily kRotationFamily = {"m_LocalRotation", "localRotation", 4,
                                         "Can't remove individual animation rotation curve "};
const TransformFamily kPositionFamily = {"m_LocalPosition", "localPosition", 3,
                                         "Can't remove individual position animation curve "};
const TransformFamily kScaleFamily = {"m_LocalScale", "localScale", 3,
                                      "Can't remove individual scale animation curve "};

// The component the property's last letter names, or -1.
int ComponentOf(const EngineString& property, int components)
{
    // Only the last letter counts: "localRotation.w" gives 3, "localPosition.w" gives -1, and a
    // bare "localPosition" ends in 'n' and gives -1 too. An empty property takes the default
    // branch.
    switch (property.empty() ? '\0' : property.back())
    {
    case 'x':
        return 0;
    case 'y':
        return 1;
    case 'z':
        return 2;
    case 'w':
        return components == 4 ? 3 : -1;
    default:
        return -1;
    }
}

template <class Record> Record* FindByPath(EngineVector<Record>& curves, const EngineString& path)
{
    for (Record& record : curves)
        if (record.path == path)
            return &record;
    return nullptr;
}

// Grows the range to cover the key times of each curve. The range may start inverted at (infinity,
// -infinity), because the first real time then replaces both ends.
template <class Range> void Widen(std::pair<float, float>& range, const Range& curves)
{
    for (const auto& record : curves)
    {
        const std::pair<float, float> keys = record.curve.KeyTimeRange();
        range.first = std::min(range.first, keys.first);
        range.second = std::max(range.second, keys.second);
    }
}

// Cuts each curve of the list, erasing those with nothing left; finish runs on each kept curve.
template <class Records, class Finish> void CropCurves(Records& curves, int first, int last, float rate, Finish finish)
{
    for (auto record = curves.begin(); record != curves.end();)
    {
        if (!ClipAnimationCurve(record->curve, first, last, rate))
        {
            // erase returns the record after the removed one, so the loop must not advance again
            // here or it would skip a curve.
            record = curves.erase(record);
            continue;
        }
        // Set before finish runs, so the looping key is added to a curve that already has its
        // final wrap modes.
        record->curve.SetPostWrapMode(kWrapModeOnce);
        record->curve.SetPreWrapMode(kWrapModeOnce);
        finish(record->curve);
        ++record;
    }
}
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(AnimationClip, kConcreteClass, &AnimationClip::InitializeClass, nullptr)

AnimationClip::AnimationClip(MemLabel label, SInt32 creationMode) : NamedObject(label, creationMode) {}

AnimationClip::~AnimationClip()
{
    // The states drop the clip before any of its lists goes.
    if (s_ClipChangedCallback != nullptr)
        s_ClipChangedCallback(nullptr, m_AnimationStates);
    m_Events.clear();
    m_FloatCurves.clear();
    m_ScaleCurves.clear();
    m_PositionCurves.clear();
    m_RotationCurves.clear();
    // The nodes in this list belong to the states, so they are released even when no callback was
    // installed to do it.
    m_AnimationStates.Clear();
}

void AnimationClip::InitializeClass()
{
    // The clip transfers its flag as "m_Compressed"; this lets the name-matching reader accept
    // "m_UseCompression" for the same field.
    SafeBinaryRead::RegisterRenamedField("AnimationClip", "m_UseCompression", "m_Compressed");
}

void AnimationClip::SetClipChangedCallback(ClipChangedCallback callback)
{
    s_ClipChangedCallback = callback;
}

void AnimationClip::AwakeObject(AwakeMode)
{
    ClipWasModified();
}

void AnimationClip::ClipWasModified()
{
    // The inverted infinite pair marks the range as not computed. It is set before the callback,
    // so a state that asks for the range during the call gets one built from the new curves.
    m_CachedRange = std::make_pair(kInfinity, -kInfinity);
    // A clip may exist before the animation component installed the callback (a data writer, a test).
    if (s_ClipChangedCallback != nullptr)
        s_ClipChangedCallback(this, m_AnimationStates);
}

namespace
{
// Adds, completes or removes one component of the path's compound curve in a Transform family. True when the clip
// changed.
template <class Records>
bool SetTransformCurve(Records& curves, const TransformFamily& family, const EngineString& path,
                       const EngineString& property, const AnimationCurve* curve)
{
    // A record is added only when this search finds none, so setting x, y and z of one path in
    // turn fills a single compound curve.
    auto found = std::find_if(curves.begin(), curves.end(), [&](const auto& record) { return record.path == path; });
    if (curve == nullptr)
    {
        // A compound curve goes as a whole: "m_LocalPosition" or "localPosition" removes it, while
        // "m_LocalPosition.x" is refused with an error and changes nothing.
        if (property != family.storedName && property != family.scriptName)
        {
            ErrorString((EngineString(family.refusedRemovalPrefix) + property +
                         " you must remove the entire animation curve with " + family.storedName + ".")
                            .c_str());
            return false;
        }
        // Removing a curve that is not there is no error; false keeps the users from being
        // notified.
        if (found == curves.end())
            return false;
        curves.erase(found);
        return true;
    }

    // The letter is checked before a record is added, so a refused name leaves the clip as it was.
    const int component = ComponentOf(property, family.components);
    if (component < 0)
    {
        ErrorString(("Can't assign curve because " + property + " is not a valid Transform property.").c_str());
        return false;
    }
    if (found == curves.end())
    {
        curves.emplace_back();
        curves.back().path = path;
        // Adding a record may move the vector's storage, which invalidates the old iterator, so it
        // is taken again.
        found = curves.end() - 1;
    }
    SetCompoundCurveComponent(*curve, component, found->curve);
    return true;
}
} // namespace

void AnimationClip::SetCurve(const EngineString& path, SInt32 classID, PPtr<MonoScript> script,
                             const EngineString& property, const AnimationCurve* curve)
{
    if (classID == -1)
    {
        ErrorString("Can't assign curve because the type does not inherit from Component.");
        return;
    }

    bool changed = false;
    // For class 4, "localPosition.y" reaches component 1 of the path's position curve. A Transform
    // property outside the three families, or the same name on another class, becomes a float
    // curve.
    if (classID == kTransformClassID &&
        (StartsWith(property, kRotationFamily.storedName) || StartsWith(property, kRotationFamily.scriptName)))
        changed = SetTransformCurve(m_RotationCurves, kRotationFamily, path, property, curve);
    else if (classID == kTransformClassID &&
             (StartsWith(property, kPositionFamily.storedName) || StartsWith(property, kPositionFamily.scriptName)))
        changed = SetTransformCurve(m_PositionCurves, kPositionFamily, path, property, curve);
    else if (classID == kTransformClassID &&
             (StartsWith(property, kScaleFamily.storedName) || StartsWith(property, kScaleFamily.scriptName)))
        changed = SetTransformCurve(m_ScaleCurves, kScaleFamily, path, property, curve);
    else
    {
        // Class, path, attribute and script together identify a float curve, so two scripts on one
        // path can each have a curve for an attribute of the same name.
        auto found = std::find_if(m_FloatCurves.begin(), m_FloatCurves.end(),
                                  [&](const FloatCurve& record)
                                  {
                                      return record.classID == classID && record.path == path &&
                                             record.attribute == property && record.script == script;
                                  });
        if (curve == nullptr)
        {
            if (found == m_FloatCurves.end())
                return;
            m_FloatCurves.erase(found);
        }
        else
        {
            if (found == m_FloatCurves.end())
            {
                m_FloatCurves.emplace_back();
                found = m_FloatCurves.end() - 1;
                found->classID = classID;
                found->path = path;
                found->attribute = property;
                found->script = script;
            }
            found->curve = *curve;
        }
        changed = true;
    }
    if (changed)
        ClipWasModified();
}

void AnimationClip::ClearCurves()
{
    m_RotationCurves.clear();
    m_PositionCurves.clear();
    m_ScaleCurves.clear();
    m_FloatCurves.clear();
    ClipWasModified();
}

void AnimationClip::EnsureQuaternionContinuity()
{
    for (QuaternionCurve& record : m_RotationCurves)
        EnsureQuaternionContinuityAndRecalculateSlope(record.curve);
    // Key times did not move: the range stays.
    if (s_ClipChangedCallback != nullptr)
        s_ClipChangedCallback(this, m_AnimationStates);
}

void AnimationClip::AddEvent(const AnimationEvent& event)
{
    // The search relies on the list being sorted by time, and inserting here keeps it so. With
    // events at 1, 2 and 3, a new one at 2 lands at index 1, ahead of the equal one.
    auto position = std::lower_bound(m_Events.begin(), m_Events.end(), event.time,
                                     [](const AnimationEvent& stored, float time) { return stored.time < time; });
    AnimationEvent copy = event;
    // The state is only meaningful while an event is being delivered, so the stored copy does not
    // carry the caller's pointer.
    copy.animationState = nullptr;
    m_Events.insert(position, copy);
    ClipWasModified();
}

std::pair<float, float> AnimationClip::ComputeRange()
{
    // Anything but the inverted infinite pair is a finished result.
    if (m_CachedRange.first != kInfinity || m_CachedRange.second != -kInfinity)
        return m_CachedRange;
    std::pair<float, float> range(kInfinity, -kInfinity);
    Widen(range, m_RotationCurves);
    Widen(range, m_PositionCurves);
    Widen(range, m_ScaleCurves);
    Widen(range, m_FloatCurves);
    if (!m_Events.empty())
    {
        // The sorted list has its earliest event in front and its latest at the back. Keys over 0
        // to 2 with events at 0.5 and 3 give (0, 3).
        range.first = std::min(range.first, m_Events.front().time);
        range.second = std::max(range.second, m_Events.back().time);
    }
    // Besides giving an empty clip a usable range, this keeps the not-computed mark out of the
    // cache, so an empty clip is not measured again on each call.
    if (range.first == kInfinity && range.second == -kInfinity)
        range = std::make_pair(0.0f, 1.0f);
    m_CachedRange = range;
    return range;
}

void AnimationClip::CropToFrameRange(int firstFrame, int lastFrame, bool addLoopFrame)
{
    // The frames may come in either order: 30 and 10 become first 10 and last 30, and with both
    // ends counted loopFrames is 21.
    const int first = std::min(firstFrame, lastFrame);
    const int last = std::max(firstFrame, lastFrame);
    const float rate = m_SampleRate;
    // In 64 bits: the frame numbers come from scripts.
    const float loopFrames = float(SInt64(last) - SInt64(first) + 1);
    CropCurves(m_RotationCurves, first, last, rate,
               [&](AnimationCurveQuat& curve)
               {
                   if (!addLoopFrame)
                       return;
                   AddLoopingKey(curve, loopFrames, rate);
                   // Runs after the looping key is in place, since that key must take part in the
                   // continuity pass.
                   EnsureQuaternionContinuityLoop(curve);
               });
    // Generic, because it serves both the vector and the float curves; neither needs the
    // quaternion step.
    auto addLoop = [&](auto& curve)
    {
        if (addLoopFrame)
            AddLoopingKey(curve, loopFrames, rate);
    };
    CropCurves(m_PositionCurves, first, last, rate, addLoop);
    CropCurves(m_ScaleCurves, first, last, rate, addLoop);
    CropCurves(m_FloatCurves, first, last, rate, addLoop);
}

void AnimationClip::CompressRotationCurves(CompressedCurves& target) const
{
    target.resize(m_RotationCurves.size());
    bool warned = false;
    for (std::size_t i = 0; i < m_RotationCurves.size(); ++i)
    {
        const QuaternionCurve& record = m_RotationCurves[i];
        CompressQuaternionCurve(record.path, record.curve, target[i]);
        // Tests only key 0 of each curve and tolerates tiny negative times such as -0.000001. The
        // warning appears at most once per call, however many curves qualify; the curves are
        // compressed either way.
        if (!warned && record.curve.GetKeyCount() > 0 && record.curve.GetKey(0).time < -0.00001f)
        {
            EngineString message = FormatString(
                "Animation Clip %s contains negative time keys. This may cause your animation to look wrong, as "
                "negative time keys are not supported in compressed animation clips!",
                GetName());
            TAVIX_LOG_AT(message.c_str(), kLog, GetInstanceID());
            warned = true;
        }
    }
}

bool AnimationClip::DecompressRotationCurves(const CompressedCurves& source)
{
    m_RotationCurves.resize(source.size());
    bool agree = true;
    for (std::size_t i = 0; i < source.size(); ++i)
    {
        QuaternionCurve& record = m_RotationCurves[i];
        // resize keeps existing records, whose cached hash came from their former path; 0 makes it
        // be computed again.
        record.bindingWord = 0;
        // The call stands before "&& agree" so that a failed curve does not stop the later ones
        // from being decompressed.
        agree = DecompressQuaternionCurve(source[i], record.path, record.curve) && agree;
    }
    return agree;
}

void AnimationClip::RefuseStoredCurves()
{
    EngineString message =
        FormatString("Animation Clip '%s' was refused: its stored curves disagree with their bytes", GetName());
    ErrorStringObject(message.c_str(), this);
    // Only curves and events are dropped; sample rate, wrap mode and bounds keep the values that
    // were read.
    m_RotationCurves.clear();
    m_PositionCurves.clear();
    m_ScaleCurves.clear();
    m_FloatCurves.clear();
    m_Events.clear();
}
