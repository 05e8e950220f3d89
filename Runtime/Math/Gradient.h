#pragma once
// GradientNEW: a colour gradient of up to 8 colour keys and 8 alpha keys that particles evaluate. Slot i holds the
// r, g, b of colour key i and the a of alpha key i; times are 0..65535 for 0..1. Evaluation expects each kind's
// keys in ascending time order and never sorts them. The key counts may come from stored data: they are meant to be
// at most 8, and evaluation never reads beyond the 8 slots whatever they hold.

#include "Runtime/Math/Color.h"

#include <cstdint>

class GradientNEW
{
public:
    static constexpr int kMaxNumKeys = 8;

    // Stored fields, in order: "key0".."key7", "ctime0".."ctime7", "atime0".."atime7", "m_NumColorKeys",
    // "m_NumAlphaKeys" (the record is then aligned to 4 bytes).
    ColorRGBA32 m_Keys[kMaxNumKeys];
    std::uint16_t m_ColorTimes[kMaxNumKeys];
    std::uint16_t m_AlphaTimes[kMaxNumKeys];
    std::uint8_t m_NumColorKeys;
    std::uint8_t m_NumAlphaKeys;

    // White and opaque from 0 to 1: two colour and two alpha keys at times 0 and 65535.
    GradientNEW();

    // The colour at time t (0..1).
    ColorRGBA32 Evaluate(float t) const;
};
