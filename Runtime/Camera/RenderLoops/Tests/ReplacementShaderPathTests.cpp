// Replacement rendering on the recording device: which (renderer, material) pairs draw with which subshader of the
// replacement shader, and in what order.

#include "Runtime/Camera/RenderLoops/ReplacementShaderPath.h"

#include "Runtime/Camera/RenderLoops/Tests/RenderLoopTestSupport.h"

#include <gtest/gtest.h>

using namespace renderlooptest;

namespace
{
const char* const kOpaqueFirst = "[1 0 0 1]";
const char* const kOpaqueSecond = "[0 0 1 1]";
const char* const kTransparent = "[0 1 0 1]";

class ReplacementShaderPathTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        m_Manager->SetCurrentCamera(m_Camera);
        // Two passes for opaque materials, one for transparent ones.
        m_Replacement = NewResetObject<Shader>();
        ASSERT_TRUE(m_Replacement->SetScript(EngineString(
            "Shader \"Test/Replacement\" { "
            "SubShader { Tags { \"RenderType\"=\"Opaque\" } Pass { Color (1, 0, 0, 1) } Pass { Color (0, 0, 1, 1) } } "
            "SubShader { Tags { \"RenderType\"=\"Transparent\" } Pass { Color (0, 1, 0, 1) } } }")));
    }

    // A material whose shader's subshaders carry the tags (empty: no tag).
    static Material* Tagged(const char* first, const char* second = nullptr)
    {
        std::string text = "Shader \"Test/Tagged\" { ";
        for (const char* tags : {first, second})
            if (tags != nullptr)
                text += std::string("SubShader { ") + (*tags != 0 ? std::string("Tags { ") + tags + " } " : "") +
                        "Pass { Color (1, 1, 1, 1) } } ";
        text += "}";
        return Material::CreateWithShaderText(EngineString(text.c_str()), 0);
    }

    // A quad with a mesh (and so a vertex buffer) of its own, to tell the draws apart.
    MeshRenderer* NewObject(float z, Material* material)
    {
        Mesh* mesh = rendertest::NewMesh(
            {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}}, {{0, 1, 2, 0, 2, 3}});
        MeshRenderer* renderer = rendertest::NewMeshRendererAt(mesh, Vector3f(0.0f, 0.0f, z));
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(PPtr<Material>(material), 0);
        return renderer;
    }

    // The draws as (object, pass colour), objects named by their index in the list.
    std::vector<std::pair<int, std::string>> DrawnBy(const std::vector<MeshRenderer*>& objects) const
    {
        std::vector<std::pair<int, std::string>> drawn;
        for (const Draw& draw : m_Device->m_Draws)
        {
            int index = -1;
            for (int i = 0; i < int(objects.size()); ++i)
            {
                UInt32 unavailable = 0;
                if (objects[i]->GetSharedMesh()->GetSharedVBO(0, unavailable) == draw.vbo)
                    index = i;
            }
            drawn.emplace_back(index, draw.passColour);
        }
        return drawn;
    }

    Shader* m_Replacement = nullptr;
};

TEST_F(ReplacementShaderPathTest, PairsDrawTheSubShaderTheirTagPicksNearestFirstWithinIt)
{
    const std::vector<MeshRenderer*> objects = {
        NewObject(8.0f, Tagged("\"RenderType\"=\"Opaque\"")),      // 0: far opaque
        NewObject(2.0f, Tagged("\"RenderType\"=\"Transparent\"")), // 1: near transparent
        NewObject(4.0f, Tagged("\"RenderType\"=\"Opaque\"")),      // 2: near opaque
        NewObject(3.0f, Tagged("", "\"RenderType\"=\"Opaque\"")),  // 3: the tag on the second subshader only
        NewObject(5.0f, Tagged("\"RenderType\"=\"Cutout\"")),      // 4: a value no replacement subshader has
    };
    UpdateQueuedRenderers();
    ReplacementShaderPath::Draw(Output(objects), *m_Replacement, EngineString("RenderType"));
    // Subshader 0 before subshader 1, whatever the distance; every pass of the chosen subshader.
    const std::vector<std::pair<int, std::string>> expected = {
        {2, kOpaqueFirst}, {2, kOpaqueSecond}, {0, kOpaqueFirst}, {0, kOpaqueSecond}, {1, kTransparent}};
    EXPECT_EQ(DrawnBy(objects), expected);

    // No tag: every pair takes the first subshader, nearest first.
    m_Device->m_Draws.clear();
    ReplacementShaderPath::Draw(Output(objects), *m_Replacement, EngineString());
    std::vector<std::pair<int, std::string>> all;
    for (int index : {1, 3, 2, 4, 0})
    {
        all.emplace_back(index, kOpaqueFirst);
        all.emplace_back(index, kOpaqueSecond);
    }
    EXPECT_EQ(DrawnBy(objects), all);
}
} // namespace
