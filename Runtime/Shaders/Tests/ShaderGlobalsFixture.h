#pragma once
// A fixture with the shader globals created and a recording device current, torn down after every test so no
// name, sheet or environment leaks from one test into the next.

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/Gfx/RecordingGfxDevice.h"

#include <gtest/gtest.h>

class ShaderGlobalsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateGlobalPropertySheet();
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        DestroyGfxDevice();
        CleanupLustrelGlobals();
    }

    RecordingGfxDevice* m_Device = nullptr;
};
