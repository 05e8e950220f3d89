#pragma once
// Game objects with real Transforms and stand-ins for the engine's component classes that the component rules name
// (rigid bodies, joints, colliders, audio, cameras, asset bundles), registered under their engine names and class
// IDs. Every stand-in records what it is told, as "<class>@<game object>:<event>", in one event list.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/ComponentRequirementTable.h"
#include "Runtime/GameCode/Tests/TransformTestSupport.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestGameObject.h"

#include <functional>
#include <string>
#include <vector>

namespace componentrulestest
{
inline std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

class Probe : public Component
{
public:
    Probe(MemLabel label, SInt32 mode) : Component(label, mode) {}
    // Runs inside the named notification ("deactivate", "destroyed"), for tests where a component acts on itself.
    std::function<void(Probe&)> m_OnDeactivate;
    std::function<void(Probe&)> m_OnDestroyed;

    void AwakeObject(AwakeMode mode) override { Record("awake" + std::to_string(mode)); }
    void Reset() override { Record("reset"); }
    void WillDeactivate(DeactivateMode mode) override
    {
        Record("deactivate" + std::to_string(mode));
        if (m_OnDeactivate)
            m_OnDeactivate(*this);
    }
    void WillBeDestroyed() override
    {
        Record("destroyed");
        if (m_OnDestroyed)
            m_OnDestroyed(*this);
    }
    void Record(const std::string& what)
    {
        GameObject* gameObject = ResolveGameObject();
        m_Who =
            std::string(Object::ClassNameOfObject(this)) + "@" + (gameObject != nullptr ? gameObject->GetName() : "-");
        Events().push_back(m_Who + ":" + what);
    }

protected:
    // The class is no longer known while the destructor runs: the last name recorded stands for it.
    ~Probe() override { Events().push_back(m_Who + ":freed"); }

private:
    std::string m_Who = "?";
};

// Probe inherits Component's ID and declaration, so the stand-ins register under Component.
using Camera = StandIn<Probe, kClassIDCamera, "Camera">;
using Rigidbody = StandIn<Probe, kClassIDRigidbody, "Rigidbody">;
using Collider = StandIn<Probe, kClassIDCollider, "Collider", kAbstractClass>;
using Joint = StandIn<Probe, kClassIDJoint, "Joint", kAbstractClass>;
using HingeJoint = StandIn<Joint, kClassIDHingeJoint, "HingeJoint">;
using BoxCollider = StandIn<Collider, kClassIDBoxCollider, "BoxCollider">;
using AudioBehaviour = StandIn<Probe, kClassIDAudioBehaviour, "AudioBehaviour", kAbstractClass>;
using AudioListener = StandIn<AudioBehaviour, kClassIDAudioListener, "AudioListener">;
using AudioSource = StandIn<AudioBehaviour, kClassIDAudioSource, "AudioSource">;
using SphereCollider = StandIn<Collider, kClassIDSphereCollider, "SphereCollider">;
using AudioLowPassFilter = StandIn<Probe, kClassIDAudioLowPassFilter, "AudioLowPassFilter">;
// An asset bundle: not a component.
using AssetBundle = StandIn<EditorExtension, kClassIDAssetBundle, "AssetBundle">;

class ComponentRulesTest : public transformtest::TransformTest
{
protected:
    void RegisterMoreClasses() override
    {
        Camera::Register();
        Rigidbody::Register();
        Collider::Register();
        Joint::Register();
        HingeJoint::Register();
        BoxCollider::Register();
        AudioBehaviour::Register();
        AudioListener::Register();
        AudioSource::Register();
        SphereCollider::Register();
        AudioLowPassFilter::Register();
        AssetBundle::Register();
    }
    void SetUp() override
    {
        TransformTest::SetUp();
        ResetComponentRequirementTable();
        Events().clear();
    }
    void TearDown() override
    {
        TransformTest::TearDown();
        ResetComponentRequirementTable();
        Events().clear();
    }

    // A reset, named game object awoken by code; active unless asked otherwise; no components.
    static GameObject* NewGameObject(const char* name, bool active = true) { return NewTestGameObject(name, active); }
    template <class T> static T* Attach(GameObject& gameObject)
    {
        T* component = NewObject<T>();
        gameObject.AttachComponent(*component);
        return component;
    }
    // An active game object with a Transform, under the parent.
    static GameObject* NewNode(const char* name, GameObject* parent = nullptr)
    {
        return NewTransform(name, parent != nullptr ? parent->FindComponent<Transform>() : nullptr)
            ->ResolveGameObject();
    }
    // The class names of the game object's components, in list order.
    static std::vector<std::string> ClassesOf(const GameObject& gameObject)
    {
        std::vector<std::string> names;
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
            names.push_back(Object::ClassNameOf(gameObject.GetComponentClassIDAtIndex(i)));
        return names;
    }
};
} // namespace componentrulestest
