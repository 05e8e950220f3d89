#pragma once
// Hierarchies built in code for the Transform tests: a fresh class registry with GameObject, Component, Transform
// and a listener component that records every "OnTransformChanged" it receives, and helpers that make a lone
// Transform or an active game object with a Transform under a parent.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace transformtest
{
// "name:mask" for every "OnTransformChanged" a listener received, in order.
inline std::vector<std::string>& Changes()
{
    static std::vector<std::string> changes;
    return changes;
}

// A component that handles "OnTransformChanged" by recording it under its game object's name.
class ChangeListener : public StandIn<Component, 210, "ChangeListener", kConcreteClass, ChangeListener>
{
public:
    using StandIn::StandIn;
    static void Record(Object* receiver, int, MessageArgument* argument)
    {
        GameObject* gameObject = static_cast<ChangeListener*>(receiver)->ResolveGameObject();
        Changes().push_back(std::string(gameObject->GetName()) + ":" + std::to_string(argument->GetInt()));
    }
};

class TransformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_Transform, &ChangeListener::Register},
                               [this] { RegisterMoreClasses(); });
        StartTestMessageHandling(
            []
            {
                AddClassMessageHandler(ChangeListener::kClassID, kOnTransformChanged, &ChangeListener::Record,
                                       MessageIdentifier::kIntParameter);
            });
        Changes().clear();
    }
    void TearDown() override
    {
        DestroyLeftoverObjectsForTests();
        CleanupAllClassRecords();
        SetTransformHierarchyHooks(nullptr);
        Changes().clear();
    }

    // Classes of a derived fixture, registered before the class records are built.
    virtual void RegisterMoreClasses() {}

public:
    // A reset Transform without a game object.
    static Transform* NewLoneTransform()
    {
        Transform* transform = static_cast<Transform*>(
            Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        transform->Reset();
        return transform;
    }
    // An active game object with the name and a reset Transform, made a child of the parent (local values kept).
    static Transform* NewTransform(const char* name, Transform* parent = nullptr, bool listens = false)
    {
        GameObject* gameObject = NewTestGameObject(name, false);
        Transform* transform = NewLoneTransform();
        gameObject->AttachComponent(*transform);
        if (listens)
            gameObject->AttachComponent(*static_cast<Component*>(
                Object::CreateObjectOfClass(ChangeListener::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
        gameObject->MakeActive();
        if (parent != nullptr)
            transform->SetParent(parent, kKeepLocalValues);
        Changes().clear();
        return transform;
    }
    // A Transform with local values, under the parent.
    static Transform* NewTransform(const char* name, Transform* parent, const Vector3f& position,
                                   const Quaternionf& rotation, const Vector3f& scale)
    {
        Transform* transform = NewTransform(name, parent);
        transform->SetLocalTRS(rotation, position, scale);
        return transform;
    }
};

// The matrix of a Transform's local values, scale always included.
inline Matrix4x4f LocalMatrixOf(const Transform& transform)
{
    Matrix4x4f local;
    local.MakeTranslationRotationScale(transform.GetLocalPosition(), transform.GetLocalRotation(),
                                       transform.GetLocalScale());
    return local;
}

// Element-wise comparison of matrices with a tolerance scaled for float chains.
inline ::testing::AssertionResult MatricesNear(const Matrix4x4f& a, const Matrix4x4f& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a[i] - b[i]) > tolerance)
            return ::testing::AssertionFailure() << "element " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VectorsNear(const Vector3f& a, const Vector3f& b, float tolerance)
{
    if (std::fabs(a.x - b.x) > tolerance || std::fabs(a.y - b.y) > tolerance || std::fabs(a.z - b.z) > tolerance)
        return ::testing::AssertionFailure()
               << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

// Rotations compare up to sign (q and -q are the same rotation).
inline ::testing::AssertionResult RotationsNear(const Quaternionf& a, const Quaternionf& b, float tolerance)
{
    if (std::fabs(std::fabs(Dot(a, b)) - 1.0f) > tolerance)
        return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                             << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
    return ::testing::AssertionSuccess();
}
} // namespace transformtest
