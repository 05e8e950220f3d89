// The OpenGL device's program half: making programs of the text kinds it runs, the two program slots with their
// cache, parameter upload at bind time and the built-in matrices before each draw.

#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParamList.h"
#include "Runtime/GfxDevice/SubProgram.h"
#include "Runtime/GfxDevice/opengl/ArbGpuProgram.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GlslGpuProgram.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <algorithm>

namespace
{
// Slot numbers index m_ProgramSlots directly, but m_BuiltinMatrixIndices by slot minus one.
const int kVertexSlot = 1;
const int kFragmentSlot = 2;
// Collected values up to this size live on the stack.
const int kStackValueBytes = 2000;

// Meant for the two ARB kinds only: every other value, the GLSL kind included, yields the fragment
// target, so callers sort out GLSL first.
unsigned ArbTarget(int kind)
{
    return kind == GpuProgram::kVertexProgram ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
}

// A sub-program whose program this device can bind: made, and built without failing.
GpuProgram* UsableProgram(SubProgram* program)
{
    if (program == nullptr || program->gpuProgram == nullptr || program->gpuProgram->notSupported)
        return nullptr;
    return program->gpuProgram;
}

int ProgramMatrixIndex(const char* name)
{
    // Stays -1 unless the lookup writes an index; PrepareDrawState takes a negative index as "no
    // such matrix".
    int index = -1;
    BuiltinParams::Build();
    BuiltinParams::FindProgramMatrix(name, &index);
    return index;
}

// The collected values of one program: on the stack when small.
class ProgramValues
{
public:
    // The returned pointer leads into this object, which has to outlive the upload. Null means
    // there is nothing to upload, because the sub-program or its list for this fog mode is
    // missing.
    UInt8* Collect(SubProgram* program, int fogMode, const RuntimePropertySheet* props)
    {
        if (program == nullptr || program->paramListForFogMode[fogMode] == nullptr)
            return nullptr;
        GpuProgramParamList& params = *program->paramListForFogMode[fogMode];
        UInt8* values = m_Stack;
        // 1999 bytes still fit the stack path, 2000 already go to the heap.
        if (params.GetValuesSize() >= kStackValueBytes)
        {
            m_Heap.resize_zeroed(std::uint32_t(params.GetValuesSize()));
            values = m_Heap.begin();
        }
        params.CollectValues(props, values);
        return values;
    }

private:
    alignas(16) UInt8 m_Stack[kStackValueBytes];
    dynamic_array<UInt8> m_Heap{kMemRenderer};
};
} // namespace

// The text kind settles the class, and GetGpuProgramForFog later downcasts by the program's kind,
// so a new text kind needs a case in both. GLSL text without an owner and unknown kinds give null,
// which UsableProgram treats as nothing to bind.
GpuProgram* GfxDeviceGL::CreateGpuProgram(GpuProgramTextKind kind, SubProgram* owner, const char* text,
                                          ShaderErrors& errors)
{
    switch (kind)
    {
    case kGpuTextArbVertex:
        return TAVIX_NEW(ArbGpuProgram, kGpuProgramLabel)(*this, text, kVertexSlot, GpuProgram::kVertexProgram);
    case kGpuTextArbFragment:
        return TAVIX_NEW(ArbGpuProgram, kGpuProgramLabel)(*this, text, kFragmentSlot, GpuProgram::kFragmentProgram);
    case kGpuTextGlsl:
        if (owner == nullptr)
            return nullptr;
        return TAVIX_NEW(GlslGpuProgram, kGpuProgramLabel)(*this, owner, text, errors);
    default:
        return nullptr;
    }
}

unsigned GfxDeviceGL::GetGpuProgramForFog(SubProgram* program, int fogMode)
{
    GpuProgram* gpuProgram = program != nullptr ? program->gpuProgram : nullptr;
    if (gpuProgram == nullptr)
        return 0;
    // The kind is the only guard on these casts: whatever is not a combined program is taken for
    // an ARB one. notSupported is not looked at here; BindGpuPrograms and BindGLProgramSlot filter
    // through UsableProgram first.
    if (gpuProgram->kind == GpuProgram::kCombinedProgram)
        return static_cast<GlslGpuProgram*>(gpuProgram)->GetGlslProgramForFog(fogMode);
    return static_cast<ArbGpuProgram*>(gpuProgram)->GetArbProgramForFog(fogMode);
}

void GfxDeviceGL::BindGpuPrograms(SubProgram* vertex, SubProgram* fragment, const RuntimePropertySheet* props)
{
    // The clamp keeps the mode inside paramListForFogMode. BindGpuProgramPair and
    // ApplyPendingPropertyBlock use the same expression, so that under one fog mode all three pick
    // the same list.
    const int fogMode = std::clamp(int(m_FogParams.mode), 0, SubProgram::kFogModeCount - 1);
    // A list that is not final yet belongs to a fog variant that was never built: building it fills the list.
    for (SubProgram* program : {vertex, fragment})
    {
        // Has to come before the values are collected: their size and layout are read from the
        // list, which an unbuilt variant has not filled yet.
        if (UsableProgram(program) != nullptr && program->paramListForFogMode[fogMode] != nullptr &&
            program->paramListForFogMode[fogMode]->GetState() != GpuProgramParamList::kStateFinal)
            GetGpuProgramForFog(program, fogMode);
    }
    // Both live to the end of this function because BindGpuProgramPair reads straight from their
    // buffers.
    ProgramValues vertexValues;
    ProgramValues fragmentValues;
    UInt8* vertexBuffer = UsableProgram(vertex) != nullptr ? vertexValues.Collect(vertex, fogMode, props) : nullptr;
    UInt8* fragmentBuffer =
        UsableProgram(fragment) != nullptr ? fragmentValues.Collect(fragment, fogMode, props) : nullptr;
    BindGpuProgramPair(vertex, fragment, vertexBuffer, fragmentBuffer);
}

void GfxDeviceGL::BindGpuProgramPair(SubProgram* vertex, SubProgram* fragment, const UInt8* vertexValues,
                                     const UInt8* fragmentValues)
{
    const int fogMode = std::clamp(int(m_FogParams.mode), 0, SubProgram::kFogModeCount - 1);
    GpuProgram* vertexProgram = UsableProgram(vertex);
    GpuProgram* fragmentProgram = UsableProgram(fragment);
    const bool glslPair = vertexProgram != nullptr && vertexProgram->kind == GpuProgram::kCombinedProgram;

    // Binding comes before the upload, since parameters go to whatever program is bound. It also
    // comes before the matrix indices are set, because unbinding through ForgetGLProgramSlot
    // resets them.
    BindGLProgramSlot(fogMode, kVertexSlot, vertexProgram != nullptr ? vertex : nullptr);
    // A pointer into the sub-program's own list, not a copy. It first falls back to the empty set,
    // so that PrepareDrawState cannot use the indices of the previous program.
    m_BuiltinMatrixIndices[0] = &m_NoProgramMatrixIndices;
    if (vertexProgram != nullptr)
    {
        const GpuProgramParamList& params = *vertex->paramListForFogMode[fogMode];
        // Without values the program is still bound and its built-in matrices are still sent; only
        // the upload is skipped.
        if (vertexValues != nullptr)
            vertexProgram->ApplyParams(params, vertexValues);
        m_BuiltinMatrixIndices[0] = &params.GetBuiltinMatrixParams();
    }

    // Reset ahead of the GLSL return on purpose: slot 2 may still record an ARB program then, and
    // the empty set keeps PrepareDrawState from sending matrices to it.
    m_BuiltinMatrixIndices[1] = &m_NoProgramMatrixIndices;
    // The GLSL program runs both stages: slot 2 is left as it is.
    if (glslPair)
        return;
    BindGLProgramSlot(fogMode, kFragmentSlot, fragmentProgram != nullptr ? fragment : nullptr);
    if (fragmentProgram != nullptr)
    {
        const GpuProgramParamList& params = *fragment->paramListForFogMode[fogMode];
        if (fragmentValues != nullptr)
            fragmentProgram->ApplyParams(params, fragmentValues);
        m_BuiltinMatrixIndices[1] = &params.GetBuiltinMatrixParams();
    }
}

void GfxDeviceGL::BindGLProgramSlot(int fogMode, int slot, SubProgram* program)
{
    const GLFunctions& gl = GetGLFunctions();
    GLProgramSlot& cache = m_ProgramSlots[slot];
    GpuProgram* gpuProgram = UsableProgram(program);
    if (gpuProgram == nullptr)
    {
        // A slot that already has nothing bound costs no API call.
        if (cache.kind != -1)
            ForgetGLProgramSlot(slot);
        // An unusable sub-program is remembered too, with kind -1. Code that follows this pointer
        // has to check the kind first, and ReleaseSubProgram has to clear it.
        cache.subProgram = program;
        return;
    }
    // Fetched before the cache is compared, because it may build the variant. As cache is a
    // reference, a slot reset during the build is seen by the comparisons below.
    const unsigned name = GetGpuProgramForFog(program, fogMode);
    const int kind = gpuProgram->kind;
    if (kind != cache.kind)
    {
        const DeviceCaps& caps = GetDeviceCaps();
        // The old kind goes off first: a GLSL program left in use would override the ARB targets
        // and keep drawing. When the slot records no kind, its ARB target is switched off anyway,
        // so nothing enabled unnoticed stays on.
        if (cache.kind == GpuProgram::kCombinedProgram)
            gl.glUseProgramObjectARB(0);
        else if (cache.kind >= 0)
            gl.glDisable(ArbTarget(cache.kind));
        else if (slot == kVertexSlot && caps.supportsVertexPrograms)
            gl.glDisable(GL_VERTEX_PROGRAM_ARB);
        else if (slot == kFragmentSlot && caps.supportsFragmentPrograms)
            gl.glDisable(GL_FRAGMENT_PROGRAM_ARB);

        if (kind == GpuProgram::kCombinedProgram)
        {
            gl.glUseProgramObjectARB(name);
        }
        else
        {
            gl.glEnable(ArbTarget(kind));
            gl.glBindProgramARB(ArbTarget(kind), name);
        }
    }
    else if (name != cache.program)
    {
        // Same kind, other program: going from ARB program 5 to 7 takes this one bind with no
        // enable or disable, and binding 7 again sends nothing.
        if (kind == GpuProgram::kCombinedProgram)
            gl.glUseProgramObjectARB(name);
        else
            gl.glBindProgramARB(ArbTarget(kind), name);
    }
    cache.kind = kind;
    cache.program = name;
    cache.subProgram = program;
}

void GfxDeviceGL::ForgetGLProgramSlot(int slot)
{
    if (slot != kVertexSlot && slot != kFragmentSlot)
        return;
    GLProgramSlot& cache = m_ProgramSlots[slot];
    // "None" must be true of the API too, or a program compiled or deleted behind the cache would keep drawing.
    const GLFunctions& gl = GetGLFunctions();
    if (cache.kind == GpuProgram::kCombinedProgram)
        gl.glUseProgramObjectARB(0);
    else if (cache.kind >= 0)
        gl.glDisable(ArbTarget(cache.kind));
    // Back to kind -1 and program ~0u, so the next bind at this slot takes the path for a changed
    // kind and sends everything again.
    cache = GLProgramSlot();
    // The old pointer led into the sub-program's parameter list, which may be about to be
    // destroyed.
    m_BuiltinMatrixIndices[slot - 1] = &m_NoProgramMatrixIndices;
}

bool GfxDeviceGL::IsGpuProgramBound(int slot) const
{
    if (slot != kVertexSlot && slot != kFragmentSlot)
        return false;
    // A GLSL program in slot 1 runs the fragment stage as well: fixed-function texture stages are not used under it,
    // and setting them up for every pass would only toggle unit enables the program ignores.
    return m_ProgramSlots[slot].kind != -1 || m_ProgramSlots[kVertexSlot].kind == GpuProgram::kCombinedProgram;
}

void GfxDeviceGL::ReleaseSubProgram(SubProgram* program)
{
    if (program == nullptr)
        return;
    if (const GpuProgramGL* gpuProgram = static_cast<const GpuProgramGL*>(program->gpuProgram))
    {
        // ARB names and GLSL handles are separate name spaces: a slot caches "it" only with the same family.
        const bool glsl = gpuProgram->kind == GpuProgram::kCombinedProgram;
        for (int slot : {kVertexSlot, kFragmentSlot})
        {
            const GLProgramSlot& cache = m_ProgramSlots[slot];
            if (cache.kind == -1 || (cache.kind == GpuProgram::kCombinedProgram) != glsl)
                continue;
            // All fog variants are compared, because the slot may hold one built for a different
            // fog mode than the current one. A 0 is no program and must not match.
            for (UInt32 name : gpuProgram->fogModeValues)
            {
                if (name != 0 && name == cache.program)
                {
                    // Has to happen before the deletion. The API may hand a deleted name out
                    // again, and a new program under the cached name would then pass for already
                    // bound.
                    ForgetGLProgramSlot(slot);
                    break;
                }
            }
        }
    }
    // Catches slots that merely remember the sub-program, such as an unusable one recorded with
    // kind -1, which the loop above skips.
    for (int slot : {kVertexSlot, kFragmentSlot})
    {
        if (m_ProgramSlots[slot].subProgram == program)
            m_ProgramSlots[slot].subProgram = nullptr;
    }
    // Last, because the steps above still read the program and its variant names.
    DestroySubProgram(program);
}

void GfxDeviceGL::SetGLMatrixParam(int kind, int index, const float matrix[16])
{
    const GLFunctions& gl = GetGLFunctions();
    if (kind == GpuProgram::kCombinedProgram)
    {
        // Writes to the GLSL program in use, so it must be bound first. The matrix is
        // column-major, as the API expects, hence no transpose.
        gl.glUniformMatrix4fvARB(index, 1, GL_FALSE, matrix);
        return;
    }
    if (kind != GpuProgram::kVertexProgram && kind != GpuProgram::kFragmentProgram)
        return;
    // Each local parameter takes one row, gathered across the columns: with index 10, parameter 11
    // receives elements 1, 5, 9 and 13. The translation, elements 12-14, ends up in the fourth
    // components of the first three rows.
    for (int row = 0; row < 4; ++row)
        gl.glProgramLocalParameter4fARB(ArbTarget(kind), index + row, matrix[row], matrix[row + 4], matrix[row + 8],
                                        matrix[row + 12]);
}

void GfxDeviceGL::SetGLVectorParam(int kind, int index, const float* values, int count)
{
    const GLFunctions& gl = GetGLFunctions();
    if (kind == GpuProgram::kCombinedProgram)
    {
        switch (count)
        {
        case 1:
            gl.glUniform1fvARB(index, 1, values);
            break;
        case 2:
            gl.glUniform2fvARB(index, 1, values);
            break;
        case 3:
            gl.glUniform3fvARB(index, 1, values);
            break;
        // Any count other than 1, 2 or 3 lands here and reads four floats, so values must hold
        // that many.
        default:
            gl.glUniform4fvARB(index, 1, values);
            break;
        }
        return;
    }
    if (kind != GpuProgram::kVertexProgram && kind != GpuProgram::kFragmentProgram)
        return;
    // A local parameter always takes four components.
    float v[4] = {};
    // Missing components stay zero: a count of 2 with 3 and 5 is sent as (3, 5, 0, 0).
    std::copy(values, values + std::clamp(count, 0, 4), v);
    gl.glProgramLocalParameter4fvARB(ArbTarget(kind), index, v);
}

void GfxDeviceGL::ApplyPropertyBlock(const MaterialPropertyBlock& block)
{
    // Replaces the pending block and does not merge: of two calls before one draw, only the second
    // takes effect.
    m_PendingBlock = block;
}

void GfxDeviceGL::ApplyPendingPropertyBlock()
{
    if (m_PendingBlock.IsEmpty())
        return;
    // The parameter list is looked up by the current fog mode, so the programs must have been
    // bound under that same mode for the indices to fit them.
    const int fogMode = std::clamp(int(m_FogParams.mode), 0, SubProgram::kFogModeCount - 1);
    for (const int slot : {kVertexSlot, kFragmentSlot})
    {
        const GLProgramSlot& bound = m_ProgramSlots[slot];
        if (bound.kind == -1 || bound.subProgram == nullptr)
            continue;
        GpuProgramParamList* params = bound.subProgram->paramListForFogMode[fogMode];
        if (params == nullptr)
            continue;
        // The overrides go past the program's value cache: its next pass must send the material's values again.
        if (auto* program = static_cast<GpuProgramGL*>(UsableProgram(bound.subProgram)))
            program->appliedValues[program->VariantForFog(fogMode)].Forget();
        for (const PropertyBlockRecord& record : m_PendingBlock.GetProperties())
        {
            FastPropertyName name;
            name.index = record.name;
            const float* value = m_PendingBlock.GetValue(record);
            if (record.rows == 4 && record.columns == 4)
            {
                // Only 4x4 records count as matrices; all others are looked up as vectors. A name
                // the program does not use is skipped, so one block can serve different programs.
                if (const GpuProgramValueParam* param = params->FindMatrixParam(name))
                    SetGLMatrixParam(bound.kind, param->index, value);
                continue;
            }
            const GpuProgramValueParam* param = params->FindVectorParam(name);
            if (param == nullptr)
                continue;
            // A float fills the first component; the rest of the register reads zero.
            float padded[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // A single float of 0.5 becomes (0.5, 0, 0, 0). A four-component record meant for a
            // two-component parameter sends just its first two.
            std::copy(value, value + std::min<int>(record.columns, 4), padded);
            // Sized by the parameter: a uniform takes only a call of its own width.
            SetGLVectorParam(bound.kind, param->index, padded, std::clamp<int>(param->columns, 1, 4));
        }
    }
    // Cleared even when no slot took the values, so the overrides of one draw cannot reach the
    // next.
    m_PendingBlock.Clear();
}

void GfxDeviceGL::PrepareDrawState(bool)
{
    // The block goes last, after the built-in matrices, whichever way this returns.
    struct PendingBlockLast
    {
        GfxDeviceGL& device;
        // Done in a destructor because the function has several returns; each of them still has to
        // upload and clear the block.
        ~PendingBlockLast() { device.ApplyPendingPropertyBlock(); }
    } pendingBlockLast{*this};
    // Looked up once, on the first draw, and reused: the index selects the same matrix in the
    // entries of every program.
    static const int kObjectToWorld = ProgramMatrixIndex("_Object2World");
    static const int kWorldToObject = ProgramMatrixIndex("_World2Object");
    if (kObjectToWorld < 0 || kWorldToObject < 0)
        return;
    // Entry i describes slot i + 1, which lines up with m_BuiltinMatrixIndices[i].
    const int kinds[2] = {m_ProgramSlots[kVertexSlot].kind, m_ProgramSlots[kFragmentSlot].kind};
    bool needsInverse = false;
    for (int i = 0; i < 2; ++i)
    {
        if (kinds[i] == -1)
            continue;
        // A negative index means the program does not read this matrix.
        const int index = m_BuiltinMatrixIndices[i]->entries[kObjectToWorld].gpuIndex;
        if (index >= 0)
            SetGLMatrixParam(kinds[i], index, m_WorldMatrix.GetPtr());
        needsInverse |= m_BuiltinMatrixIndices[i]->entries[kWorldToObject].gpuIndex >= 0;
    }
    // The inverse is the costly part, so it is computed only when a bound program reads it, and
    // once for both slots.
    if (!needsInverse)
        return;
    // A copy, since the scaling below must not reach m_WorldMatrix, which was sent above with its
    // scale and is needed again by later draws.
    Matrix4x4f world = m_WorldMatrix;
    // Under rescaling the world matrix holds a uniform scale that normals have already lost.
    if (m_State.normalization == 2)
    {
        // Multiplies the three axes only and leaves the translation column alone: with a w of 0.5,
        // an axis of length 2 comes out with length 1. This has to precede the inversion, or the
        // inverse would carry the scale.
        const float scale = m_BuiltinParamValues.GetVector(kBuiltinVecScale).w;
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                world.GetPtr()[column * 4 + row] *= scale;
    }
    Matrix4x4f inverse;
    InvertMatrix4x4General(world, inverse);
    for (int i = 0; i < 2; ++i)
    {
        if (kinds[i] == -1)
            continue;
        const int index = m_BuiltinMatrixIndices[i]->entries[kWorldToObject].gpuIndex;
        if (index >= 0)
            SetGLMatrixParam(kinds[i], index, inverse.GetPtr());
    }
}
