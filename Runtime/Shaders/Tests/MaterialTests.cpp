// The material asset: how its render queue follows its shader, how colours move between the saved gamma values and
// a linear sheet, its stored form through every transfer back end, and the private copies made for owners.

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/Gfx/GpuProgramTestDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace transfertest;

namespace
{
// Without a Queue tag this shader gives queue 2000. The 0.25 of _Shininess is the value later
// tests take as the untouched default.
const char* const kOpaqueText = "Shader \"Test/Opaque\" {"
                                " Properties { _Color (\"Color\", Color) = (1, 1, 1, 1)"
                                " _Shininess (\"Shininess\", Range (0, 1)) = 0.25"
                                " _MainTex (\"Base\", 2D) = \"white\" { } }"
                                " SubShader { Pass { Color [_Color] } } }";
// The Queue tag gives 3000, so a change between the two shaders shows in the queue.
const char* const kTransparentText = "Shader \"Test/Transparent\" {"
                                     " Properties { _Color (\"Color\", Color) = (1, 1, 1, 1) }"
                                     " SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { Color [_Color] } } }";

// Walks to the child at the given position and answers a reference into the tree, so the tree must
// outlive the result. The index isn't checked and must be below the number of children.
const TypeTree& Nth(const TypeTree& tree, int index)
{
    return *std::next(tree.m_Children.begin(), index);
}

class MaterialTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The classes are registered before their initialize callbacks run, and both happen before
        // a test creates a Shader or Material by its class ID.
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Shader,
                                &RegisterClass_Material});
        RunClassInitializeCallbacks();
        SetGfxDevice(TAVIX_NEW(GpuProgramTestDevice, kMemRenderer)(kGfxBackendOpenGL));
        SetCurrentColorSpace(kGammaColorSpace);
    }
    void TearDown() override
    {
        // The colour space is global state and one test leaves it linear, so it is put back here
        // even when that test stops early.
        SetCurrentColorSpace(kGammaColorSpace);
        // Objects go first, while the shader class, the device and the registry they were made
        // under are still up. Tests therefore never delete what they create.
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        DestroyGfxDevice();
        ResetClassRegistry();
    }

    static Shader* NewShader(const char* text)
    {
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        // A text that is refused counts as a failure, but the shader is still returned:
        // ASSERT_TRUE can't be used in a function that returns a value.
        EXPECT_TRUE(shader->SetScript(text));
        return shader;
    }
    static Material* NewMaterial()
    {
        return static_cast<Material*>(
            Object::CreateObjectOfClass(kClassIDMaterial, 0, kMemBaseObject, kCreateObjectDefault));
    }
    // A material as the loader leaves it: read from the stored form of the given one, awoken, without a sheet.
    static Material* Reload(Material& source)
    {
        Material* loaded = NewMaterial();
        // Only what the transfer stores comes across. Run-time state of the source, such as its
        // sheet or a queue set by script, stays behind.
        Read(*loaded, Written(source));
        loaded->AwakeObject(kAwakeReadOnMainThread);
        return loaded;
    }

    const FastPropertyName kColor{"_Color"};
    const FastPropertyName kShininess{"_Shininess"};
    const FastPropertyName kMainTex{"_MainTex"};
};

TEST_F(MaterialTest, RenderQueueFollowsTheShaderUntilAScriptSetsIt)
{
    Shader* opaque = NewShader(kOpaqueText);
    Shader* transparent = NewShader(kTransparentText);
    Material* material = NewMaterial();
    EXPECT_EQ(material->GetRawRenderQueue(), 2000) << "before any sheet build";

    // The steps run in order on one material, so each expected queue depends on the steps before
    // it, and moving one changes the meaning of those after it.
    struct Step
    {
        const char* what;
        std::function<void(Material&)> run;
        int expected;
    };
    // An opaque material, whose queue of 2000 would replace the script's 3100 if copying
    // properties also copied the queue.
    Material* other = Material::CreateWithShader(opaque, 0);
    // The first two steps follow the shader, 3000 and then 2000. Once the script has set 3100,
    // neither the transparent shader, a copy, a rebuild nor a null shader may move it.
    const Step steps[] = {
        {"shader set", [&](Material& m) { m.SetShader(transparent); }, 3000},
        {"back to opaque", [&](Material& m) { m.SetShader(opaque); }, 2000},
        {"script sets 3100", [](Material& m) { m.SetCustomRenderQueue(3100); }, 3100},
        {"shader change", [&](Material& m) { m.SetShader(transparent); }, 3100},
        {"copy of properties", [&](Material& m) { m.CopyPropertiesFromMaterial(other); }, 3100},
        {"sheet rebuild", [](Material& m) { m.BuildRuntimeProperties(); }, 3100},
        {"shader dropped", [](Material& m) { m.SetShader(nullptr); }, 3100},
    };
    for (const Step& step : steps)
    {
        step.run(*material);
        EXPECT_EQ(material->GetRenderQueue(), step.expected) << step.what;
    }

    // With the transparent shader set, the copy's 3000 can be told apart from both the script's
    // 3100 and the opaque 2000.
    material->SetShader(transparent);
    Material* created = Material::CreateFromMaterial(*material, 0);
    EXPECT_EQ(created->GetRenderQueue(), 3000) << "a created copy follows its shader again";

    Material* fromText = Material::CreateWithShaderText(kTransparentText, 0);
    EXPECT_STREQ(fromText->GetName(), "Test/Transparent");
    EXPECT_EQ(fromText->GetRenderQueue(), 3000);
    // The material must also be known to its shader: the shader's first listed user is this very
    // object.
    EXPECT_EQ(fromText->GetShader()->GetMaterialUsers().begin()->GetInstanceID(), fromText->GetInstanceID());
}

TEST_F(MaterialTest, ColoursAreSavedInGammaAndHeldInTheRenderingSpace)
{
    Shader* shader = NewShader(kOpaqueText);
    // inSheet is expected after a whole colour was loaded or set, componentZeroInSheet after red
    // alone was set through SetColorComponent.
    struct Case
    {
        int colorSpace;
        float inSheet;
        float componentZeroInSheet;
    };
    // The sRGB curve at one half: ((0.5 + 0.055) / 1.055) ^ 2.4 = 0.21404. In gamma space the
    // sheet holds the 0.5 unchanged.
    const float linearHalf = 0.21404f;
    for (const Case& c : {Case{kGammaColorSpace, 0.5f, 0.5f}, Case{kLinearColorSpace, linearHalf, linearHalf}})
    {
        SCOPED_TRACE(c.colorSpace);
        // Set before the material is loaded, because saved colours are converted on their way into
        // the sheet.
        SetCurrentColorSpace(c.colorSpace);
        Material* source = Material::CreateWithShader(shader, 0);
        // Written straight into the saved values, past the source's own sheet. Reloading then
        // gives a material whose sheet has to be built from what was saved.
        source->GetSavedProperties().m_Colors[kColor] = ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f);
        Material* material = Reload(*source);

        const Vector4f* held = material->GetRuntimeSheet().FindVector(kColor);
        ASSERT_NE(held, nullptr);
        EXPECT_NEAR(held->x, c.inSheet, 1e-4f);
        EXPECT_NEAR(held->z, c.inSheet, 1e-4f);
        EXPECT_FLOAT_EQ(held->w, 0.5f) << "alpha is never converted";
        const ColorRGBA read = material->GetColor(kColor);
        // Reading converts back, so the linear case goes from 0.5 to 0.21404 and to 0.5 again;
        // hence a tolerance here and an exact check for alpha.
        EXPECT_NEAR(read.r, 0.5f, 1e-5f);
        EXPECT_FLOAT_EQ(read.a, 0.5f);

        material->SetColor(kColor, ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f));
        EXPECT_FLOAT_EQ(material->GetSavedProperties().m_Colors[kColor].r, 0.5f) << "saved as given";
        EXPECT_NEAR(material->GetRuntimeSheet().FindVector(kColor)->y, c.inSheet, 1e-4f);

        // Components count from 0 for red to 3 for alpha. Alpha was 1 after SetColor and must
        // arrive as 0.5 unconverted, while red must be converted just as in a whole colour.
        material->SetColorComponent(kColor, 3, 0.5f);
        material->SetColorComponent(kColor, 0, 0.5f);
        EXPECT_FLOAT_EQ(material->GetRuntimeSheet().FindVector(kColor)->w, 0.5f);
        EXPECT_NEAR(material->GetRuntimeSheet().FindVector(kColor)->x, c.componentZeroInSheet, 1e-4f);
        // If the index were clamped to 3, the 9 would turn up in alpha.
        material->SetColorComponent(kColor, 4, 9.0f);
        EXPECT_FLOAT_EQ(material->GetSavedProperties().m_Colors[kColor].a, 0.5f) << "component 4 changes nothing";

        // A vector the shader does not declare as a colour is stored as given.
        const FastPropertyName plain("_PlainVector");
        material->SetColor(plain, ColorRGBA(0.5f, 0.5f, 0.5f, 0.5f));
        // This also holds in the linear case, where a declared colour would read 0.21404.
        EXPECT_FLOAT_EQ(material->GetRuntimeSheet().FindVector(plain)->x, 0.5f);
    }
}

TEST_F(MaterialTest, SavedPropertiesSurviveEveryTransferBackEnd)
{
    Shader* shader = NewShader(kOpaqueText);
    Material* source = Material::CreateWithShader(shader, 0);
    TavixPropertySheet& saved = source->GetSavedProperties();
    saved.m_Floats[kShininess] = 0.75f;
    saved.m_Colors[kColor] = ColorRGBA(0.1f, 0.2f, 0.3f, 0.4f);
    TavixTexEnv& env = saved.m_TexEnvs[kMainTex];
    env.m_Scale = Vector2f(2.0f, 3.0f);
    env.m_Offset = Vector2f(0.5f, 0.25f);
    // No texture with this ID is made here. Only the number has to survive the trip.
    env.m_Texture = PPtr<Texture>(4242);
    env.rotation = 45.0f; // never stored

    // The trip keeps the stored bytes, their type tree and the copies read back, and the rest of
    // the test works on all three. The callback supplies the materials that are read into.
    const RoundTrip<Material> trip = RoundTripThroughEveryReader(*source, [&] { return NewMaterial(); });
    const Bytes& bytes = trip.stored.bytes;
    const TypeTree& tree = trip.stored.tree;
    trip.ForEachCopy(
        [&](Material& copy)
        {
            EXPECT_EQ(copy.GetShaderRef(), shader->GetInstanceID());
            const TavixPropertySheet& read = copy.GetSavedProperties();
            // Comparing sizes as well catches entries that a reader adds or loses beside the one
            // checked by name.
            EXPECT_EQ(read.m_Floats.size(), saved.m_Floats.size());
            EXPECT_FLOAT_EQ(read.m_Floats.at(kShininess), 0.75f);
            EXPECT_FLOAT_EQ(read.m_Colors.at(kColor).b, 0.3f);
            const TavixTexEnv& readEnv = read.m_TexEnvs.at(kMainTex);
            EXPECT_FLOAT_EQ(readEnv.m_Scale.y, 3.0f);
            EXPECT_FLOAT_EQ(readEnv.m_Offset.x, 0.5f);
            EXPECT_EQ(readEnv.m_Texture.GetInstanceID(), 4242);
            // The source had 45, so 0 shows that the field was left out of the stored form.
            EXPECT_FLOAT_EQ(readEnv.rotation, 0.0f);
        });

    // The reference walk visits the shader, then each texture, and writes the new IDs back.
    struct Shift : ReferenceRemapFunctor
    {
        std::vector<SInt32> seen;
        SInt32 Remap(SInt32 instanceID, UInt32) override
        {
            // The IDs are kept in the order they are asked for, since the test checks the order of
            // the walk as well as its contents.
            seen.push_back(instanceID);
            // A fixed offset makes each replaced ID easy to recognise: 4242 has to come back as
            // 5242.
            return instanceID + 1000;
        }
    } shift;
    ReferenceRemapTransfer remap(0, true);
    remap.SetFunctor(&shift);
    // This is the trip's own copy and remapping changes its references, so it comes after the
    // checks on all copies.
    Material* binary = &trip.Loaded(Reader::kBinary);
    binary->TransferRemap(remap);
    EXPECT_EQ(shift.seen, (std::vector<SInt32>{shader->GetInstanceID(), 4242}));
    EXPECT_EQ(binary->GetShaderRef(), shader->GetInstanceID() + 1000);
    EXPECT_EQ(binary->GetSavedProperties().m_TexEnvs.at(kMainTex).m_Texture.GetInstanceID(), 5242);

    // Names are stored as their text, under the layout's own type names.
    ASSERT_EQ(tree.m_Version, 3);
    // The saved properties are the last child of the material's node, which is also how the loop
    // over older layouts finds them.
    const TypeTree& sheetNode = tree.m_Children.back();
    EXPECT_EQ(sheetNode.m_Type, "TavixPropertySheet");
    EXPECT_EQ(sheetNode.m_Version, 2);
    // Child 0 of the sheet is the texture map, child 0 of that holds its elements, and child 1
    // there describes one element, a pair whose two children are the key and the value.
    const TypeTree& pair = Nth(Nth(Nth(sheetNode, 0), 0), 1);
    EXPECT_EQ(Nth(pair, 0).m_Type, "FastPropertyName");
    EXPECT_EQ(Nth(Nth(pair, 0), 0).m_Name, "name");
    EXPECT_EQ(Nth(Nth(pair, 0), 0).m_Type, "string");
    EXPECT_EQ(Nth(pair, 1).m_Type, "TavixTexEnv");
    // The raw bytes are searched as characters, which finds the name only if it was written out as
    // text.
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("_Shininess"), std::string::npos);

    // Older layouts keep the shader and none of the saved values.
    for (int which = 0; which < 2; ++which)
    {
        // Each round lowers one version in a copy of the tree: the material's from 3 to 2, then
        // the sheet's from 2 to 1. The bytes stay the same, so only the version can make the
        // reader drop the saved values.
        TypeTree older = tree;
        (which == 0 ? older.m_Version : older.m_Children.back().m_Version) = which == 0 ? 2 : 1;
        Material* old = NewMaterial();
        SafeRead(*old, older, bytes);
        EXPECT_EQ(old->GetShaderRef(), shader->GetInstanceID()) << which;
        EXPECT_TRUE(old->GetSavedProperties().m_Floats.empty()) << which;
        EXPECT_TRUE(old->GetSavedProperties().m_TexEnvs.empty()) << which;
    }
}

TEST_F(MaterialTest, SavedValuesOverShaderDefaultsAndUndeclaredValuesLastOneBuild)
{
    Shader* shader = NewShader(kOpaqueText);
    // Creating from a shader takes the shader's name and fills the saved values with its defaults,
    // which is where the 0.25 below comes from.
    Material* material = Material::CreateWithShader(shader, 0);
    EXPECT_STREQ(material->GetName(), "Test/Opaque");
    EXPECT_FLOAT_EQ(material->GetSavedProperties().m_Floats.at(kShininess), 0.25f);
    EXPECT_EQ(material->GetSavedProperties().m_Colors.count(FastPropertyName("_MainTex_ST")), 0u)
        << "a texture's companion vector is not a saved colour";

    material->SetFloat(kShininess, 0.5f);
    const FastPropertyName undeclared("_Undeclared");
    // The shader does not declare this name, so the value lives in the sheet alone and has no
    // saved entry to come back from.
    material->SetFloat(undeclared, 2.0f);
    EXPECT_FLOAT_EQ(material->GetFloat(undeclared), 2.0f);
    EXPECT_TRUE(material->HasChanged());
    // Setting the same shader again still rebuilds the sheet from the saved values. _Undeclared is
    // gone and reads 0, while _Shininess returns as 0.5 and not as its default of 0.25.
    material->SetShader(shader);
    EXPECT_FLOAT_EQ(material->GetFloat(undeclared), 0.0f);
    EXPECT_FLOAT_EQ(material->GetFloat(kShininess), 0.5f) << "declared values were saved";

    // Names that were never set answer neutral values: an identity matrix, a colour of zeros and a
    // texture scale of 1.
    const Matrix4x4f matrix = material->GetMatrix(FastPropertyName("_Absent"));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(matrix.GetPtr()[i], Matrix4x4f::identity.GetPtr()[i]) << i;
    const ColorRGBA absent = material->GetColor(FastPropertyName("_Absent"));
    EXPECT_EQ(absent.r + absent.g + absent.b + absent.a, 0.0f);
    EXPECT_FLOAT_EQ(material->GetTextureScale(FastPropertyName("_Absent")).x, 1.0f);
    // The new scale must reach both the value the getter answers and the saved one; y is checked
    // through the first and x through the second.
    material->SetTextureScale(kMainTex, Vector2f(4.0f, 5.0f));
    EXPECT_FLOAT_EQ(material->GetTextureScale(kMainTex).y, 5.0f);
    EXPECT_FLOAT_EQ(material->GetSavedProperties().m_TexEnvs.at(kMainTex).m_Scale.x, 4.0f);
}

TEST_F(MaterialTest, AMissingShaderDrawsWithTheDefaultShader)
{
    // The transparent shader is used because its Queue tag would be visible if the tag lookup
    // below still reached it.
    Shader* shader = NewShader(kTransparentText);
    Material* material = Material::CreateWithShader(shader, 0);
    EXPECT_EQ(material->GetShader(), shader);
    DestroyObjectInstance(shader);
    // After this rebuild the material, whose shader has been destroyed, answers the default shader
    // and not a null pointer.
    material->BuildRuntimeProperties();
    ASSERT_NE(material->GetShader(), nullptr);
    EXPECT_EQ(material->GetShader(), Shader::DefaultShader());
    EXPECT_EQ(material->GetTag("Queue", true, "none"), "none") << "tags answer the default, not the default shader's";
    EXPECT_EQ(material->FindShaderDependency("Anything"), nullptr);

    // Capturing has to begin before the call, as the message is the only result a null source
    // gives.
    LogCapture log;
    material->CopyPropertiesFromMaterial(nullptr);
    EXPECT_NE(log.Text().find("Trying to copy properties from null material."), std::string::npos);
}

TEST_F(MaterialTest, AnInstanceOfANeverUsedMaterialKeepsItsSavedValuesAndQueue)
{
    Shader* shader = NewShader(kOpaqueText);
    Material* source = Material::CreateWithShader(shader, 0);
    source->SetName("Shared");
    // 0.9 differs from the shader default of 0.25, so an instance that merely took the defaults
    // would be noticed.
    source->GetSavedProperties().m_Floats[kShininess] = 0.9f;
    source->SetCustomRenderQueue(2600);
    Material* loaded = Reload(*source);
    loaded->SetCustomRenderQueue(2600); // the queue is run-time state; a script set it on the loaded material
    // The rest of the test depends on this: with a sheet already built, the instance could take
    // its values from there and the saved ones would go untested.
    ASSERT_EQ(loaded->GetRuntimeSheetIfBuilt(), nullptr);

    Material* owner = NewMaterial();
    Material* instance = MakeMaterialInstance(loaded, owner, false);
    ASSERT_NE(instance, loaded);
    EXPECT_STREQ(instance->GetName(), "Shared (Instance)");
    EXPECT_EQ(instance->GetOwnerInstanceID(), owner->GetInstanceID());
    EXPECT_EQ(instance->GetShaderRef(), shader->GetInstanceID());
    // The raw value carries the script flag beside the number, so the instance goes on ignoring
    // its shader's queue. This differs from CreateFromMaterial, whose copy follows the shader
    // again.
    EXPECT_EQ(UInt32(instance->GetRawRenderQueue()), 2600u | Material::kScriptQueueBit);
    EXPECT_FLOAT_EQ(instance->GetSavedProperties().m_Floats.at(kShininess), 0.9f);
    // The getter is checked besides the saved value, so the instance's own sheet must have been
    // filled from 0.9 too.
    EXPECT_FLOAT_EQ(instance->GetFloat(kShininess), 0.9f);

    EXPECT_EQ(MakeMaterialInstance(instance, owner, false), instance) << "the owner's copy is answered again";
    // For another owner a copy is made even of a copy, and the suffix is added a second time.
    Material* second = MakeMaterialInstance(instance, NewMaterial(), true);
    EXPECT_STREQ(second->GetName(), "Shared (Instance) (Instance)");

    // A used source hands over its run-time values too.
    loaded->SetMatrix(FastPropertyName("_RunTimeOnly"), Matrix4x4f::identity);
    // The shader does not declare _RunTimeOnly, so the instance can have it only if the source's
    // sheet was handed over.
    Material* fromUsed = MakeMaterialInstance(loaded, NewMaterial(), true);
    EXPECT_TRUE(fromUsed->HasProperty(FastPropertyName("_RunTimeOnly")));
}

TEST_F(MaterialTest, LerpBlendsTheSheetsAndLeavesSavedValues)
{
    Shader* shader = NewShader(kOpaqueText);
    Material* start = Material::CreateWithShader(shader, 0);
    Material* end = Material::CreateWithShader(shader, 0);
    Material* target = Material::CreateWithShader(shader, 0);
    start->SetFloat(kShininess, 0.0f);
    end->SetFloat(kShininess, 1.0f);
    // Unclamped, a factor of 3 between 0 and 1 would give 3.
    LerpMaterials(*target, *start, *end, 3.0f);
    EXPECT_FLOAT_EQ(target->GetFloat(kShininess), 1.0f) << "t is clamped";
    EXPECT_TRUE(target->HasChanged());
    // 0 + (1 - 0) * 0.25 = 0.25. That equals the shader default, but the blend before left 1 in
    // the sheet, so the value must come from this call.
    LerpMaterials(*target, *start, *end, 0.25f);
    EXPECT_FLOAT_EQ(target->GetFloat(kShininess), 0.25f);
    EXPECT_FLOAT_EQ(target->GetSavedProperties().m_Floats.at(kShininess), 0.25f) << "the shader default, untouched";
}

TEST_F(MaterialTest, TheSharedDefaultMaterialIsMadeOnceOnTheDefaultShader)
{
    Material* shared = SharedDefaultMaterial();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(SharedDefaultMaterial(), shared);
    EXPECT_EQ(shared->GetHideFlags(), 13);
    EXPECT_EQ(shared->GetShader(), Shader::DefaultShader());
    // The new material may be placed at the old address, so the check after this asks for a
    // non-null answer and not for a different pointer.
    DestroyObjectInstance(shared);
    EXPECT_NE(SharedDefaultMaterial(), nullptr) << "made again rather than answered dangling";
}
} // namespace
