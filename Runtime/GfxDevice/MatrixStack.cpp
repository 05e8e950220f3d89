/*
 * Saves and restores the device's three matrices in step on process-wide stacks. The push copies
 * each matrix, so the device's pointers need not outlive the call. The getters expose the same
 * stacks, and pushing on just one leaves the depths unequal.
 */
#include "Runtime/GfxDevice/MatrixStack.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
// Constant-initialised, so they are usable from any static constructor.
constinit MatrixStack s_ViewStack;
constinit MatrixStack s_WorldStack;
constinit MatrixStack s_ProjectionStack;
} // namespace

void MatrixStack::Push(const float m[16])
{
    // The 15th push fills slot 14 and makes the depth 16, so a 16th is refused.
    if (m_Depth >= kCapacity)
    {
        ErrorString("Matrix stack full depth reached");
        return;
    }
    std::copy(m, m + 16, m_Matrices[m_Depth - 1].GetPtr());
    ++m_Depth;
}

void MatrixStack::Pop()
{
    if (m_Depth <= 1)
    {
        ErrorString("Matrix stack empty");
        return;
    }
    --m_Depth;
}

MatrixStack& GetViewMatrixStack()
{
    return s_ViewStack;
}

MatrixStack& GetWorldMatrixStack()
{
    return s_WorldStack;
}

MatrixStack& GetProjectionMatrixStack()
{
    return s_ProjectionStack;
}

void PushDeviceMatrices(GfxDevice& device)
{
    s_ViewStack.Push(device.ReadViewMatrix());
    s_WorldStack.Push(device.ReadWorldMatrix());
    s_ProjectionStack.Push(device.ReadProjectionMatrix());
}

void PopDeviceMatrices(GfxDevice& device)
{
    // At depth 1 Pop only logs; the loads below still run, with slot 0.
    s_ViewStack.Pop();
    s_WorldStack.Pop();
    s_ProjectionStack.Pop();
    device.LoadViewMatrix(s_ViewStack.Top().GetPtr());
    device.LoadWorldMatrix(s_WorldStack.Top().GetPtr());
    device.LoadProjectionMatrix(s_ProjectionStack.Top().GetPtr(), false);
}
