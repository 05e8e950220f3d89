/*
 * Follows a shader variant from construction to destruction against a test device. The constructor
 * asks the current device for a GPU program, and the device may fill the variant's parameter lists
 * while doing so. The variant keeps one pointer per fog mode into its own vector of lists, so the
 * tests check that those pointers stay right whenever the vector changes size.
 */
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/GfxDevice/SubProgram.h"
#include "Testing/Gfx/GpuProgramTestDevice.h"

#include <gtest/gtest.h>

namespace
{
// A current device must exist before any variant is built, since the constructor turns to it.
class SubProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // SetGfxDevice hands the device over, so m_Device is only an observer and is not deleted
        // through this pointer.
        m_Device = TAVIX_NEW(GpuProgramTestDevice, kMemRenderer)(kGfxBackendOpenGL);
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        DestroyGfxDevice();
        CleanupFastPropertyNames();
    }

    GpuProgramTestDevice* m_Device = nullptr;
    ShaderErrors m_Errors;
};
} // namespace

TEST_F(SubProgramTest, OneListServesEveryFogModeAndTheDeviceMakesTheProgram)
{
    SubProgram variant(EngineString("!!ARBvp1.0\nEND"), m_Errors);
    ASSERT_NE(variant.gpuProgram, nullptr);
    EXPECT_EQ(m_Device->createdOwner, &variant);
    ASSERT_EQ(variant.paramLists.size(), 1u);
    for (GpuProgramParamList* list : variant.paramListForFogMode)
        EXPECT_EQ(list, &variant.paramLists[0]);
    EXPECT_EQ(variant.channels.targetMask, 0u);

    // The OpenGL device makes no program from this source, but the parameter lists are set up all
    // the same.
    SubProgram refused(EngineString("vs_2_0"), m_Errors);
    EXPECT_EQ(refused.gpuProgram, nullptr);
    EXPECT_EQ(refused.paramListForFogMode[3], &refused.paramLists[0]);
}

TEST_F(SubProgramTest, FogListsKeepTheFirstListAndEveryEntryPointsIntoTheResizedVector)
{
    // The back end switches to fog lists while it builds, and fills them then.
    m_Device->onCreate = [](SubProgram* owner)
    {
        owner->paramListForFogMode[0]->AddVectorParam(0, 4, "subProgram_Base");
        // The vector grows here and may move its lists, so a list pointer fetched earlier must not
        // be reused; the next line reads it again from the table.
        owner->MakeFogModeParamLists(true);
        owner->paramListForFogMode[2]->AddVectorParam(1, 4, "subProgram_Exp");
    };
    SubProgram variant(EngineString("!!GLSL\n"), m_Errors);
    ASSERT_EQ(variant.paramLists.size(), 4u);
    for (int mode = 0; mode < SubProgram::kFogModeCount; ++mode)
        EXPECT_EQ(variant.paramListForFogMode[mode], &variant.paramLists[mode]) << mode;
    EXPECT_NE(variant.paramListForFogMode[0]->FindVectorParam(FastPropertyName("subProgram_Base")), nullptr);
    EXPECT_NE(variant.paramListForFogMode[2]->FindVectorParam(FastPropertyName("subProgram_Exp")), nullptr);
    // The added lists start empty and are not copies of the first.
    EXPECT_TRUE(variant.paramListForFogMode[1]->GetValueParams().empty());

    // Going back to one list drops the other three, and with them the Exp parameter, while the
    // first keeps its contents.
    variant.MakeFogModeParamLists(false);
    ASSERT_EQ(variant.paramLists.size(), 1u);
    for (GpuProgramParamList* list : variant.paramListForFogMode)
        EXPECT_EQ(list, &variant.paramLists[0]);
    EXPECT_NE(variant.paramListForFogMode[3]->FindVectorParam(FastPropertyName("subProgram_Base")), nullptr);
}

TEST_F(SubProgramTest, ReleaseDeletesTheProgramOnceAndDropsTheLists)
{
    {
        SubProgram variant(EngineString("!!ARBfp1.0\nEND"), m_Errors);
        // Clearing the pointer as well as freeing the program is what lets the destructor run
        // later without a second delete.
        variant.Release();
        EXPECT_EQ(m_Device->destroyedPrograms, 1);
        EXPECT_EQ(variant.gpuProgram, nullptr);
        EXPECT_TRUE(variant.paramLists.empty());
        for (GpuProgramParamList* list : variant.paramListForFogMode)
            EXPECT_EQ(list, nullptr);
    }
    // Still one after the variant has gone out of scope.
    EXPECT_EQ(m_Device->destroyedPrograms, 1);
    {
        // A variant destroyed without Release still frees its program.
        SubProgram variant(EngineString("!!ARBfp1.0\nEND"), m_Errors);
    }
    EXPECT_EQ(m_Device->destroyedPrograms, 2);
}
