#pragma once
// ImposterRenderTexture: one billboard image of every tree prototype, side by side in a shared render texture, seen
// from the current camera's direction, so far trees can be drawn as flat quads. A hidden camera renders the images
// again only when the camera's pitch or yaw moved by 0.1 degree or more since the last time, or when asked to.
// Owned by a tree renderer; owns the camera's game object and the texture.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Utilities/dynamic_array.h"

class Camera;
class RenderTexture;
class TreeDatabase;
struct TreePrototypeRenderData;

class ImposterRenderTexture
{
public:
    static constexpr int kTextureHeight = 256;
    static constexpr int kMaxTextureWidth = 2048;

    explicit ImposterRenderTexture(TreeDatabase& database);
    ~ImposterRenderTexture();
    ImposterRenderTexture(const ImposterRenderTexture&) = delete;
    ImposterRenderTexture& operator=(const ImposterRenderTexture&) = delete;

    // Renders the images again when the camera turned far enough, the texture was lost or they were invalidated.
    // True when it rendered.
    bool UpdateImposters(Camera& camera);
    // The same from the camera's rotation as Euler angles in radians (pitch about x, yaw about y).
    bool UpdateImposters(Camera* camera, float pitch, float yaw);
    void InvalidateImposters();
    // c = 1 - cos(pitch) and the vertical factor v of the billboard shaders, from the last pitch.
    void GetBillboardFactors(float& c, float& v) const;

    RenderTexture* GetTexture() const { return m_Texture; }
    const dynamic_array<Rectf>& GetRects() const { return m_Rects; }
    const Matrix4x4f& GetCameraMatrix() const { return m_CameraMatrix; }
    Camera* GetCamera() const { return m_Camera; }
    // Lets go of the camera and texture without destroying them (the engine already did, at shutdown).
    void ForgetObjects()
    {
        m_Camera = nullptr;
        m_Texture = nullptr;
    }
    int GetTextureWidth() const { return m_TextureWidth; }

    // Whether a camera at (pitch, yaw) turned 0.1 degree or more from (lastPitch, lastYaw) (radians; infinity: never
    // rendered).
    static bool TurnedEnough(float lastPitch, float lastYaw, float pitch, float yaw);
    // The texture width and the image rectangles for the prototypes' aspect ratios.
    static int ComputeLayout(const float* aspectRatios, int count, Rectf* rects);

private:
    void RenderPrototype(const Rectf& rect, const TreePrototypeRenderData& data);

    TreeDatabase& m_Database;
    dynamic_array<Rectf> m_Rects;
    Camera* m_Camera = nullptr;
    RenderTexture* m_Texture = nullptr;
    int m_TextureWidth = 0;
    float m_LastPitch;
    float m_LastYaw;
    Matrix4x4f m_CameraMatrix;
};
