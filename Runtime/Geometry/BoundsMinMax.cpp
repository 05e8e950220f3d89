/*
 * Lists the corners of a min-max box and merges two boxes by growing an empty one with the corners
 * of each valid input.
 */
#include "Runtime/Geometry/BoundsMinMax.h"

#include <initializer_list>

void BoundsMinMax::GetVertices(Vector3f vertices[8]) const
{
    vertices[0] = Vector3f(m_Min.x, m_Min.y, m_Min.z);
    vertices[1] = Vector3f(m_Max.x, m_Min.y, m_Min.z);
    vertices[2] = Vector3f(m_Max.x, m_Max.y, m_Min.z);
    vertices[3] = Vector3f(m_Min.x, m_Max.y, m_Min.z);
    vertices[4] = Vector3f(m_Min.x, m_Min.y, m_Max.z);
    vertices[5] = Vector3f(m_Max.x, m_Min.y, m_Max.z);
    vertices[6] = Vector3f(m_Max.x, m_Max.y, m_Max.z);
    vertices[7] = Vector3f(m_Min.x, m_Max.y, m_Max.z);
}

BoundsMinMax CombineBounds(const BoundsMinMax& a, const BoundsMinMax& b)
{
    BoundsMinMax result;
    for (const BoundsMinMax* box : {&a, &b})
    {
        // Growing by the corners of an empty box would set max to +infinity and min to -infinity
        // on every axis.
        if (!box->IsValid())
            continue;
        result.Encapsulate(box->m_Min);
        result.Encapsulate(box->m_Max);
    }
    return result;
}
