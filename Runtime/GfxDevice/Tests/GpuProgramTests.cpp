/*
 * Feeds program texts to a test device and checks which kinds it accepts, what reaches the back
 * end's factory, and which errors or console lines result. It also checks how a program's own
 * support flag combines with the device capabilities. Both the current device and the capabilities
 * are global state, so a scope object installs and clears the device for each case, and the
 * capability test saves and restores the caps around its table.
 */
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Testing/Gfx/GpuProgramTestDevice.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Lets unique_ptr release a device through TAVIX_DELETE with the label it was allocated with. The
// default deleter would use plain delete, which does not pair with TAVIX_NEW.
struct DeviceDeleter
{
    void operator()(GfxDevice* device) const { TAVIX_DELETE(device, kMemRenderer); }
};

// Makes a device of the kind current for one scope.
class CurrentTestDevice
{
public:
    explicit CurrentTestDevice(int kind) : m_Device(TAVIX_NEW(GpuProgramTestDevice, kMemRenderer)(kind))
    {
        // Hands out a plain pointer while m_Device keeps ownership, so the global must be cleared
        // before this object is gone.
        SetGfxDevice(m_Device.get());
    }
    // The destructor body runs before m_Device is destroyed, so the global pointer is cleared
    // while the device still exists. It is set to null rather than back to an earlier device, so
    // these scopes must not be nested.
    ~CurrentTestDevice() { SetGfxDevice(nullptr); }
    GpuProgramTestDevice& operator*() { return *m_Device; }
    GpuProgramTestDevice* operator->() { return m_Device.get(); }

private:
    std::unique_ptr<GpuProgramTestDevice, DeviceDeleter> m_Device;
};

const char* const kRetiredMessage = "@TODO: found ATIfs1.0 shader; those are not supported anymore";
const char* const kErrorMarkerMessage = "Shader had programs with errors, disabling subshader";
} // namespace

TEST(GpuProgramFactoryTest, TextKindsRunOnlyOnTheirDevicesAndUnknownTextsAreReported)
{
    struct Case
    {
        const char* text;
        int device;
        // The expected answer of GpuProgramTextSupported, which takes no device argument and is
        // asked while the row's device is current.
        bool supported;
        GpuProgramTextKind created; // kGpuTextUnknown: no program is made
        const char* passedText;     // what the back end's factory receives
        const char* error;          // the one error entered at line -1, or null
        const char* logged;         // a line the console receives, or null
    };
    // The \"!!GLSL\" and \"!!GLES\" markers are cut off before the back end sees the text:
    // \"!!GLSL\\nvoid main() {}\" arrives as \"\\nvoid main() {}\". The ARB and Direct3D texts
    // arrive whole, including a leading \"3.0-\". A recognized kind on the wrong device gives no
    // program and no error entry, as \"vs_3_0\" on device 0 shows.
    const Case cases[] = {
        {"!!ARBvp1.0\nEND", 0, true, kGpuTextArbVertex, "!!ARBvp1.0\nEND", nullptr, nullptr},
        {"3.0-!!ARBvp1.0\nEND", 0, true, kGpuTextArbVertex, "3.0-!!ARBvp1.0\nEND", nullptr, nullptr},
        {"!!ARBfp1.0\nEND", 0, true, kGpuTextArbFragment, "!!ARBfp1.0\nEND", nullptr, nullptr},
        {"3.0-!!ARBfp1.0\nEND", 0, true, kGpuTextArbFragment, "3.0-!!ARBfp1.0\nEND", nullptr, nullptr},
        {"!!ARBfp1.0\nEND", 1, false, kGpuTextUnknown, nullptr, nullptr, nullptr},
        {"!!GLSL\nvoid main() {}", 0, true, kGpuTextGlsl, "\nvoid main() {}", nullptr, nullptr},
        {"!!GLSL\nvoid main() {}", 1, false, kGpuTextUnknown, nullptr, nullptr, nullptr},
        {"!!GLES\nvoid main() {}", 8, true, kGpuTextGles, "\nvoid main() {}", nullptr, nullptr},
        {"!!GLES\nvoid main() {}", 10, true, kGpuTextGles, "\nvoid main() {}", nullptr, nullptr},
        {"!!GLES\nvoid main() {}", 0, false, kGpuTextUnknown, nullptr, nullptr, nullptr},
        {"!!GLES\nvoid main() {}", 7, false, kGpuTextUnknown, nullptr, nullptr, nullptr},
        {"!!ATIfs1.0\nEND", 0, false, kGpuTextUnknown, nullptr, nullptr, kRetiredMessage},
        {"vs_1_1\nmov oPos, v0", 1, true, kGpuTextD3D9Vertex, "vs_1_1\nmov oPos, v0", nullptr, nullptr},
        {"vs_3_0\nmov oPos, v0", 0, false, kGpuTextUnknown, nullptr, nullptr, nullptr},
        {"ps_2_0\nmov oC0, c0", 1, true, kGpuTextD3D9Pixel, "ps_2_0\nmov oC0, c0", nullptr, nullptr},
        {"vs_dx11 0123", 2, true, kGpuTextD3D11Vertex, "vs_dx11 0123", nullptr, nullptr},
        {"ps_dx11 0123", 1, false, kGpuTextUnknown, nullptr, nullptr, nullptr},
        {"vs_360 0123", 1, false, kGpuTextUnknown, nullptr, nullptr, nullptr},
        {"agal_ps 0123", 0, false, kGpuTextUnknown, nullptr, nullptr, nullptr},
        {"sce_fp_rsx 0123", 4, false, kGpuTextUnknown, nullptr, nullptr, nullptr},
        // Texts of no known kind pass the support test and fail when made.
        {"", 0, true, kGpuTextUnknown, nullptr, "Empty program string", nullptr},
        {"Xyzzy plugh 12345", 0, true, kGpuTextUnknown, nullptr, "Unrecognized program string: Xyzzy plug ...",
         nullptr},
        {"abc", 4, true, kGpuTextUnknown, nullptr, "Unrecognized program string: abc ...", nullptr},
        {"!!arbvp1.0\nEND", 0, true, kGpuTextUnknown, nullptr, "Unrecognized program string: !!arbvp1.0 ...", nullptr},
        {"!!GLS", 0, true, kGpuTextUnknown, nullptr, "Unrecognized program string: !!GLS ...", nullptr},
        {"// compile failed\n!!error\n", 0, true, kGpuTextUnknown, nullptr, nullptr, kErrorMarkerMessage},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\" on device " << c.device);
        // A new device for each row starts the creation counter afresh, so the count below can be
        // compared with exactly 1 or 0.
        CurrentTestDevice device(c.device);
        EXPECT_EQ(GpuProgramTextSupported(c.text), c.supported);

        ShaderErrors errors;
        LogCapture log;
        // Called for unsupported texts too, because the factory itself must turn them down by
        // returning null.
        GpuProgram* program = device->MakeGpuProgram(nullptr, EngineString(c.text), errors);
        const bool created = c.created != kGpuTextUnknown;
        EXPECT_EQ(program != nullptr, created);
        EXPECT_EQ(device->createdCount, created ? 1 : 0);
        if (created)
        {
            EXPECT_EQ(device->createdKind, c.created);
            EXPECT_EQ(device->createdText, c.passedText);
        }
        // The caller owns the returned program, and it is deleted while its device is still in
        // scope. In rows that create nothing the pointer is null here.
        TAVIX_DELETE(program, kGpuProgramLabel);

        // Has to stop the test on a mismatch, since the block below dereferences the first entry
        // and would be invalid on an empty list.
        ASSERT_EQ(errors.GetErrors().size(), c.error != nullptr ? 1u : 0u);
        if (c.error != nullptr)
        {
            const ShaderErrorMessage& entry = *errors.GetErrors().begin();
            // An unrecognized text is quoted up to its first ten characters, then \" ...\":
            // \"Xyzzy plugh 12345\" becomes \"Xyzzy plug ...\", while \"abc\" is quoted whole.
            // Matching is case-sensitive, so \"!!arbvp1.0\" is unrecognized too.
            EXPECT_EQ(entry.message, c.error);
            EXPECT_EQ(entry.line, -1);
            EXPECT_FALSE(entry.warning);
        }
        const std::string text = log.Text();
        // The right-hand side compares pointers, not characters, so a table row must name the
        // constant itself and not repeat its text. Both messages are checked in every row, so a
        // row with null also proves that neither was logged.
        EXPECT_EQ(text.find(kRetiredMessage) != std::string::npos, c.logged == kRetiredMessage);
        EXPECT_EQ(text.find(kErrorMarkerMessage) != std::string::npos, c.logged == kErrorMarkerMessage);
    }
}

TEST(GpuProgramFactoryTest, OwnerAndErrorListReachTheBackEnd)
{
    CurrentTestDevice device(kGfxBackendOpenGL);
    ShaderErrors errors;
    SubProgram* owner = reinterpret_cast<SubProgram*>(&errors); // only compared, never used
    GpuProgram* program = device->MakeGpuProgram(owner, EngineString("!!GLSL x"), errors);
    EXPECT_EQ(device->createdOwner, owner);
    EXPECT_EQ(program->kind, GpuProgram::kCombinedProgram); // as a back end sets it
    EXPECT_FALSE(program->notSupported);
    TAVIX_DELETE(program, kGpuProgramLabel);
    // Read after the deletion above and while the device is in scope, as the count is kept in the
    // device.
    EXPECT_EQ(device->destroyedPrograms, 1);
}

TEST(GpuProgramTest, SupportFollowsTheFlagAndOnOpenGLTheCapsOfTheKind)
{
    // A copy, not a reference: the loop below writes through the reference GetDeviceCaps returns,
    // and this holds the values to put back.
    const DeviceCaps saved = GetDeviceCaps();
    struct Case
    {
        int device;
        int kind;
        bool vertexPrograms, fragmentPrograms, glsl;
        bool notSupported;
        bool supported;
    };
    // On OpenGL kind 0 needs vertex programs, kind 1 fragment programs and kind 2 GLSL, while -1
    // needs none of them. Each of the three kinds is tried once with just its own capability and
    // once with just the other two, so a mix-up between flags fails. The notSupported flag wins
    // even when every capability is present.
    const Case cases[] = {
        {kGfxBackendOpenGL, 0, true, false, false, false, true},
        {kGfxBackendOpenGL, 0, false, true, true, false, false},
        {kGfxBackendOpenGL, 1, false, true, false, false, true},
        {kGfxBackendOpenGL, 1, true, false, true, false, false},
        {kGfxBackendOpenGL, 2, false, false, true, false, true},
        {kGfxBackendOpenGL, 2, true, true, false, false, false},
        {kGfxBackendOpenGL, -1, false, false, false, false, true},
        {kGfxBackendOpenGL, 0, true, true, true, true, false},
        // Other devices do not consult the OpenGL capabilities.
        {kGfxBackendD3D9, 0, false, false, false, false, true},
        {kGfxBackendGLES20, 2, false, false, false, false, true},
        {kGfxBackendD3D9, 1, true, true, true, true, false},
    };
    int destroyed = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "device " << c.device << " kind " << c.kind);
        CurrentTestDevice device(c.device);
        // Taken once the row's device is current, then overwritten field by field, so no row
        // inherits these three flags from the row before.
        DeviceCaps& caps = GetDeviceCaps();
        caps.supportsVertexPrograms = c.vertexPrograms;
        caps.supportsFragmentPrograms = c.fragmentPrograms;
        caps.supportsGLSL = c.glsl;
        CountingGpuProgram program(&destroyed);
        program.kind = c.kind;
        program.notSupported = c.notSupported;
        // EXPECT rather than ASSERT matters here: a failed ASSERT would return from the test and
        // skip the restoring of the caps after the loop.
        EXPECT_EQ(program.IsSupported(), c.supported);
    }
    GetDeviceCaps() = saved;
}
