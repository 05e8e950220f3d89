#pragma once
// StaticPropertyName: a shader property name kept in a function-local static. A plain FastPropertyName there would
// keep an index that the registry no longer hands out once CleanupFastPropertyNames has run (a test that restarts the
// shader system, a player that shuts it down and starts again): values set under it would never reach the shaders.
// This one interns its text on first use and again after every clean-up. Main thread only, like the registry.
//
//     static const StaticPropertyName mainTex("_MainTex");
//     material.SetTexture(mainTex, texture);

#include "Runtime/GfxDevice/FastPropertyName.h"

// Counts the registry's clean-ups, from 1.
UInt32 FastPropertyNameGeneration();

class StaticPropertyName
{
public:
    explicit constexpr StaticPropertyName(const char* text) : m_Text(text) {}
    FastPropertyName Get() const
    {
        if (m_Generation != FastPropertyNameGeneration())
        {
            m_Name.Intern(m_Text);
            m_Generation = FastPropertyNameGeneration();
        }
        return m_Name;
    }
    operator FastPropertyName() const { return Get(); }

private:
    const char* m_Text;
    mutable FastPropertyName m_Name;
    mutable UInt32 m_Generation = 0;
};
