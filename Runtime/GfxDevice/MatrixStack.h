#pragma once
// MatrixStack: a small fixed stack of matrices that lets scripts save the device's view, world and projection
// matrices and bring them back later. Holds 16 slots and a depth that starts at 1; Push writes the slot below the
// depth and Top reads the slot at depth - 1, so Top answers the most recently pushed matrix after a Pop, and at most
// 15 matrices are saved at once. Every slot starts as the identity, so Top never reads an unwritten slot.

#include "Runtime/Math/Matrix4x4.h"

class GfxDevice;

class MatrixStack
{
public:
    static constexpr int kCapacity = 16;

    constexpr MatrixStack()
    {
        for (Matrix4x4f& matrix : m_Matrices)
            matrix = Matrix4x4f::identity;
    }

    // Saves m; "Matrix stack full depth reached" (an error, nothing changed) once 15 are saved.
    void Push(const float m[16]);
    // Drops the depth by one; "Matrix stack empty" (an error, nothing changed) at depth 1.
    void Pop();
    // The slot at depth - 1: the identity after construction, the most recently pushed matrix after a Pop.
    const Matrix4x4f& Top() const { return m_Matrices[m_Depth - 1]; }
    // 1 when nothing is saved.
    int GetDepth() const { return m_Depth; }

private:
    Matrix4x4f m_Matrices[kCapacity];
    int m_Depth = 1;
};

// The three process-wide stacks behind the script's matrix saves.
MatrixStack& GetViewMatrixStack();
MatrixStack& GetWorldMatrixStack();
MatrixStack& GetProjectionMatrixStack();

// Saves the device's current view, world and projection matrices on the three stacks.
void PushDeviceMatrices(GfxDevice& device);
// Pops the three stacks and loads their tops back into the device: view, world, then projection.
void PopDeviceMatrices(GfxDevice& device);
