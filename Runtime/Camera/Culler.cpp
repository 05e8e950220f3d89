#include "Runtime/Camera/Culler.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/SceneCullSetup.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
constexpr const char* kFlushDuringRenderError =
    "Flushing Culler but we havent completed rendering. Are you setting material.shader inside of a Render call?";

dynamic_array<Culler*>& Cullers()
{
    static dynamic_array<Culler*> cullers(kMemRenderer);
    return cullers;
}

// Outputs of cameras destroyed while a render was in progress; freed when it ends.
dynamic_array<CameraCullOutput*>& ReleasedOutputs()
{
    static dynamic_array<CameraCullOutput*> outputs(kMemRenderer);
    return outputs;
}

// The renderer component behind a scene node's renderer; null for renderers without one.
Renderer* RendererComponent(BaseRenderer* renderer)
{
    const RendererType type = renderer->GetRendererType();
    if (type == kRendererIntermediate || type == kRendererUnknown)
        return nullptr;
    return static_cast<Renderer*>(renderer);
}

// Instance IDs are not reused, so a live ID means the same object; a destroyed one is not touched.
bool IsAlive(SInt32 instanceID)
{
    return Object::FindByInstanceID(instanceID) != nullptr;
}
} // namespace

CameraCullOutput::CameraCullOutput() : visible(kMemRenderer)
{
    visible.reserve(kReservedNodes);
}

Culler::Culler() : m_WillRender(kMemRenderer), m_NodeComponents(kMemRenderer)
{
    Cullers().push_back(this);
}

Culler::~Culler()
{
    FlushOutput(true);
    dynamic_array<Culler*>& cullers = Cullers();
    for (Culler*& culler : cullers)
    {
        if (culler == this)
        {
            cullers.erase(&culler);
            break;
        }
    }
}

void Culler::Run(SceneCullSetup& setup, const IntermediateRenderers* intermediate, CameraCullOutput& output)
{
    RenderInProgressScope inProgress;
    if (m_Culling)
    {
        ErrorString("Recursive culling with the same camera is not possible");
        return;
    }
    m_Culling = true;
    m_Output = &output;
    m_WillRender.clear();
    m_NodeComponents.clear();
    m_BecameVisible = false;

    if (setup.m_CullingMask != 0)
    {
        // An animation shown by its bounds is updated at once, and its events may destroy renderers.
        TavixScene* scene = TavixScene::Instance();
        if (scene != nullptr && scene->Cull(setup, &Culler::OnNodeVisible, this, intermediate))
            m_BecameVisible = true;
    }

    // Scripts may destroy renderers from here on, and may have already when the scene told renderers that they
    // became visible.
    const std::uint32_t receivers = m_WillRender.size();
    for (std::uint32_t i = 0; i < receivers; ++i)
    {
        const ComponentRef entry = m_WillRender[i];
        if (!IsAlive(entry.instanceID))
            continue;
        MessageArgument none;
        entry.renderer->SendMessageToSiblings(kOnWillRenderObject, none);
    }
    if (receivers != 0 || m_BecameVisible)
        DropDestroyedRenderers();

    // After "OnWillRenderObject": a script that moved its object there is drawn at the new place.
    for (VisibleRendererNode& node : output.visible)
        node.transformInfo = node.renderer->GetTransformInfo();

    m_Culling = false;
}

bool Culler::OnNodeVisible(void* userData, const SceneEntry& node, const AABB&)
{
    Culler& culler = *static_cast<Culler*>(userData);
    Renderer* component = node.m_Intermediate != 0 ? nullptr : RendererComponent(node.m_Renderer);
    const SInt32 instanceID = component != nullptr ? component->GetInstanceID() : 0;
    if (component != nullptr && node.m_HandlesWillRenderObject != 0)
        culler.m_WillRender.push_back({component, instanceID});
    // Such a renderer is about to be told it became visible, and a script may answer that.
    if (component != nullptr && !component->GetVisibleInSceneFlag())
        culler.m_BecameVisible = true;

    float fade = kLODFadeFull;
    if (node.m_LODMask != 0)
    {
        if (const LODGroupManager* lods = LODGroupManager::Instance())
            fade = lods->GetLODFade(node.m_LODGroupIndex, node.m_LODMask);
    }
    VisibleRendererNode* visible = culler.m_Output->visible.push_back();
    *visible = VisibleRendererNode();
    visible->renderer = node.m_Renderer;
    visible->lodFade = fade;
    culler.m_NodeComponents.push_back({component, instanceID});
    return true;
}

void Culler::DropDestroyedRenderers()
{
    dynamic_array<VisibleRendererNode>& visible = m_Output->visible;
    // A recursive cull of this camera may have emptied the output meanwhile.
    const std::uint32_t count = std::min(visible.size(), m_NodeComponents.size());
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const ComponentRef& owner = m_NodeComponents[i];
        if (owner.renderer != nullptr && !IsAlive(owner.instanceID))
            continue;
        visible[kept++] = visible[i];
    }
    visible.resize_raw(kept);
}

void Culler::Flush()
{
    FlushOutput(true);
}

void Culler::FlushOutput(bool logError)
{
    if (m_Output == nullptr)
        return;
    if (GetRenderInProgressCounter() == 0)
    {
        m_Output->visible.clear();
        m_FlushPending = false;
        return;
    }
    if (m_Output->visible.empty())
        return;
    if (logError)
        ErrorString(kFlushDuringRenderError);
    // The render loop may still walk the nodes: they go when the render is over.
    m_FlushPending = true;
}

void Culler::FlushAll()
{
    if (GetRenderInProgressCounter() != 0)
        ErrorString(kFlushDuringRenderError);
    for (Culler* culler : Cullers())
        culler->FlushOutput(true);
    if (TavixScene* scene = TavixScene::Instance())
    {
        scene->NotifyBecameInvisible();
        scene->ClearVisibility();
    }
}

void Culler::ApplyDeferredFlushes()
{
    if (GetRenderInProgressCounter() != 0)
        return;
    for (Culler* culler : Cullers())
    {
        if (culler->m_FlushPending)
            culler->FlushOutput(false);
    }
    dynamic_array<CameraCullOutput*>& released = ReleasedOutputs();
    for (CameraCullOutput* output : released)
        DeleteWithLabel(output, kMemRenderer);
    released.clear();
}

void ReleaseCameraCullOutput(CameraCullOutput* output)
{
    if (output == nullptr)
        return;
    if (GetRenderInProgressCounter() != 0)
        ReleasedOutputs().push_back(output);
    else
        DeleteWithLabel(output, kMemRenderer);
}
