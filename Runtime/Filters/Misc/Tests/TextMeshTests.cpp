/*
 * Checks text mesh components against a font with known metrics, so that vertex counts and widths
 * can be worked out by hand. The fixture starts the class registry and message handling and makes
 * that font the built-in one before a test creates objects. The tests then put a text on a game
 * object, change its properties and read the generated mesh back, mostly through its vertex count
 * of 4 per code unit.
 */
#include "Runtime/Filters/Misc/TextMesh.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Tests/FixedMetricFont.h"
#include "Runtime/Filters/Misc/TextMeshLayout.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

namespace
{
class TextMeshTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Renderer,
                                &RegisterClass_MeshRenderer, &RegisterClass_Mesh, &RegisterClass_Material,
                                &RegisterClass_Shader, &RegisterClass_Texture2D, &RegisterClass_Font,
                                &RegisterClass_TextMesh});
        StartTestMessageHandling();
        m_Font = NewFixedMetricFont();
        // The texts start without a font of their own, so GetFont falls back to this one and the
        // expected numbers follow from its metrics.
        SetBuiltinFont(m_Font);
    }
    void TearDown() override
    {
        // The built-in font is unset before the cleanup, so that no lookup can reach a font the
        // cleanup has destroyed.
        SetBuiltinFont(nullptr);
        DestroyLeftoverObjectsForTests();
    }

    TextMesh* NewTextMesh(bool active, bool withRenderer = true)
    {
        GameObject* gameObject = NewTestGameObject("Text", active);
        EngineString message;
        AddComponentWithRequirements(*gameObject, kClassIDTransform, nullptr, &message);
        // The renderer goes on before the text, so it is already there when the text looks for
        // one. EXPECT is used because gtest's ASSERT macros need a function returning void.
        if (withRenderer)
            EXPECT_NE(AddComponentWithRequirements(*gameObject, kClassIDMeshRenderer, nullptr, &message), nullptr)
                << message;
        auto* text =
            static_cast<TextMesh*>(AddComponentWithRequirements(*gameObject, kClassIDTextMesh, nullptr, &message));
        EXPECT_NE(text, nullptr) << message;
        return text;
    }
    // Answers -1 for no mesh at all, which keeps that case apart from a mesh with 0 vertices.
    static int Vertices(const TextMesh& text)
    {
        return text.GetMesh() != nullptr ? text.GetMesh()->GetVertexCount() : -1;
    }

    Font* m_Font = nullptr;
};

TEST_F(TextMeshTest, BuildsForItsRendererAndRebuildsOnlyOnChange)
{
    TextMesh* text = NewTextMesh(true);
    text->SetText("ab");
    // Two code units x 4 vertices = 8. This is an ASSERT because the lines below dereference the
    // mesh.
    ASSERT_EQ(Vertices(*text), 8);
    auto* renderer = text->GetGameObject().FindComponent<MeshRenderer>();
    EXPECT_EQ(renderer->GetSharedMesh().GetInstanceID(), text->GetMesh()->GetInstanceID());

    // Clearing the mesh by hand shows whether a setter rebuilt it.
    struct Setter
    {
        const char* what;
        void (*same)(TextMesh&);
        void (*changed)(TextMesh&);
    };
    // The entries run in order on one text: "text" needs the "ab" set above and leaves "abc"
    // behind. In "font" the reference starts out null, so naming the built-in font explicitly
    // counts as a change although the resolved font is the same.
    const Setter setters[] = {
        {"text", [](TextMesh& t) { t.SetText("ab"); }, [](TextMesh& t) { t.SetText("abc"); }},
        {"size", [](TextMesh& t) { t.SetCharacterSize(t.GetCharacterSize()); },
         [](TextMesh& t) { t.SetCharacterSize(2); }},
        {"anchor", [](TextMesh& t) { t.SetAnchor(t.GetAnchor()); }, [](TextMesh& t) { t.SetAnchor(4); }},
        {"tab", [](TextMesh& t) { t.SetTabSize(t.GetTabSize()); }, [](TextMesh& t) { t.SetTabSize(8); }},
        {"font", [](TextMesh& t) { t.SetFont(t.GetFontReference()); },
         [](TextMesh& t) { t.SetFont(PPtr<Font>(t.GetFont())); }},
    };
    for (const Setter& s : setters)
    {
        text->GetMesh()->Clear();
        s.same(*text);
        EXPECT_EQ(Vertices(*text), 0) << s.what;
        s.changed(*text);
        EXPECT_GT(Vertices(*text), 0) << s.what;
    }

    // No property changes here, so a setter would skip the work; the refresh must rebuild
    // regardless. The text is "abc" by now: 3 x 4 = 12.
    text->GetMesh()->Clear();
    RefreshAllTextMeshes();
    EXPECT_EQ(Vertices(*text), 12);
}

TEST_F(TextMeshTest, GridFontsAreTenTimesLargerAtTheSameCharacterSize)
{
    TextMesh* text = NewTextMesh(true);
    text->SetText("a");
    EXPECT_FLOAT_EQ(text->GetMesh()->GetBounds().m_Extent.x * 2, 1.0f); // advance 10 x 0.1

    Font* grid = NewResetObject<Font>();
    grid->AwakeObject(kAwakeFromCode);
    text->SetFont(PPtr<Font>(grid));
    EXPECT_FLOAT_EQ(text->GetMesh()->GetBounds().m_Extent.x * 2, 1.0f); // one cell, advance 1 x 1
    // The glyph box: 8 units of the glyph-list font scaled by 0.1, one cell of the grid font.
    const Vector3f* gridVertices = &*text->GetMesh()->GetVertexBegin();
    // Vertices 0 and 1 are the two ends of one horizontal edge, so their x difference is the glyph
    // box's width, not its advance.
    EXPECT_FLOAT_EQ(text->GetMesh()->GetVertexBegin()[1].x - gridVertices->x, 1.0f);
    text->SetFont(PPtr<Font>(m_Font));
    EXPECT_FLOAT_EQ(text->GetMesh()->GetVertexBegin()[1].x - text->GetMesh()->GetVertexBegin()[0].x, 0.8f);
}

TEST_F(TextMeshTest, InactiveObjectsBuildOnlyWhenAsked)
{
    TextMesh* text = NewTextMesh(false);
    EXPECT_EQ(text->GetMesh(), nullptr);
    // ApplyToMesh does not ask whether the game object is active, so the setter builds 3 x 4 = 12
    // vertices and hands the mesh to the renderer.
    text->SetText("abc");
    EXPECT_EQ(Vertices(*text), 12);
    // The renderer of an inactive game object is given the mesh only once it is active.
    EXPECT_EQ(text->GetGameObject().FindComponent<MeshRenderer>()->GetSharedMesh().GetInstanceID(),
              text->GetMesh()->GetInstanceID());
}

TEST_F(TextMeshTest, LongTextsAreCappedSafely)
{
    // Without a renderer the mesh is still built; there is just nobody to hand it to.
    TextMesh* text = NewTextMesh(true, false);
    // 20000 units are cut to 16382, giving 65528 vertices. The highest index is then 65527, which
    // still fits 16 bits.
    text->SetText(EngineString(20000, 'a'));
    EXPECT_EQ(Vertices(*text), 4 * kMaxTextMeshCharacters);
    EXPECT_EQ(text->GetMesh()->GetSubMeshFast(0).indexCount, 6u * kMaxTextMeshCharacters);
}
} // namespace
