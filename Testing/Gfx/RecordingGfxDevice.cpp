/*
 * Gives the device operations bodies that log and then forward. The shared operation list is
 * expanded by macros: each operation of a logged kind gets a body that turns its arguments into
 * text through the FormatArgument overloads, appends the line, and calls the
 * RecordingGfxDeviceBase version. Because the line is added first, the log shows the order in
 * which calls were entered. The last part keeps the base's render surfaces: heap records made
 * here, bound by pointer and deleted on request.
 */
#include "Testing/Gfx/RecordingGfxDevice.h"

#include <cstdio>
#include <type_traits>

namespace
{
// %g keeps six significant digits, so 0.1f prints as 0.1 despite its widening to double, and
// 16777216 prints as 1.67772e+07. Expected lines in tests must use this form.
std::string FormatNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// Four values 0, 0, 0, 1 give "[0 0 0 1]"; a count of 0 gives "[]", which stays distinct from the
// "null" of a missing array.
std::string FormatFloats(const float* values, int count)
{
    if (values == nullptr)
        return "null";
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += (i != 0 ? " " : "") + FormatNumber(values[i]);
    return text + "]";
}

// Without this overload a bool would reach the template below, count as arithmetic and print as 1
// or 0. The descriptor overloads cast their flags to bool to land here.
std::string FormatArgument(bool value)
{
    return value ? "true" : "false";
}
template <int N> std::string FormatArgument(const GfxFloats<N>& floats)
{
    return FormatFloats(floats.values, N);
}
std::string FormatArgument(const BlendStateDesc& desc)
{
    return FormatNumber(desc.srcBlend) + ", " + FormatNumber(desc.dstBlend) + ", " + FormatNumber(desc.srcBlendAlpha) +
           ", " + FormatNumber(desc.dstBlendAlpha) + ", " + FormatNumber(desc.blendOp) + ", " +
           FormatNumber(desc.blendOpAlpha) + ", " + FormatNumber(desc.renderTargetWriteMask) + ", " +
           FormatNumber(desc.alphaTest) + ", " + FormatArgument(bool(desc.alphaToMask));
}
std::string FormatArgument(const DepthStateDesc& desc)
{
    return FormatArgument(bool(desc.depthWrite)) + ", " + FormatNumber(desc.depthFunc);
}
std::string FormatArgument(const StencilStateDesc& desc)
{
    // Of each face only func is printed, so two descriptors that differ in nothing else shown here
    // log the same text.
    return FormatArgument(bool(desc.enabled)) + ", " + FormatNumber(desc.readMask) + ", " +
           FormatNumber(desc.writeMask) + ", " + FormatNumber(desc.front.func) + ", " + FormatNumber(desc.back.func);
}
std::string FormatArgument(const RasterStateDesc& desc)
{
    return FormatNumber(desc.cullMode) + ", " + FormatNumber(desc.depthBias) + ", " +
           FormatNumber(desc.slopeScaledDepthBias);
}
std::string FormatArgument(const FixedLightData& light)
{
    return FormatFloats(light.position, 4) + ", " + FormatFloats(light.color, 4) + ", " +
           FormatNumber(light.spotAngle) + ", " + FormatNumber(light.lightType);
}
std::string FormatArgument(const FogParams& fog)
{
    return FormatNumber(fog.mode) + ", " + FormatFloats(fog.color, 4) + ", " + FormatNumber(fog.start) + ", " +
           FormatNumber(fog.end) + ", " + FormatNumber(fog.density);
}
std::string FormatArgument(const VBOVertexInput& source)
{
    return FormatNumber(source.vertexCount);
}
std::string FormatArgument(const EngineString& text)
{
    return text.c_str();
}
// What a pointer to a handle shows is the handle: the one to free, or the first colour target.
std::string FormatHandle(const void* handle)
{
    return handle == nullptr ? "null" : "ptr";
}
std::string FormatArgument(RenderSurfaceHandle* handles)
{
    // A non-null pointer is read whatever count the call carries, so it must point at one readable
    // handle at least. A null pointer and a null first handle both print "null".
    return FormatHandle(handles != nullptr ? *handles : nullptr);
}
std::string FormatArgument(TextureCombinersHandle* handle)
{
    return FormatHandle(handle != nullptr ? *handle : nullptr);
}
// Takes the types that no overload above matches. A plain C string is a pointer and prints "ptr",
// not its text. No address is printed, which keeps lines equal from run to run. The branches must
// stay if constexpr, since a record could not be converted to double.
template <class T> std::string FormatArgument(const T& value)
{
    if constexpr (std::is_pointer_v<T>)
        return FormatHandle(value);
    else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
        return FormatNumber(double(value));
    else
        return "ptr"; // a record passed by reference
}
} // namespace

// Overloads of FormatArgument have to be declared above this template: one added further down
// would not be found for built-in types, which would silently take the general template.
template <class... Args> void RecordingGfxDevice::CallLine::operator()(const Args&... args) const
{
    std::string line = name;
    line += "(";
    // The fold below runs left to right and clears this flag after the first argument, so
    // arguments 2 and true give "2, true" and an empty list leaves "()".
    bool first = true;
    ((line += (first ? "" : ", ") + FormatArgument(args), first = false), ...);
    line += ")";
    device.RecordLine(std::move(line));
}

#define TAVIX_GFX_OPERATION(kind, ret, name, params, args) TAVIX_GFX_RECORDED_##kind(ret, name, params, args)
// args is a parenthesised list, so Record(#name) args calls the returned CallLine with it. Logging
// comes before the forward, so a handle that the operation sets to null still prints as it was
// passed in. The qualified call skips virtual dispatch; an unqualified one would come back here
// without end.
#define TAVIX_GFX_RECORDED_CALL(ret, name, params, args)                                                               \
    ret RecordingGfxDevice::name params                                                                                \
    {                                                                                                                  \
        Record(#name) args;                                                                                            \
        return RecordingGfxDeviceBase::name args;                                                                      \
    }
#define TAVIX_GFX_RECORDED_Backend TAVIX_GFX_RECORDED_CALL
#define TAVIX_GFX_RECORDED_Shared TAVIX_GFX_RECORDED_CALL
// The remaining kinds expand to nothing, which leaves the inherited behaviour in place. The header
// has the same split: a kind that declares an override there needs a body here.
#define TAVIX_GFX_RECORDED_BackendQuiet(ret, name, params, args)
#define TAVIX_GFX_RECORDED_SharedQuiet(ret, name, params, args)
#define TAVIX_GFX_RECORDED_Hook(ret, name, params, args)
#include "Runtime/GfxDevice/GfxDeviceOperations.h"
#undef TAVIX_GFX_OPERATION
#undef TAVIX_GFX_RECORDED_CALL
#undef TAVIX_GFX_RECORDED_Backend
#undef TAVIX_GFX_RECORDED_Shared
#undef TAVIX_GFX_RECORDED_BackendQuiet
#undef TAVIX_GFX_RECORDED_SharedQuiet
#undef TAVIX_GFX_RECORDED_Hook

// The lock covers the append alone. Calls, CallsNamed and ClearCalls don't take it, so they need a
// moment when no other thread is logging.
void RecordingGfxDevice::RecordLine(std::string line)
{
    std::lock_guard<std::mutex> lock(m_CallsLock);
    m_Calls.push_back(std::move(line));
}

std::vector<std::string> RecordingGfxDevice::CallsNamed(const std::string& name) const
{
    std::vector<std::string> named;
    for (const std::string& call : m_Calls)
    {
        // Asking for "(" right after the name stops "Clear" from also matching a longer name that
        // starts with it.
        if (call.compare(0, name.size(), name) == 0 && call.size() > name.size() && call[name.size()] == '(')
            named.push_back(call);
    }
    return named;
}

RenderSurfaceHandle RecordingGfxDeviceBase::NewColorSurface(TextureID texture, int width, int height,
                                                            RenderTextureFormat format, UInt32 flags)
{
    // The caller owns the record until it passes it to FreeRenderSurface; the device keeps no list
    // of surfaces. The last field is true for colour and false for depth.
    return new RenderSurfaceBase{texture, width, height, 1, format, flags, true};
}

RenderSurfaceHandle RecordingGfxDeviceBase::NewDepthSurface(TextureID depthTexture, int width, int height,
                                                            int depthFormat, UInt32 flags)
{
    return new RenderSurfaceBase{depthTexture, width, height, 1, depthFormat, flags, false};
}

void RecordingGfxDeviceBase::FreeRenderSurface(RenderSurfaceHandle* handle)
{
    // Unbind before deleting: a stale pointer would be handed out by ActiveColorSurface, and a new
    // surface at the same address would look already bound to BindRenderTargets.
    if (m_ActiveColor == *handle)
        m_ActiveColor = nullptr;
    if (m_ActiveDepth == *handle)
        m_ActiveDepth = nullptr;
    delete *handle;
    *handle = nullptr;
}

// Answers whether the binding changed, judged by the first colour and the depth alone. Binding A
// with D on a fresh device gives true, repeating it gives false, and a count of 0 with D then
// gives true because the colour becomes null.
bool RecordingGfxDeviceBase::BindRenderTargets(int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int)
{
    RenderSurfaceHandle color = count > 0 ? colors[0] : nullptr;
    bool changed = color != m_ActiveColor || depth != m_ActiveDepth;
    m_ActiveColor = color;
    m_ActiveDepth = depth;
    return changed;
}
