#pragma once
// Camera helpers shared by the renderer: projecting points through a camera's matrices, pixel-space projections,
// device viewports from float rectangles, saving and restoring the device's matrices, and the clip planes of a
// projection. Rectangles measure from the bottom left; FlipRectToDeviceOrigin turns them into the device's own
// origin where that differs. Main thread only.

#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"

class GfxDevice;
class Shader;

// A rectangle of whole pixels: x, y, width, height.
struct RectInt
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const RectInt& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

// World point p to screen pixels of the viewport: x, y in pixels, z the distance in front of the camera along its
// view axis. A point on the camera plane gives (0, 0, 0) and false.
bool CameraProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
                   const RectInt& viewport, Vector3f& out);
// Screen pixels x, y at distance z in front of the camera back to the world. A singular clip-to-world matrix or a
// point along the camera plane gives (0, 0, 0) and false.
bool CameraUnProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
                     const RectInt& viewport, Vector3f& out);

// x and y rounded to the nearest pixel, width and height rounded half up toward zero; each saturated by FloatToPixel,
// so a NaN or infinite rectangle from a script gives whole pixels too.
RectInt RoundRectToInt(const Rectf& rect);
// An orthographic projection whose units are the rectangle's pixels, depth -1..100.
Matrix4x4f MakeOrthoPixelMatrix(const Rectf& rect);
// Shifts the projection by half a pixel on devices that sample texels at their corners.
void ApplyHalfTexelOffset(bool flip, Matrix4x4f& matrix);
// Loads the pixel projection of the rectangle (with the half-texel offset) and, when asked, an identity view.
void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flip);
// Loads a 0..1 orthographic projection over the current viewport and an identity view.
void LoadFullScreenOrthoMatrix(float nearClip = -1.0f, float farClip = 100.0f, bool noHalfTexelOffset = false);
// Rounds the rectangle to pixels and sets it as the device viewport.
void SetViewportFromRect(const Rectf& rect);
// Turns a bottom-left rectangle into the device's origin when the device draws from the top left.
RectInt FlipRectToDeviceOrigin(const GfxDevice& device, const RectInt& rect);

// The device's view, world and projection matrices, copied out and loaded back.
class DeviceMatrixState
{
public:
    void Save(const GfxDevice& device);
    void Restore(GfxDevice& device) const;
    const Matrix4x4f& GetView() const { return m_View; }
    const Matrix4x4f& GetWorld() const { return m_World; }
    const Matrix4x4f& GetProjection() const { return m_Projection; }

private:
    Matrix4x4f m_View;
    Matrix4x4f m_World;
    Matrix4x4f m_Projection;
};

// The device's view and projection matrices only.
class ViewProjectionState
{
public:
    void Save(const GfxDevice& device);
    void Restore(GfxDevice& device) const;

private:
    Matrix4x4f m_View;
    Matrix4x4f m_Projection;
};

// The plane divided by the length of its normal, d included.
Plane NormalizePlane(const Plane& plane);
// The six normalized clip planes of a (view-)projection matrix: left, right, bottom, top, near, far.
void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane planes[6]);
// The near plane alone.
Plane ExtractNearPlane(const Matrix4x4f& matrix);

// A named shader that can draw here (looked up at every call); null when it is missing or not supported.
Shader* FindSupportedShader(const char* name);
