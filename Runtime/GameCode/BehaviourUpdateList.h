#pragma once
// BehaviourUpdateList: the behaviours of one player-loop phase (Update, FixedUpdate, LateUpdate, post-late), run in
// ascending order of their key (the execution order; engine behaviours use -1) and, within a key, in joining order. The
// lists may change while they run: a behaviour that leaves is not called, one that joins waits in its key's pending
// list until the next run, so one run never calls a behaviour twice and never calls one that has left. A run is one
// batch of script calls (ScriptCallBatch.h).
//
// The list owns its heads, never the nodes: each behaviour embeds one node per list it can join and unlinks it
// before it dies. Keys are never removed. Main thread only.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Behaviour;
using BehaviourListNode = ListNode<Behaviour>;

class BehaviourUpdateList
{
public:
    // The phase's callback, called on each behaviour.
    using Callback = void (Behaviour::*)();
    explicit BehaviourUpdateList(Callback callback) : m_Callback(callback) {}
    BehaviourUpdateList(const BehaviourUpdateList&) = delete;
    BehaviourUpdateList& operator=(const BehaviourUpdateList&) = delete;

    // Appends the node to the key's pending list (leaving any list it was in); it runs from the next Run on.
    void Add(BehaviourListNode& node, int key);
    // Takes the node out of whichever list holds it.
    void Unlink(BehaviourListNode& node) { node.Unlink(); }
    // Starts the pending behaviours, then calls every active one, key by key.
    void Run();

private:
    struct KeyLists
    {
        List<Behaviour> active;
        List<Behaviour> pending;
    };

    Callback m_Callback;
    EngineMap<int, KeyLists> m_Lists;
};

// The phase lists; they exist from Behaviour's class initialization to its clean-up.
BehaviourUpdateList& GetUpdateBehaviourList();
BehaviourUpdateList& GetFixedUpdateBehaviourList();
BehaviourUpdateList& GetLateUpdateBehaviourList();
// Runs after skinning, for behaviours whose late callback must see the frame's final poses; it calls LateUpdate.
BehaviourUpdateList& GetPostLateUpdateBehaviourList();
