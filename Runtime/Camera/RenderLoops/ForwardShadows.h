#pragma once
// ForwardShadows: what the forward loop does for shadows. While the objects are set up it picks the main shadow
// light (the first shadow-casting main light of a receiver), grows that light's receiver bounds, lists the objects
// inside the shadow range for screen-space collection, and gathers the additive pixel lights that cast shadows with
// their own receivers. Before the objects draw it renders those lights' maps (a directional light's map is collected
// on screen, and blurred when soft), and while they draw it binds the map of the light a pass receives from.
//
// One per ForwardLoop; its arrays keep their storage between calls. The maps live from RenderMaps to ReleaseMaps.

#include "Runtime/Camera/Shadows.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"

class Camera;
struct FastPropertyName;
class Light;
class RenderTexture;
class SubShader;
struct ForwardLightsBlock;
struct RenderObjectEntry;
struct ShadowCullData;

// A shadow-casting pixel light drawn by additive passes, and the bounds of the objects it falls on.
struct AdditiveShadowLight
{
    Matrix4x4f shadowMatrix; // filled when the map is rendered
    ShadowBounds receivers;
    const Light* light = nullptr;
    RenderTexture* shadowMap = nullptr; // null until rendered, or when the light gets no map
};

class ForwardShadows
{
public:
    ForwardShadows();

    // Starts a call on a list: shadows are on for opaque lists on devices and quality levels that have them.
    void Begin(bool opaque, const ShadowCullData& cullData);
    bool IsOn() const { return m_On; }

    // Step of the object set-up: the object at the index receives from the block's main light and from the
    // additive lights when its subshader's additive pass has shadow variants.
    void AddObject(int index, const RenderObjectEntry& entry, const ForwardLightsBlock& block,
                   const SubShader& subShader, const Matrix4x4f& viewMatrix);

    // Renders the main light's map (or takes the deferred path's collected shadows) and the additive lights' maps;
    // restores the camera's target after them. `objects` is the list the collector indices point into.
    void RenderMaps(const RenderObjectEntry* objects, RenderTexture* deferredShadows, const ShadowCullData& cullData,
                    const Matrix4x4f& viewMatrix, bool dualForward);
    // Gives back every map except the deferred path's collected shadows; clears the keywords.
    void ReleaseMaps(RenderTexture* deferredShadows);

    // Whether the object's bounds lie in the part of the view that gets shadows.
    bool InShadowRange(const AABB& bounds) const;
    const Light* GetMainLight() const { return m_MainLight; }

    // Binds the main light's map for a base pass of a receiver whose main light it is; false (nothing set) else.
    bool SetupBasePass(const Camera& camera, const Light* blockMainLight, bool receives);
    // Binds the additive light's map for its pass; false (nothing set) when the light has none.
    bool SetupAddPass(const Camera& camera, const Light& light, bool receives);

    // What the object set-up gathered, for tests.
    const ShadowBounds& GetReceivers() const { return m_Receivers; }
    const dynamic_array<int>& GetCollectors() const { return m_Collectors; }
    const dynamic_array<AdditiveShadowLight>& GetAdditiveLights() const { return m_AdditiveLights; }

private:
    bool m_On = false;
    bool m_Soft = false;
    float m_ShadowDistance = 0.0f;
    const ShadowCullData* m_CullData = nullptr;
    const Light* m_MainLight = nullptr;
    RenderTexture* m_MainMap = nullptr;
    Matrix4x4f m_MainMatrix;
    ShadowBounds m_Receivers;
    dynamic_array<int> m_Collectors;
    dynamic_array<AdditiveShadowLight> m_AdditiveLights;
};

// Grows the record of each shadow-casting pixel light of the block by the object's bounds, adding a record for a
// light met first unless it lies beyond the shadow distance.
void AddAdditiveShadowReceiver(const AABB& bounds, const ForwardLightsBlock& block, const Matrix4x4f& viewMatrix,
                               float shadowDistance, dynamic_array<AdditiveShadowLight>& lights);
// A spot or point light whose reach ends before the shadow distance begins; never a directional light.
bool IsLightBeyondShadowDistance(const Light& light, const Matrix4x4f& viewMatrix, float shadowDistance);
// Whether the subshader's additive pass has program variants that read shadows.
bool ForwardAddPassReceivesShadows(const SubShader& subShader);

// A built-in vector on the device, any other name as a global shader value.
void SetShaderVector(const FastPropertyName& name, const Vector4f& value);

// The light's shadow map for the forward loop: a directional light's map comes back collected on screen (the
// objects listed at `collectors` draw their collector passes), and blurred when its shadows are soft.
RenderTexture* RenderShadowMapForForward(ShadowCullData& cullData, const Light& light, Matrix4x4f& outMatrix,
                                         const ShadowBounds& receivers, bool soft, bool dualForward,
                                         const RenderObjectEntry* objects, dynamic_array<int>& collectors,
                                         const Matrix4x4f& viewMatrix);
// Draws the collector passes of the listed objects, farthest first, into a camera-sized texture: red is how much of
// the light reaches the pixel, green and blue the depth over the far distance (the blur's layout). Gives the map back.
RenderTexture* CollectForwardScreenShadows(RenderTexture* map, const Light& light,
                                           const Matrix4x4f matrices[kMaxShadowCascades],
                                           const ShadowCullData& splitData, bool soft, bool dualForward,
                                           const RenderObjectEntry* objects, dynamic_array<int>& collectors,
                                           const Matrix4x4f& viewMatrix);
// What a receiving pass reads: the map as "_ShadowMapTexture", "_World2Shadow", the fade values and the four
// half-texel offsets of soft lookups. A point light's receivers also need its position and range.
void SetupShadowReceiver(const Camera& camera, RenderTexture* map, const Matrix4x4f& matrix, float shadowStrength,
                         bool dualForward, const Light* pointLight = nullptr);
