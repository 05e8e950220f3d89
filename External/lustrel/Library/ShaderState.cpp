/*
 * Holds the stack through which nested blocks inherit render state. BeginStateStack must come
 * first, since pushing copies the top entry and TopState reads it. Each push is matched by a pop,
 * either discarding the block's changes or first handing selected fields to the enclosing state.
 * The stack is one static shared by all callers, so only one parse can use it at a time.
 */
#include "External/lustrel/Library/ShaderState.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/Check.h"

#include <memory>

namespace
{
using StatePtr = std::unique_ptr<ShaderState, LabelDeleter<kMemDefault>>;
// Entries are pointers, so a reference from TopState survives a push that reallocates the vector;
// it ends when that entry is popped.
EngineVector<StatePtr>& StateStack()
{
    static EngineVector<StatePtr> stack;
    return stack;
}

void SetLiteralVector(LustrelVector& vector, float x, float y, float z, float w)
{
    // Starting afresh drops any wholeVector reference, which setting the four components alone
    // would leave in place.
    vector = LustrelVector();
    vector.x.SetLiteral(x);
    vector.y.SetLiteral(y);
    vector.z.SetLiteral(z);
    vector.w.SetLiteral(w);
}
} // namespace

// Fields not assigned here, such as alphaRef, tags and channels, keep their values, so the root
// defaults need a newly constructed state.
void ShaderStateSetDefaults(ShaderState& state)
{
    state.zTest = kFuncLEqual;
    state.alphaTest = 0;
    state.cull = kCullBack;
    state.zWrite = true;
    state.srcBlend = state.srcBlendAlpha = kBlendOne;
    state.dstBlend = state.dstBlendAlpha = kBlendZero;
    state.blendOp = state.blendOpAlpha = kBlendOpAdd;
    state.colorMask = 15;
    SetLiteralVector(state.color, 0.0f, 0.0f, 0.0f, 1.0f);
    SetLiteralVector(state.diffuse, 0.0f, 0.0f, 0.0f, 1.0f);
    SetLiteralVector(state.ambient, 0.0f, 0.0f, 0.0f, 1.0f);
    SetLiteralVector(state.specular, 0.0f, 0.0f, 0.0f, 1.0f);
    SetLiteralVector(state.emission, 0.0f, 0.0f, 0.0f, 1.0f);
    // Without a Fog block a pass follows the scene's fog, which the device keeps in these built-ins.
    state.fogStart.SetProperty(FastPropertyName("tavix_FogStart"));
    state.fogEnd.SetProperty(FastPropertyName("tavix_FogEnd"));
    state.fogDensity.SetProperty(FastPropertyName("tavix_FogDensity"));
    // The colour is referenced as one whole-vector property, unlike the scalar fog values.
    state.fogColor = LustrelVector();
    state.fogColor.wholeVector = FastPropertyName("tavix_FogColor");
    state.fogMode = -1;
    state.lod = 0;
}

void CopyMaterialState(const ShaderState& from, ShaderState& to)
{
    to.ambient = from.ambient;
    to.diffuse = from.diffuse;
    to.specular = from.specular;
    to.emission = from.emission;
    to.shininess = from.shininess;
}

void CopyFogState(const ShaderState& from, ShaderState& to)
{
    to.fogColor = from.fogColor;
    to.fogMode = from.fogMode;
    to.fogDensity = from.fogDensity;
    to.fogStart = from.fogStart;
    to.fogEnd = from.fogEnd;
}

void MergeTags(const ShaderTagMap& from, ShaderTagMap& to)
{
    to.insert(from.begin(), from.end());
}

void BeginStateStack()
{
    EndStateStack();
    StatePtr root(TAVIX_NEW(ShaderState, kMemDefault)());
    ShaderStateSetDefaults(*root);
    StateStack().push_back(std::move(root));
}

void EndStateStack()
{
    EngineVector<StatePtr>& stack = StateStack();
    while (!stack.empty())
        stack.pop_back();
    // The static vector outlives the parse, and popping alone would keep its capacity.
    stack.shrink_to_fit();
}

void PushState()
{
    EngineVector<StatePtr>& stack = StateStack();
    TAVIX_ASSERT(!stack.empty());
    stack.push_back(StatePtr(TAVIX_NEW(ShaderState, kMemDefault)(*stack.back())));
}

void PopState()
{
    EngineVector<StatePtr>& stack = StateStack();
    TAVIX_ASSERT(!stack.empty());
    stack.pop_back();
}

void PopStateCopying(void (*copy)(const ShaderState& from, ShaderState& to))
{
    EngineVector<StatePtr>& stack = StateStack();
    TAVIX_ASSERT(stack.size() >= 2);
    // The copy must precede the pop, which destroys its source. With three states, entry 2 is
    // copied into entry 1.
    copy(*stack.back(), *stack[stack.size() - 2]);
    stack.pop_back();
}

ShaderState& TopState()
{
    return *StateStack().back();
}

int StateStackDepth()
{
    return int(StateStack().size());
}
