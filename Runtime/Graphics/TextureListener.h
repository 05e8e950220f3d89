#pragma once
// TextureListener: what a texture tells the places that show it. The texture environments of materials live in the
// shader system, above the texture library, so a texture reaches them only through this interface: each one joins
// the texture's list with its own node and leaves it when it dies or shows another texture.

#include "Runtime/Utilities/IntrusiveList.h"

class TextureListener
{
public:
    // The texture's mip bias changed (or its settings were applied again).
    virtual void SetMipBias(float bias) = 0;
    // The share of the device texture that holds picture changed.
    virtual void SetUVScale(float x, float y) = 0;

protected:
    ~TextureListener() = default;
};

// The list of listeners a texture keeps; the nodes belong to the listeners.
using TextureListenerList = List<TextureListener>;
using TextureListenerNode = ListNode<TextureListener>;
