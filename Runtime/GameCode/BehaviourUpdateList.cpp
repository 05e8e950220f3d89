#include "Runtime/GameCode/BehaviourUpdateList.h"

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/ScriptCallBatch.h"

void BehaviourUpdateList::Add(BehaviourListNode& node, int key)
{
    m_Lists[key].pending.Append(node);
}

void BehaviourUpdateList::Run()
{
    ScriptCallBatch batch;
    for (auto& [key, lists] : m_Lists)
        lists.active.AppendAll(lists.pending);

    // Each key's behaviours move to a temporary list and back one at a time, each before it is called: whoever
    // leaves meanwhile is unlinked from wherever it is and so never reached, and the active order is kept. Keys
    // added during the run are reached (the map's iterators stay valid), with nothing active yet.
    for (auto& [key, lists] : m_Lists)
    {
        List<Behaviour> running;
        running.Swap(lists.active);
        while (!running.empty())
        {
            BehaviourListNode& node = static_cast<BehaviourListNode&>(*running.First());
            lists.active.Append(node);
            (node.GetOwner()->*m_Callback)();
        }
    }
}
