/*
 * Gives modules the matrix from their own space to the system's, and the seed for their
 * generators.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"

Matrix4x4f GetSpaceConversionMatrix(bool systemInWorld, bool moduleInWorld, const Matrix4x4f& localToWorld,
                                    bool& convert)
{
    convert = systemInWorld != moduleInWorld;
    if (!convert)
        return Matrix4x4f::identity;
    if (systemInWorld)
        return localToWorld;
    Matrix4x4f worldToLocal;
    InvertAffineMatrix4x4(localToWorld, worldToLocal);
    return worldToLocal;
}

UInt32 NextModuleSeed(UInt32 randomSeed, UInt32& counter)
{
    if (randomSeed != 0)
        return randomSeed;
    // Systems without a seed draw successive values: a counter at 0 yields 1, then 2.
    return ++counter;
}
