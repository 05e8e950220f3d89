#pragma once
// Game objects built in code for tests: a fresh class registry with GameObject, Component and small component
// classes that record what they are told into one event log, numbered messages with the handlers a test
// registers, and helpers that make game objects with components. Header-only, so other areas' tests (behaviours)
// use the same fixture.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/GameCode/GameObject.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace gameobjecttest
{
// Every recorded call, as "<name>:<what>" strings, in call order.
inline std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

// A component that records its calls under its game object's name (or its tag when it has a name of its own).
class RecordingComponent : public Component
{
public:
    RecordingComponent(MemLabel label, SInt32 mode) : Component(label, mode) {}

    std::string m_Label;
    SInt32 m_Mask = 0;
    std::function<void(RecordingComponent&)> m_OnAwake;

    void AwakeObject(AwakeMode mode) override
    {
        Record("awake" + std::to_string(mode));
        if (m_OnAwake)
            m_OnAwake(*this);
    }
    void WillDeactivate(DeactivateMode mode) override { Record("deactivate" + std::to_string(mode)); }
    void WillBeDestroyed() override { Record("destroyed"); }
    SInt32 MessageMask() override { return m_Mask; }
    void MessageMaskChanged(SInt32 mask) override { Record("mask" + std::to_string(mask)); }

    void Record(const std::string& what)
    {
        std::string who = m_Label;
        if (who.empty())
            who = ResolveGameObject() != nullptr ? ResolveGameObject()->GetName() : "?";
        Events().push_back(who + ":" + what);
    }
};

// RecordingComponent inherits Component's ID and declaration, so these register under Component. FakeTransform
// stands for the transform (class 4), so repairs find and add one; then a renderer-like component, a plain one, and a
// script-like one that receives messages through a general handler.
using FakeTransform = StandIn<RecordingComponent, kClassIDTransform, "Transform">;
using FakeRenderer = StandIn<RecordingComponent, kClassIDMeshRenderer, "MeshRenderer">;
using Recorder = StandIn<RecordingComponent, 210, "Recorder">;
using FakeScript = StandIn<RecordingComponent, 211, "FakeScript">;

// Fresh registry: EditorExtension, GameObject, Component and the test classes; messages numbered; the handlers of
// RegisterHandlers in place. Every object left over is destroyed afterwards.
class GameObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &FakeTransform::Register, &FakeRenderer::Register, &Recorder::Register,
                                &FakeScript::Register},
                               [this] { RegisterMoreClasses(); });
        StartTestMessageHandling([this] { RegisterHandlers(); });
        Events().clear();
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(Object::kClassID);
        CleanupAllClassRecords();
        SetPersistentManagerHooks(nullptr);
        SetComponentProducerHooks(nullptr);
        SetTransformHierarchyHooks(nullptr);
        Events().clear();
    }
    // Classes of a derived fixture, registered before the records are built.
    virtual void RegisterMoreClasses() {}
    // Message handlers of a derived fixture, registered between numbering and finishing.
    virtual void RegisterHandlers() {}

    // A new game object with a run-time ID, named, reset and awoken as code makes them; inactive.
    static GameObject* NewGameObject(const char* name) { return NewTestGameObject(name, false); }
    // A new component attached to the game object.
    template <class T> static T* Add(GameObject& gameObject)
    {
        T* component = NewObject<T>();
        gameObject.AttachComponent(*component);
        return component;
    }
};
} // namespace gameobjecttest
