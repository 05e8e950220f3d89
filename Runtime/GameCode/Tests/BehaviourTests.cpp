/*
 * Checks when a Behaviour enters and leaves the three update lists, in what order a list calls its
 * members, and what happens when membership changes in mid-run. Membership depends on the enabled
 * flag and on the active state of the game object together, and a join or leave is logged only
 * when the combined decision flips. Joins, leaves and update calls share the Events() list, so the
 * tests can compare their exact order; it has to be cleared before a step whose events are checked
 * alone.
 */
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/Tests/GameObjectTestSupport.h"
#include "Runtime/GameCode/Tests/RecordingBehaviour.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"

using namespace gameobjecttest;

namespace
{
// A behaviour in all three lists under one key; it records its calls and also its joins and leaves.
class TestBehaviour : public StandIn<RecordingBehaviour, 212, "TestBehaviour", kConcreteClass, TestBehaviour>
{
public:
    using StandIn::StandIn;
    // Handed to the lists at join time, so it has to be set before the behaviour joins.
    int m_Key = -1;

    void JoinUpdateLists() override
    {
        Events().push_back(m_Label + ":join");
        GetUpdateBehaviourList().Add(m_UpdateNode, m_Key);
        GetFixedUpdateBehaviourList().Add(m_FixedUpdateNode, m_Key);
        GetLateUpdateBehaviourList().Add(m_LateUpdateNode, m_Key);
    }
    void LeaveUpdateLists() override
    {
        Events().push_back(m_Label + ":leave");
        GetUpdateBehaviourList().Unlink(m_UpdateNode);
        GetFixedUpdateBehaviourList().Unlink(m_FixedUpdateNode);
        GetLateUpdateBehaviourList().Unlink(m_LateUpdateNode);
    }

private:
    // One node per list, since the behaviour sits in all three at once. The nodes are members, so
    // they must be unlinked before the behaviour is freed.
    BehaviourListNode m_UpdateNode{this};
    BehaviourListNode m_FixedUpdateNode{this};
    BehaviourListNode m_LateUpdateNode{this};
};

class BehaviourTest : public GameObjectTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Behaviour();
        TestBehaviour::Register();
    }
    // An enabled behaviour on its own active game object.
    TestBehaviour* NewActiveBehaviour(const char* label, int key = -1)
    {
        GameObject* go = NewGameObject(label);
        go->MakeActive();
        return AddBehaviour(*go, label, key);
    }
    TestBehaviour* AddBehaviour(GameObject& go, const char* label, int key = -1)
    {
        TestBehaviour* behaviour = NewObject<TestBehaviour>();
        // Label and key are set before attaching, because attaching to an active object calls
        // JoinUpdateLists at once, and that reads both.
        behaviour->m_Label = label;
        behaviour->m_Key = key;
        go.AttachComponent(*behaviour);
        return behaviour;
    }
    // The events of one run of the Update list.
    static std::vector<std::string> RunUpdate()
    {
        // Joins and leaves caused by callbacks during the run are part of the result; earlier
        // events are not.
        Events().clear();
        GetUpdateBehaviourList().Run();
        return Events();
    }
};

TEST_F(BehaviourTest, IsAbstractAndStartsEnabledOutsideTheLists)
{
    EXPECT_EQ(Object::CreateObjectOfClass(Behaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
    TestBehaviour* behaviour = NewObject<TestBehaviour>();
    EXPECT_TRUE(behaviour->GetEnabled());
    EXPECT_FALSE(behaviour->IsInUpdateLists());
}

TEST_F(BehaviourTest, JoinsAndLeavesOnlyWhenTheDecisionChanges)
{
    TestBehaviour* behaviour = NewActiveBehaviour("b");
    EXPECT_EQ(Events(), std::vector<std::string>{"b:join"}); // attached to an active object: awake mode 8
    EXPECT_TRUE(behaviour->IsInUpdateLists());

    Events().clear();
    behaviour->SetEnabled(false);
    behaviour->SetEnabled(false);
    EXPECT_EQ(Events(), std::vector<std::string>{"b:leave"});
    EXPECT_FALSE(behaviour->IsInUpdateLists());
    EXPECT_TRUE(RunUpdate().empty());

    Events().clear();
    behaviour->SetEnabled(true);
    EXPECT_EQ(Events(), std::vector<std::string>{"b:join"});
    EXPECT_EQ(RunUpdate(), std::vector<std::string>{"b:update"});
}

TEST_F(BehaviourTest, EnablingOnAnInactiveObjectWaitsForActivation)
{
    GameObject* go = NewGameObject("g");
    TestBehaviour* behaviour = AddBehaviour(*go, "b");
    // The flag goes off and on while the object is inactive. The decision stays "out" both times,
    // so neither call is logged.
    behaviour->SetEnabled(false);
    behaviour->SetEnabled(true);
    EXPECT_TRUE(Events().empty());

    go->MakeActive();
    EXPECT_EQ(Events(), std::vector<std::string>{"b:join"});

    Events().clear();
    go->MakeInactive(kDeactivateByCode); // leaves, stays enabled
    EXPECT_EQ(Events(), std::vector<std::string>{"b:leave"});
    EXPECT_TRUE(behaviour->GetEnabled());
    EXPECT_TRUE(RunUpdate().empty());

    Events().clear();
    go->SetActiveRecursively(true);
    EXPECT_EQ(Events(), std::vector<std::string>{"b:join"});
    // The destruction notice alone takes the behaviour out of the lists, while it still exists.
    go->WillDestroy();
    EXPECT_FALSE(behaviour->IsInUpdateLists());
}

TEST_F(BehaviourTest, LowerKeysRunFirstAndJoiningOrderHoldsWithinAKey)
{
    // The behaviour created last runs second: its key -1 puts it before 7 and 100, and within -1
    // it joined after "first".
    NewActiveBehaviour("late100", 100);
    NewActiveBehaviour("first", -1);
    NewActiveBehaviour("mid7", 7);
    NewActiveBehaviour("second", -1);
    const std::vector<std::string> expected{"first:update", "second:update", "mid7:update", "late100:update"};
    EXPECT_EQ(RunUpdate(), expected);
    EXPECT_EQ(RunUpdate(), expected); // the order is kept from run to run

    Events().clear();
    GetFixedUpdateBehaviourList().Run();
    GetLateUpdateBehaviourList().Run();
    EXPECT_EQ(Events(), (std::vector<std::string>{"first:fixed", "second:fixed", "mid7:fixed", "late100:fixed",
                                                  "first:late", "second:late", "mid7:late", "late100:late"}));
}

TEST_F(BehaviourTest, ChangesDuringARunTakeEffectSafely)
{
    TestBehaviour* a = NewActiveBehaviour("a");
    TestBehaviour* self = NewActiveBehaviour("self");
    TestBehaviour* b = NewActiveBehaviour("b");
    TestBehaviour* c = NewActiveBehaviour("c");
    c->SetEnabled(false);
    TestBehaviour* keyed = nullptr;

    // a disables b (later in the list) and enables c; self disables itself; a new key is added mid-run.
    a->m_OnUpdate = [&]
    {
        b->SetEnabled(false);
        c->SetEnabled(true);
    };
    self->m_OnUpdate = [&]
    {
        self->SetEnabled(false);
        if (keyed == nullptr)
            keyed = NewActiveBehaviour("keyed", 50);
    };
    // The run begins with a, self, b. b is unlinked before its turn and gets no update; c and
    // keyed are linked while the run is under way and are not reached. self:update precedes
    // self:leave because the call is logged before the hook runs. In the second run a repeats both
    // of its calls, which no longer change anything.
    EXPECT_EQ(RunUpdate(),
              (std::vector<std::string>{"a:update", "b:leave", "c:join", "self:update", "self:leave", "keyed:join"}));
    // c and keyed joined during the run: they start with the next one; self and b are gone.
    EXPECT_EQ(RunUpdate(), (std::vector<std::string>{"a:update", "c:update", "keyed:update"}));
}

TEST_F(BehaviourTest, ABehaviourDestroyedByAnotherDuringTheRunIsNotCalled)
{
    TestBehaviour* killer = NewActiveBehaviour("killer");
    TestBehaviour* victim = NewActiveBehaviour("victim");
    killer->m_OnUpdate = [&]
    {
        if (victim != nullptr)
        {
            GameObject& go = victim->GetGameObject();
            // WillDestroy makes the victim leave the lists, then it is detached, and only then are
            // both objects freed. Freeing it while still linked would leave the running list with
            // a node in freed memory.
            go.WillDestroy();
            go.RemoveComponentAt(0);
            DestroyObjectInstance(victim);
            DestroyObjectInstance(&go);
            // Captured by reference, so this keeps the second run from destroying it again.
            victim = nullptr;
        }
    };
    EXPECT_EQ(RunUpdate(), (std::vector<std::string>{"killer:update", "victim:leave"}));
    EXPECT_EQ(RunUpdate(), std::vector<std::string>{"killer:update"});
}
} // namespace

namespace
{
TEST_F(BehaviourTest, EnabledFlagIsStoredAsAnAlignedByteAndAppliedAtAwake)
{
    TestBehaviour* behaviour = NewActiveBehaviour("b");
    TypeTree tree;
    GenerateTypeTree(*behaviour, tree, 0);
    const TypeTree* enabled = FindTypeTreeNodeByPath(tree, "m_Enabled");
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->m_Type, "UInt8");
    EXPECT_EQ(enabled->m_MetaFlags, UInt32(0x101 | kAlignAfter));
    EXPECT_EQ(tree.m_Children.front().m_Name, "m_GameObject");

    behaviour->SetEnabled(false);
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    WriteObjectToBuffer(*behaviour, buffer);
    ASSERT_EQ(buffer.size(), 12u); // the owner {ID, 0}, then the flag padded to 4
    // Bytes 0 to 7 hold the owner reference, byte 8 the flag and bytes 9 to 11 the padding.
    EXPECT_EQ(buffer[8], 0);

    // The object now differs from the buffer, which holds 0, so the read has a visible effect.
    behaviour->SetEnabled(true);
    Events().clear();
    ReadObjectFromBuffer(*behaviour, buffer);
    EXPECT_FALSE(behaviour->GetEnabled());
    EXPECT_TRUE(behaviour->IsInUpdateLists()); // reading changes the flag only
    // The awake brings list membership in line with the flag. Without it, a behaviour read as
    // disabled would go on being updated.
    behaviour->AwakeObject(kAwakeLoadFinished);
    EXPECT_EQ(Events(), std::vector<std::string>{"b:leave"});
}
} // namespace
