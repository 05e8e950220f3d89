// The camera's chain of image effects: registration in component order, the per-frame targets, the ping-pong of the
// two passes and the camera-side driver. The blits the filters draw with are in ImageFilters.cpp.

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>

namespace
{
// The source and final destination of the pass that ran last, and whether a filter is running now: blits from
// inside a filter into that destination keep the source's depth buffer.
struct ChainState
{
    RenderTexture* source = nullptr;
    RenderTexture* destination = nullptr;
    bool insideFilter = false;
};
// Written at the start of every pass by DoRender and read by SetRenderTargetForBlit, which filters
// reach through the static blits without naming a chain.
ChainState s_Chain;
// A stack, so cameras rendered from inside one another can nest to any depth.
EngineVector<ChainState> s_SavedChains;
bool s_WarnedUnsupported = false;

bool IsLinear()
{
    return CurrentColorSpace() == kLinearColorSpace;
}

bool CanUseImageFilters()
{
    // The targets take the camera's pixel size, which is rarely a power of two, so the device has
    // to support such textures.
    return RenderTexture::IsEnabled() && GetDeviceCaps().npotSupport >= 1;
}

bool AntiAliases()
{
    const QualitySettings* settings = QualitySettings::Instance();
    // The quality level has to ask for more than one sample and the device has to offer
    // multisampling; missing settings count as no antialiasing.
    return settings != nullptr && settings->GetCurrent().antiAliasing > 1 && GetDeviceCaps().supportsMultisample;
}

// The component's position on its game object; -1 when it has none.
int GetComponentIndex(Object* component)
{
    if (component == nullptr || !Object::ClassDerivesFrom(component, kClassIDComponent))
        return -1;
    // The class check above is what makes this cast valid.
    const auto* asComponent = static_cast<Component*>(component);
    const GameObject* gameObject = asComponent->ResolveGameObject();
    return gameObject != nullptr ? gameObject->IndexOfComponent(asComponent) : -1;
}

// A texture of the current camera's pixel size from the pool, its rows running upwards; null without one.
RenderTexture* GetTempTarget(bool withDepth, bool hdr, bool linear)
{
    RenderBufferManager* pool = RenderBufferManager::Instance();
    if (pool == nullptr)
        return nullptr;
    GfxDevice& device = CurrentGfxDevice();
    const RenderTextureFormat format =
        hdr ? device.DefaultHDRRenderTextureFormat() : device.DefaultRenderTextureFormat();
    // sRGB conversion is asked for only when a low dynamic range target is used in linear colour
    // space; an HDR target is taken as linear.
    RenderTexture* texture = pool->GetTempBuffer(-1, -1, withDepth ? 2 : 0, format, false, false,
                                                 linear && !hdr ? kRTReadWriteSRGB : kRTReadWriteLinear);
    if (texture != nullptr)
        texture->CorrectVerticalTexelSize(true);
    return texture;
}

void ReleaseToPool(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    // Without a pool instance there is nobody to give the texture to, and the call does nothing.
    if (RenderBufferManager* pool = RenderBufferManager::Instance())
        pool->ReleaseTempBuffer(texture);
}

bool SameFilter(const ImageFilter& a, const ImageFilter& b)
{
    // The two flags are not compared, so a record can be found even when its flags differ from
    // those it was registered with.
    return a.component == b.component && a.render == b.render;
}

bool IsRegistered(const EngineVector<ImageFilter>& list, const ImageFilter& filter)
{
    for (const ImageFilter& entry : list)
        if (SameFilter(entry, filter))
            return true;
    return false;
}

bool CameraHDR(const Camera& camera)
{
    return camera.GetHDR() && camera.GetUsingHDR();
}
} // namespace

ImageFilters::~ImageFilters()
{
    ReleaseToPool(m_FirstTarget);
    ReleaseToPool(m_SecondTarget);
}

// Searches from the back for the last entry that does not come after the new component. With
// entries at indices 0, 2, 2 and 5, a new filter at 2 passes the 5, stops at the second 2 and goes
// in right after it, so equal indices keep their order of registration. If no entry qualifies, the
// filter goes to the front. Duplicates are not rejected.
void ImageFilters::AddImageFilter(const ImageFilter& filter)
{
    EngineVector<ImageFilter>& list = filter.afterOpaque ? m_AfterOpaque : m_AfterEverything;
    const int index = GetComponentIndex(filter.component);
    auto position = list.begin();
    for (auto it = list.end(); it != list.begin();)
    {
        --it;
        if (GetComponentIndex(it->component) <= index)
        {
            position = it + 1;
            break;
        }
    }
    list.insert(position, filter);
}

void ImageFilters::RemoveImageFilter(const ImageFilter& filter)
{
    // Both lists are searched whatever the record's afterOpaque says.
    for (EngineVector<ImageFilter>* list : {&m_AfterOpaque, &m_AfterEverything})
        std::erase_if(*list, [&](const ImageFilter& entry) { return SameFilter(entry, filter); });
}

void ImageFilters::Prepare(bool renderIntoTexture, bool hdr)
{
    if (IsEmpty() && !renderIntoTexture)
        return;
    if (!CanUseImageFilters())
    {
        if (!s_WarnedUnsupported)
            ErrorString("can't use image filters (npot-RT are not supported or RT are disabled completely)");
        s_WarnedUnsupported = true;
        return;
    }
    const bool linear = IsLinear();
    // Targets a previous frame left behind (a render that ended early) go back before new ones are taken.
    ReleaseTarget(m_FirstTarget);
    ReleaseTarget(m_SecondTarget);
    m_FirstTarget = GetTempTarget(true, hdr, linear);
    // The second target receives the result of the after-opaque pass. Once one filter there turns
    // the picture into low dynamic range, an HDR format is no longer needed for it.
    bool secondHDR = hdr;
    for (const ImageFilter& filter : m_AfterOpaque)
        if (filter.transformsToLDR)
            secondHDR = false;
    m_SecondTarget = GetTempTarget(false, secondHDR, linear);
}

RenderTexture* ImageFilters::GetTargetTexture(bool renderIntoTexture, bool usesScreen) const
{
    // Reduces to: there are after-opaque filters, and either renderIntoTexture is set or
    // after-everything filters follow without the screen being used. DoRender chooses the
    // after-opaque destination by the same rule; change one without the other and the second pass
    // reads a texture the first never wrote.
    if (!m_AfterOpaque.empty() && (!m_AfterEverything.empty() || renderIntoTexture) &&
        (!usesScreen || renderIntoTexture))
        return m_SecondTarget;
    return m_FirstTarget;
}

RenderTexture* ImageFilters::SwitchTargetToLDR(RenderTexture* texture, bool linear)
{
    if (texture == nullptr)
        return nullptr;
    // The replacement is taken before the old texture goes back, so the pool cannot hand out the
    // same one again. The picture is not carried over, as the caller is about to overwrite it.
    RenderTexture* ldr = GetTempTarget(false, false, linear);
    ReleaseToPool(texture);
    if (texture == m_FirstTarget)
        m_FirstTarget = ldr;
    else if (texture == m_SecondTarget)
        m_SecondTarget = ldr;
    return ldr;
}

// The argument may be a member itself or DoRender's local copy of one. Clearing the matching
// member as well keeps the end of the pass from giving the same texture back twice.
void ImageFilters::ReleaseTarget(RenderTexture*& texture)
{
    if (texture == nullptr)
        return;
    ReleaseToPool(texture);
    if (texture == m_FirstTarget)
        m_FirstTarget = nullptr;
    if (texture == m_SecondTarget)
        m_SecondTarget = nullptr;
    texture = nullptr;
}

// Two textures serve a chain of any length while no filter changes the dynamic range. With filters
// A, B and C, first target F and destination D, A reads F and writes a new temporary T, B reads T
// and writes F, and C reads F and writes D. After each step source and temp trade places, so a
// filter's input becomes the next one's output.
bool ImageFilters::DoRender(Camera& camera, RenderTexture* finalTarget, bool renderIntoTexture, bool afterOpaque,
                            bool usesScreen, bool hdr)
{
    // True because the camera still exists; no filter has run.
    if (!CanUseImageFilters())
        return true;
    bool hdrLeft = hdr;
    const bool linear = IsLinear();

    RenderTexture* source;
    RenderTexture* dest;
    if (afterOpaque)
    {
        source = m_FirstTarget;
        // The pass may write straight to finalTarget only when nothing later needs its result in a
        // texture.
        dest = (!m_AfterEverything.empty() && !usesScreen) || renderIntoTexture ? m_SecondTarget : finalTarget;
    }
    else
    {
        source = GetTargetTexture(renderIntoTexture, usesScreen);
        dest = finalTarget;
    }
    // Set before any filter runs. Only the last filter is handed dest, so normally only its blits
    // match the destination test in SetRenderTargetForBlit.
    s_Chain.source = source;
    s_Chain.destination = dest;

    // A filter's script may add or remove filters (or destroy their behaviours): the pass walks the list as it was
    // and skips filters that left it before their turn.
    const EngineVector<ImageFilter> filters = afterOpaque ? m_AfterOpaque : m_AfterEverything;
    // Read while the camera surely exists; after a callback its pointer may dangle, and only the
    // ID can tell.
    const SInt32 cameraID = camera.GetInstanceID();
    RenderTexture* temp = nullptr;
    const int count = int(filters.size());
    for (int i = 0; i < count; ++i)
    {
        const ImageFilter& filter = filters[i];
        RenderTexture* destination;
        if (i == count - 1)
            destination = dest;
        else
        {
            // The first filter that reduces the range, unless it is the last, makes all later
            // temporaries low dynamic range. A spare HDR texture left from earlier steps is
            // exchanged before the filter writes to it. The last filter needs none of this, since
            // it writes to dest in whatever format that has.
            if (filter.transformsToLDR && hdrLeft)
            {
                hdrLeft = false;
                if (temp != nullptr)
                    temp = SwitchTargetToLDR(temp, linear);
            }
            if (temp == nullptr)
                temp = GetTempTarget(false, hdrLeft, linear);
            destination = temp;
        }

        if (IsRegistered(afterOpaque ? m_AfterOpaque : m_AfterEverything, filter) && filter.render != nullptr)
        {
            // Copied beforehand because the members cannot be read any more if the callback
            // destroys the camera and this chain.
            RenderTexture* const first = m_FirstTarget;
            RenderTexture* const second = m_SecondTarget;
            s_Chain.insideFilter = true;
            filter.render(filter.component, source, destination);
            s_Chain.insideFilter = false;
            // Compares addresses only and never dereferences the camera, which may be gone by now.
            if (Object::FindByInstanceID(cameraID) != &camera)
            {
                // The camera went, and its chain gave the two targets back; the pass's own temporaries remain.
                for (RenderTexture* loose : {source, temp})
                    if (loose != nullptr && loose != first && loose != second)
                        ReleaseToPool(loose);
                return false;
            }
        }

        // An LDR filter's HDR input is no longer needed.
        if (filter.transformsToLDR && hdr && !hdrLeft)
            ReleaseTarget(source);
        // A source grabbed from the screen was set the other way. It has been read now and may be
        // the next filter's destination, so it goes back to the setting other temporaries have.
        if (source != nullptr)
            source->CorrectVerticalTexelSize(true);
        RenderTexture* next = temp;
        temp = source;
        source = next;
    }

    // With no filter to move the picture, what the camera drew into its texture still has to reach
    // the final target.
    if (!afterOpaque && renderIntoTexture && count == 0)
        BlitCopy(source, dest);

    // Gives back only what this pass took itself: the two targets have their own release below,
    // and dest may belong to the caller.
    for (RenderTexture* loose : {source, temp})
        if (loose != nullptr && loose != m_FirstTarget && loose != m_SecondTarget && loose != dest)
            ReleaseToPool(loose);
    // After the opaque pass the targets stay, because the transparent queues and the second pass
    // still use them.
    if (!afterOpaque)
    {
        ReleaseToPool(m_FirstTarget);
        ReleaseToPool(m_SecondTarget);
        m_FirstTarget = m_SecondTarget = nullptr;
    }
    // A blit may have left sRGB writes on, and what is drawn next should not inherit that.
    CurrentGfxDevice().EnableSRGBWrite(false);
    return true;
}

// --- Blit target inside a filter ---

void ImageFilters::SetRenderTargetForBlit(RenderTexture* dest)
{
    RenderTexture* chainSource = s_Chain.source;
    // The sizes must match because the destination's colour and the source's depth are bound
    // together as one target.
    if (s_Chain.insideFilter && dest != nullptr && chainSource != nullptr && dest == s_Chain.destination &&
        dest->GetWidth() == chainSource->GetWidth() && dest->GetHeight() == chainSource->GetHeight())
    {
        // Its colour surface is fetched directly below, so the texture has to be created first.
        if (!dest->IsCreated())
            dest->Create();
        RenderSurfaceHandle color = dest->GetColorSurface();
        RenderTexture::SetActiveBuffers(1, &color, chainSource->GetDepthSurface(), dest, dest->GetWidth(),
                                        dest->GetHeight(), -1, 0);
    }
    else
    {
        RenderTexture::SetActive(dest, -1);
    }
    RenderTexture::SetSRGBWrite(dest);
}

// --- The camera's side ---

ImageFilters& GetCameraImageFilters(Camera& camera)
{
    return camera.GetRenderLoop()->GetImageFilters();
}

bool GetCameraRenderIntoTexture(Camera& camera)
{
    if (camera.GetActualRenderingPath() == kRenderingPathPrePass)
        return true;
    if (AntiAliases())
        return false;
    return !GetCameraImageFilters(camera).GetAfterOpaqueFilters().empty();
}

bool GetCameraUsesScreenForCompositing(Camera& camera, bool renderIntoTexture)
{
    if (renderIntoTexture)
        return false;
    // A camera with its own target texture does not draw to the screen, so there is nothing there
    // to copy.
    if (camera.GetTargetTexture().Get() != nullptr)
        return false;
    if (AntiAliases())
        return true;
    const UInt32 clear = camera.GetClearFlags();
    return clear != kCameraClearSkybox && clear != kCameraClearSolidColor;
}

namespace
{
// The camera drew to the screen: the chain starts from a copy of its rectangle there.
void GrabScreenForImageFilters(Camera& camera, ImageFilters& filters, bool renderIntoTexture, bool afterOpaque)
{
    if (filters.IsEmpty() || !GetCameraUsesScreenForCompositing(camera, renderIntoTexture))
        return;
    // The copy has to land in the texture DoRender will pick as its source for the same pass. The
    // screen is known to be in use here, hence the true.
    RenderTexture* target = afterOpaque ? filters.GetFirstTarget() : filters.GetTargetTexture(renderIntoTexture, true);
    if (target == nullptr)
        return;
    RenderManager* manager = RenderManager::Instance();
    const Rectf window = manager != nullptr ? manager->GetWindowRect() : Rectf(0.0f, 0.0f, 128.0f, 128.0f);
    const Rectf& n = camera.GetNormalizedViewportRect();
    // The normalized rectangle is scaled to window pixels: x 0.5, y 0, width 0.5, height 1 in an
    // 800 by 600 window grabs 400 by 600 pixels starting at 400, 0.
    target->GrabPixels(int(std::lround(n.x * window.width)), int(std::lround(n.y * window.height)),
                       int(std::lround(n.width * window.width)), int(std::lround(n.height * window.height)));
    // The opposite of what GetTempTarget set, so that BindSource can tell this copy's row order;
    // DoRender sets it back once the copy has been read.
    target->CorrectVerticalTexelSize(false);
}
} // namespace

void RenderImageFilters(Camera& camera, RenderTexture* finalTarget, bool afterOpaque)
{
    ImageFilters& filters = GetCameraImageFilters(camera);
    const bool renderIntoTexture = GetCameraRenderIntoTexture(camera);
    // Must come before DoRender, which reads the copy as its source.
    GrabScreenForImageFilters(camera, filters, renderIntoTexture, afterOpaque);
    const bool usesScreen = !filters.IsEmpty() && GetCameraUsesScreenForCompositing(camera, renderIntoTexture);
    if (!filters.DoRender(camera, finalTarget, renderIntoTexture, afterOpaque, usesScreen, CameraHDR(camera)))
        return;
    // When the screen is in use the camera simply goes on drawing there; otherwise its target has
    // to move to the texture holding the filtered picture.
    if (afterOpaque && !usesScreen)
    {
        RenderTexture* target = filters.GetTargetTexture(renderIntoTexture, false);
        camera.SetCurrentTargetTexture(target);
        // The transparent queues draw over the filtered picture, with the scene's depth when the sizes allow it.
        RenderTexture* first = filters.GetFirstTarget();
        if (target != nullptr && first != nullptr && target != first && target->GetWidth() == first->GetWidth() &&
            target->GetHeight() == first->GetHeight())
        {
            RenderSurfaceHandle color = target->GetColorSurface();
            RenderTexture::SetActiveBuffers(1, &color, first->GetDepthSurface(), target, target->GetWidth(),
                                            target->GetHeight(), -1, 0);
        }
        else
        {
            RenderTexture::SetActive(target, -1);
        }
    }
}

void PushImageFilterState()
{
    s_SavedChains.push_back(s_Chain);
    // Otherwise a blit made for the inner camera could pass for one from the outer filter and bind
    // the outer scene's depth. Source and destination stay until the inner camera's pass replaces
    // them.
    s_Chain.insideFilter = false;
}

void PopImageFilterState()
{
    // A pop without a matching push changes nothing.
    if (s_SavedChains.empty())
        return;
    s_Chain = s_SavedChains.back();
    s_SavedChains.pop_back();
}

void FillImageFilterCameraHooks(CameraHooks& hooks)
{
    hooks.AddImageFilter = [](Camera& camera, const ImageFilter& filter)
    { GetCameraImageFilters(camera).AddImageFilter(filter); };
    hooks.RemoveImageFilter = [](Camera& camera, const ImageFilter& filter)
    { GetCameraImageFilters(camera).RemoveImageFilter(filter); };
    hooks.GetRenderIntoTexture = &GetCameraRenderIntoTexture;
    hooks.GetUsesScreenForCompositing = &GetCameraUsesScreenForCompositing;
    hooks.PrepareImageFilters = [](Camera& camera, bool renderIntoTexture, bool hdr)
    { GetCameraImageFilters(camera).Prepare(renderIntoTexture, hdr); };
    // The first target is the one the camera draws its scene into.
    hooks.GetImageFilterTarget = [](Camera& camera) { return GetCameraImageFilters(camera).GetFirstTarget(); };
    hooks.RenderImageFilters = &RenderImageFilters;
    hooks.PushRenderState = &PushImageFilterState;
    hooks.PopRenderState = &PopImageFilterState;
}
