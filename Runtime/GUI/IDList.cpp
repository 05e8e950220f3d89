/*
 * Matches each requested hint against the recorded pairs from the current position on, so a
 * repeated pass gets the same IDs back.
 */
#include "Runtime/GUI/IDList.h"

namespace
{
GUIControlIDState s_ControlIDState;
}

GUIControlIDState& GetGUIControlIDState()
{
    return s_ControlIDState;
}

int IDList::CalculateNextFromHintList(int hint)
{
    const int count = int(m_Pairs.size());
    for (int i = m_Idx; i < count; ++i)
    {
        if (m_Pairs[i].first != hint)
            continue;
        m_Idx = i + 1;
        if (m_Pairs[i].second != 0)
            return m_Pairs[i].second;
        break;
    }
    const int id = s_ControlIDState.nextControlID++;
    m_Pairs.emplace_back(hint, id);
    m_Idx = int(m_Pairs.size());
    return id;
}

int IDList::SkipToControlID(int id)
{
    const int count = int(m_Pairs.size());
    for (int i = m_Idx; i < count; ++i)
        if (m_Pairs[i].second == id)
        {
            // Stops on the pair, not past it, so a following CalculateNextFromHintList can still
            // match this one.
            m_Idx = i;
            return i;
        }
    return count;
}
