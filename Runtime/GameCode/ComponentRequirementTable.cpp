/*
 * Answers which component classes a class needs beside it and whether a game object may hold
 * several of it. Both answers come from one table, built at the first query by resolving class
 * names to IDs, so the classes must be registered by then. Later registrations stay unseen until a
 * reset makes the next query build it again.
 */
#include "Runtime/GameCode/ComponentRequirementTable.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/EngineContainers.h"

#include <algorithm>
#include <memory>

namespace
{
// Rows are not chained: the FlareLayer row adds Camera alone, and Camera's own need for Transform
// takes a second query.
struct Requirement
{
    const char* dependent;
    const char* required;
};

// In registration order.
constexpr Requirement kRequirements[] = {
    {"Renderer", "Transform"},
    {"MeshFilter", "Transform"},
    {"ParticleAnimator", "Transform"},
    {"EllipsoidParticleEmitter", "Transform"},
    {"WorldParticleCollider", "Transform"},
    {"ParticleSystem", "Transform"},
    {"ParticleSystemRenderer", "Transform"},
    {"Camera", "Transform"},
    {"Light", "Transform"},
    {"Rigidbody", "Transform"},
    {"GUIElement", "Transform"},
    {"AudioSource", "Transform"},
    {"AudioListener", "Transform"},
    {"AudioReverbZone", "Transform"},
    {"AudioLowPassFilter", "AudioBehaviour"},
    {"AudioEchoFilter", "AudioBehaviour"},
    {"AudioDistortionFilter", "AudioBehaviour"},
    {"AudioReverbFilter", "AudioBehaviour"},
    {"AudioHighPassFilter", "AudioBehaviour"},
    {"AudioChorusFilter", "AudioBehaviour"},
    {"TextMesh", "Transform"},
    {"Collider", "Transform"},
    {"Joint", "Rigidbody"},
    {"ConstantForce", "Rigidbody"},
    {"FlareLayer", "Camera"},
    {"GUILayer", "Camera"},
    {"Halo", "Transform"},
    {"Cloth", "Transform"},
    {"ClothRenderer", "InteractiveCloth"},
    {"SkinnedCloth", "SkinnedMeshRenderer"},
};

constexpr const char* kMultipleAllowed[] = {"HingeJoint",  "FixedJoint", "CharacterJoint", "ConfigurableJoint",
                                            "AudioSource", "Skybox",     "MonoBehaviour",  "NetworkView"};

class Table
{
public:
    Table()
    {
        for (const Requirement& requirement : kRequirements)
            Add(requirement.dependent, requirement.required);
        // Unlike the requirements, this permission is not spread to derived classes;
        // AllowsMultiple matches the exact class ID.
        for (const char* name : kMultipleAllowed)
        {
            SInt32 classID = Object::ClassIDFromName(name);
            if (classID != -1)
                m_MultipleAllowed.insert(classID);
        }
    }

    const dynamic_array<SInt32>& Required(SInt32 classID) const
    {
        auto found = m_Required.find(classID);
        // The result is a reference, so a class without requirements gets the empty member list
        // rather than a temporary that would dangle.
        return found != m_Required.end() ? found->second : m_None;
    }
    bool AllowsMultiple(SInt32 classID) const { return m_MultipleAllowed.count(classID) != 0; }

private:
    // The required class joins the entry of the dependent class and of every class derived from it.
    void Add(const char* dependentName, const char* requiredName)
    {
        SInt32 dependent = Object::ClassIDFromName(dependentName);
        SInt32 required = Object::ClassIDFromName(requiredName);
        // A row counts only when both names resolve; otherwise it is skipped and the rest still
        // load.
        if (dependent == -1 || required == -1)
            return;
        dynamic_array<SInt32> derived(kMemTempAlloc);
        Object::CollectDerivedClassIDs(dependent, derived, false);
        for (SInt32 classID : derived)
        {
            // Creates an empty list only for a class not seen before, so needs from several rows
            // gather in one entry.
            dynamic_array<SInt32>& entry = m_Required.try_emplace(classID, kMemBaseObject).first->second;
            // Keeps the entry ascending and free of duplicates: adding 10 to {4, 20} finds 20 and
            // inserts before it, giving {4, 10, 20}; adding 10 again changes nothing.
            SInt32* position = std::lower_bound(entry.begin(), entry.end(), required);
            if (position == entry.end() || *position != required)
                entry.insert(position, &required, &required + 1);
        }
    }

    EngineMap<SInt32, dynamic_array<SInt32>> m_Required;
    EngineSet<SInt32> m_MultipleAllowed;
    dynamic_array<SInt32> m_None;
};

std::unique_ptr<Table> s_Table;

const Table& GetTable()
{
    if (s_Table == nullptr)
        s_Table = std::make_unique<Table>();
    return *s_Table;
}
} // namespace

const dynamic_array<SInt32>& RequiredComponentsOf(SInt32 classID)
{
    return GetTable().Required(classID);
}

bool AllowsMultipleComponents(SInt32 classID)
{
    return GetTable().AllowsMultiple(classID);
}

void ResetComponentRequirementTable()
{
    // Lists returned by RequiredComponentsOf live inside the table, so no reference to one may be
    // used after this.
    s_Table.reset();
}
