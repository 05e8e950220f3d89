// The render manager's shader operations: the warm-up of every loaded shader and the quality rule for passes. Kept
// apart from the camera loops, which need the camera's declarations, while these need the shader library's.
#include "Runtime/Camera/RenderManager.h"

#include "External/lustrel/Library/ParsedShader.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Pass.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <chrono>
#include <cstring>
#include <unordered_set>

// --- Shader warm-up ---

namespace
{
// The vertex layout of the warm-up triangle: all six channels (position, normal, colour, two uv sets, tangent).
constexpr UInt32 kWarmupChannelMask = 63;
// The clear in WarmupAllShaders covers three of these, 180 bytes, so the size must agree with the
// stride of a chunk made for the mask above.
constexpr int kWarmupVertexBytes = 60;

// One instance serves the whole warm-up, so a pass or program reached through several shaders is
// handled once. The sets hold addresses only to compare them.
struct WarmupState
{
    ChunkedVBO& vbo;
    std::unordered_set<const Pass*> warmedPasses;
    std::unordered_set<const Program*> warmedPrograms;
};

// Draws the triangle already sitting in the chunked buffer, so WarmupAllShaders must have filled
// and released the chunk first. When Apply returns null there are no channels to bind and nothing
// is drawn.
void DrawWarmupTriangle(WarmupState& state, Pass& pass, const RuntimePropertySheet* properties)
{
    if (const VertexChannelBindings* channels = pass.Apply(properties))
        state.vbo.DrawChunk(*channels, 1);
}

// Returns how many keyword combinations it went through, 0 for a pass that is skipped.
int WarmupPass(WarmupState& state, Pass& pass, const RuntimePropertySheet* properties)
{
    // The kind is tested first, so only normal passes enter the set; insert reports false for a
    // pass already seen.
    if (pass.GetKind() != kPassNormal || !state.warmedPasses.insert(&pass).second)
        return 0;
    Program* vertex = pass.GetProgram(kParsedVertexProgram);
    Program* fragment = pass.GetProgram(kParsedFragmentProgram);
    // The program with more variants decides how many combinations the pass has; the fragment program on a tie.
    Program* program = fragment;
    // The null test must come first, as it keeps the count comparison from reading a missing
    // fragment program. With 4 vertex and 2 fragment variants the vertex program is taken.
    if (program == nullptr || (vertex != nullptr && vertex->GetVariantCount() > fragment->GetVariantCount()))
        program = vertex;
    if (program == nullptr)
    {
        DrawWarmupTriangle(state, pass, properties);
        return 1;
    }
    // A program shared by several passes is run through with the first of them; the later ones add
    // 0.
    if (!state.warmedPrograms.insert(program).second)
        return 0;
    int combinations = 0;
    for (int i = 0; i < program->GetVariantCount(); ++i)
    {
        // This overwrites the process-wide keywords, which is why WarmupShader saves and restores
        // them around its passes.
        GlobalShaderKeywords() = program->GetVariantKeywords(i);
        DrawWarmupTriangle(state, pass, properties);
        ++combinations;
    }
    return combinations;
}

int WarmupShader(WarmupState& state, IntShader& shader)
{
    // This has to be a copy: a reference would follow the changes WarmupPass makes.
    const ShaderKeywordMask keywords = GlobalShaderKeywords();
    int combinations = 0;
    for (const SubShaderPtr& subShader : shader.GetSubShaders())
    {
        for (Pass* pass : subShader->GetPasses())
        {
            if (pass != nullptr)
                combinations += WarmupPass(state, *pass, shader.GetPropertySheet());
        }
    }
    GlobalShaderKeywords() = keywords;
    return combinations;
}
} // namespace

void WarmupAllShaders()
{
    const auto start = std::chrono::steady_clock::now();
    GfxDevice& device = CurrentGfxDevice();
    ChunkedVBO* vbo = device.GetChunkedVBO();
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    // The chunk is requested before any matrix is touched, so this early return has nothing to
    // restore.
    if (vbo == nullptr || !vbo->GetChunk(kWarmupChannelMask, 3, 0, ChunkedVBO::kTriangles, &vertices, &indices))
        return;
    // Three identical vertices make a triangle without area; the draws matter for the state they
    // set up, not for pixels.
    std::memset(vertices, 0, 3 * kWarmupVertexBytes);
    vbo->ReleaseChunk(3, 0);

    DeviceMatrixState matrices;
    // Saved before the orthographic matrix replaces the current ones, and restored after the last
    // draw.
    matrices.Save(device);
    LoadFullScreenOrthoMatrix(-1.0f, 100.0f);

    WarmupState state{*vbo, {}, {}};
    dynamic_array<SInt32> shaderIDs(kMemTempAlloc);
    Object::FindInstanceIDsOfClass(kClassIDShader, &shaderIDs, true);
    int shaderCount = 0;
    int combinations = 0;
    for (SInt32 instanceID : shaderIDs)
    {
        Object* object = Object::FindByInstanceID(instanceID);
        // The cast below is unchecked, so the class is tested here.
        if (!Object::ClassDerivesFrom(object, kClassIDShader))
            continue;
        IntShader* parsed = static_cast<Shader*>(object)->GetParseResult();
        if (parsed == nullptr)
            continue;
        ++shaderCount;
        combinations += WarmupShader(state, *parsed);
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ConsolePrintf("Shader warmup: %i shaders %i combinations %.3fs\n", shaderCount, combinations, seconds);
    matrices.Restore(device);
}

bool PassAllowedByQuality(int passIndex, Material& material)
{
    const IntShader* parsed = material.GetShader()->GetParseResult();
    if (parsed == nullptr || parsed->GetSubShaders().empty())
        return false;
    // The material's passes are those of its shader's first subshader; an index past them names no pass.
    const EngineVector<Pass*>& passes = parsed->GetSubShaders().front()->GetPasses();
    if (passIndex < 0 || passIndex >= int(passes.size()) || passes[passIndex] == nullptr)
        return false;
    // Only the low 16 bits count as requirements: a word of 0x30000 has none and the pass is
    // allowed.
    const int requirements = passes[passIndex]->GetLightModeWord() & 0xFFFF;
    if (requirements == 0)
        return true;
    // This compares the whole requirement, not one bit, so soft vegetation combined with a further
    // requirement is refused.
    if (requirements == kLightModeOptionSoftVegetation)
        return IsSoftVegetationEnabled();
    return false;
}
