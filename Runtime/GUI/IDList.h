#pragma once
// IDList: the control IDs one script behaviour's GUI code asked for, in call order, so that immediate-mode controls
// keep their identity from one GUI event to the next although only the order of calls describes them. A control
// asks with a hint; the same hint at the same place in the sequence gets the same ID back, anything else draws a
// new ID from the one global counter in GUIControlIDState, so IDs are unique across every list.

#include "Runtime/Utilities/Types.h"

#include <utility>
#include <vector>

class IDList
{
public:
    // The ID of the next control with this hint (see the file comment); appends a new pair when the hint is not
    // found from the current position on, or when the pair found has ID 0.
    int CalculateNextFromHintList(int hint);
    // Moves to the first pair from the current position on with this ID and answers its index; without one,
    // answers the number of pairs and stays.
    int SkipToControlID(int id);
    // Starts the next pass from the first pair.
    void ResetIdx() { m_Idx = 0; }

    int GetIdx() const { return m_Idx; }
    const std::vector<std::pair<int, int>>& GetPairs() const { return m_Pairs; }

private:
    int m_Idx = 0;
    std::vector<std::pair<int, int>> m_Pairs; // (hint, control ID)
};

// The process-wide record: the control ID counter, and the managed runtime's handle to the list of in-game windows
// (0 until the runtime stores it).
struct GUIControlIDState
{
    // Starts at 1: managed GUI code reads control ID 0 as "no control".
    int nextControlID = 1;
    UInt32 inGameWindowsListHandle = 0;
};

GUIControlIDState& GetGUIControlIDState();
