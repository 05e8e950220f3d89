/*
 * Converts points between world space and viewport pixels, and feeds the device the matrices and
 * viewport for drawing in pixel or unit coordinates. Rectangles come in with rows counted from the
 * bottom and are turned over for devices that need it just before the viewport is set. The loaders
 * overwrite device state, so a caller that needs the old matrices saves them first and restores
 * them afterwards. Clip planes are read straight from the rows of a projection matrix.
 */
#include "Runtime/Camera/CameraUtil.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>

// out.z is the distance along the view direction in world units, not clip depth, which is the form
// CameraUnProject expects back in p.z. With a viewport at x 100 and width 800, clip.x 0 lands on
// pixel 500.
bool CameraProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip,
                   const RectInt& viewport, Vector3f& out)
{
    Vector3f clip;
    if (!worldToClip.TransformPointProjective(p, clip))
    {
        out = Vector3f::zero;
        return false;
    }
    const Vector3f cameraPosition = cameraToWorld.GetPosition();
    const Vector3f viewAxis = cameraToWorld.GetAxisZ();
    out.x = (clip.x + 1.0f) * float(viewport.width) * 0.5f + float(viewport.x);
    out.y = (clip.y + 1.0f) * float(viewport.height) * 0.5f + float(viewport.y);
    // The camera looks down its -z axis, so the distance in front is along -column 2.
    out.z = Dot(-viewAxis, p - cameraPosition);
    return true;
}

// p.z is measured along the camera's forward axis, not along the ray through the pixel. The
// viewport needs a nonzero width and height, since both are divisors.
bool CameraUnProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld,
                     const RectInt& viewport, Vector3f& out)
{
    // Any depth inside the frustum gives a point on the pixel's line; 0.95 keeps clear of the far plane.
    const Vector3f normalized((p.x - float(viewport.x)) * 2.0f / float(viewport.width) - 1.0f,
                              (p.y - float(viewport.y)) * 2.0f / float(viewport.height) - 1.0f, 0.95f);
    Vector3f onLine;
    if (!clipToWorld.TransformPointProjective(normalized, onLine))
    {
        out = Vector3f::zero;
        return false;
    }
    const Vector3f origin = cameraToWorld.GetPosition();
    const Vector3f direction = onLine - origin;
    const Vector3f forward = -cameraToWorld.GetAxisZ();
    const float distance = Dot(forward, direction);
    // A point level with the camera plane gives no usable scale for the division below.
    if (std::fabs(distance) < 1.0e-6f)
    {
        out = Vector3f::zero;
        return false;
    }
    // An affine inverse has 0, 0, 0, 1 as its bottom row; anything else means perspective.
    // Perspective rays meet at the camera, so with distance 50 and p.z 10 the direction is scaled
    // by 0.2. Orthographic rays are parallel, so the point slides back 40 along forward instead.
    const bool perspective = clipToWorld.Get(3, 0) != 0.0f || clipToWorld.Get(3, 1) != 0.0f ||
                             clipToWorld.Get(3, 2) != 0.0f || clipToWorld.Get(3, 3) != 1.0f;
    if (perspective)
        out = origin + direction * (p.z / distance);
    else
        out = onLine - forward * (distance - p.z);
    return true;
}

RectInt RoundRectToInt(const Rectf& rect)
{
    RectInt out;
    // Floor sends halves upward for negative positions too: -1.5 becomes -1 and 2.5 becomes 3.
    out.x = FloatToPixel(std::floor(rect.x + 0.5f));
    out.y = FloatToPixel(std::floor(rect.y + 0.5f));
    out.width = FloatToPixel(rect.width + 0.5f);
    out.height = FloatToPixel(rect.height + 0.5f);
    return out;
}

Matrix4x4f MakeOrthoPixelMatrix(const Rectf& rect)
{
    Matrix4x4f matrix;
    // The depth range starts at -1 so that geometry drawn at z 0 lies inside it.
    matrix.MakeOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    return matrix;
}

// Shifts drawing by half a unit, which is half a pixel when one unit spans one pixel. Scaling by
// the diagonal turns that into clip units: at width 800 the scale is 0.0025, so the x translation
// drops by 0.00125. Without a device the matrix stays as it is.
void ApplyHalfTexelOffset(bool flip, Matrix4x4f& matrix)
{
    if (!HasGfxDevice())
        return;
    const GfxDevice& device = CurrentGfxDevice();
    if (!device.NeedsHalfTexelOffset())
        return;
    const float dx = 0.5f;
    float dy = device.GetFlipProjectionY() ? -0.5f : 0.5f;
    // A flip on top of a device flip cancels out, bringing dy back to 0.5.
    if (flip)
        dy = -dy;
    matrix.Get(0, 3) -= matrix.Get(0, 0) * dx;
    matrix.Get(1, 3) -= matrix.Get(1, 1) * dy;
}

void LoadPixelMatrix(const Rectf& rect, GfxDevice& device, bool setIdentityView, bool flip)
{
    Matrix4x4f matrix = MakeOrthoPixelMatrix(rect);
    ApplyHalfTexelOffset(flip, matrix);
    device.LoadProjectionMatrix(matrix.GetPtr(), true);
    if (setIdentityView)
        device.LoadViewMatrix(Matrix4x4f::identity.GetPtr());
}

// Maps 0 to 1 across the viewport, so half a pixel is 0.5 divided by the viewport size, or
// 0.000625 at width 800. The viewport must therefore be set before this call.
void LoadFullScreenOrthoMatrix(float nearClip, float farClip, bool noHalfTexelOffset)
{
    GfxDevice& device = CurrentGfxDevice();
    float dx = 0.0f;
    float dy = 0.0f;
    if (!noHalfTexelOffset && device.NeedsHalfTexelOffset())
    {
        int viewport[4];
        device.GetViewport(viewport);
        dx = viewport[2] != 0 ? 0.5f / float(viewport[2]) : 0.0f;
        dy = viewport[3] != 0 ? 0.5f / float(viewport[3]) : 0.0f;
        if (device.GetFlipProjectionY())
            dy = -dy;
    }
    Matrix4x4f matrix;
    matrix.MakeOrtho(dx, dx + 1.0f, dy, dy + 1.0f, nearClip, farClip);
    device.LoadProjectionMatrix(matrix.GetPtr(), true);
    device.LoadViewMatrix(Matrix4x4f::identity.GetPtr());
}

void SetViewportFromRect(const Rectf& rect)
{
    GfxDevice& device = CurrentGfxDevice();
    // Rounding comes first so that the flip works on whole pixels. The result depends on the
    // render target active at this moment.
    const RectInt flipped = FlipRectToDeviceOrigin(device, RoundRectToInt(rect));
    device.SetViewport(flipped.x, flipped.y, flipped.width, flipped.height);
}

RectInt FlipRectToDeviceOrigin(const GfxDevice& device, const RectInt& rect)
{
    // Devices that count rows from the top take render textures upside down through the projection, so only the
    // back buffer needs its rectangles turned over.
    if (device.UsesOpenGLConventions() || device.GetActiveRenderTexture() != nullptr)
        return rect;
    int height = device.GetRenderTargetState();
    if (height <= 0)
    {
        ScreenManager* screen = ScreenManager::Instance();
        height = screen != nullptr ? screen->GetHeight() : 0;
    }
    // Without a known height there is nothing to measure from.
    if (height <= 0)
        return rect;
    RectInt out = rect;
    // With height 600, a rectangle at y 100 and 200 high moves to y 300. One at y 500 would start
    // at -100, so it is clamped to 0 and its height is cut to 100, keeping the bottom edge in
    // place.
    out.y = std::max(0, height - rect.y - rect.height);
    out.height = (height - rect.y) - out.y;
    return out;
}

void DeviceMatrixState::Save(const GfxDevice& device)
{
    CopyMatrix16(device.ReadViewMatrix(), m_View.GetPtr());
    CopyMatrix16(device.ReadWorldMatrix(), m_World.GetPtr());
    CopyMatrix16(device.ReadProjectionMatrix(), m_Projection.GetPtr());
}

// Needs an earlier Save. The projection goes back with false, whereas the freshly built matrices
// above are loaded with true.
void DeviceMatrixState::Restore(GfxDevice& device) const
{
    device.LoadViewMatrix(m_View.GetPtr());
    device.LoadWorldMatrix(m_World.GetPtr());
    device.LoadProjectionMatrix(m_Projection.GetPtr(), false);
}

// Leaves the world matrix out, unlike DeviceMatrixState.
void ViewProjectionState::Save(const GfxDevice& device)
{
    CopyMatrix16(device.ReadViewMatrix(), m_View.GetPtr());
    CopyMatrix16(device.ReadProjectionMatrix(), m_Projection.GetPtr());
}

void ViewProjectionState::Restore(GfxDevice& device) const
{
    device.LoadViewMatrix(m_View.GetPtr());
    device.LoadProjectionMatrix(m_Projection.GetPtr(), false);
}

// Dividing d along with the normal keeps the same plane while making its distances true lengths:
// normal (0, 0, 2) with d 6 becomes (0, 0, 1) with d 3. The normal must not be zero.
Plane NormalizePlane(const Plane& plane)
{
    const float length = Magnitude(plane.normal);
    return Plane(plane.normal / length, plane.d / length);
}

namespace
{
// Row 3 of the matrix plus sign times row r: one clip plane.
Plane RowCombination(const Matrix4x4f& m, int row, float sign)
{
    // A point is inside when -w <= x <= w, that is w + x >= 0 and w - x >= 0, so sign 1 gives the
    // lower bound and -1 the upper.
    return Plane(m.Get(3, 0) + sign * m.Get(row, 0), m.Get(3, 1) + sign * m.Get(row, 1),
                 m.Get(3, 2) + sign * m.Get(row, 2), m.Get(3, 3) + sign * m.Get(row, 3));
}
} // namespace

// The order is left, right, bottom, top, near, far, with normals pointing inward. The near plane
// assumes clip depth running from -w to w.
void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane planes[6])
{
    planes[0] = NormalizePlane(RowCombination(matrix, 0, 1.0f));
    planes[1] = NormalizePlane(RowCombination(matrix, 0, -1.0f));
    planes[2] = NormalizePlane(RowCombination(matrix, 1, 1.0f));
    planes[3] = NormalizePlane(RowCombination(matrix, 1, -1.0f));
    planes[4] = NormalizePlane(RowCombination(matrix, 2, 1.0f));
    planes[5] = NormalizePlane(RowCombination(matrix, 2, -1.0f));
}

Plane ExtractNearPlane(const Matrix4x4f& matrix)
{
    return NormalizePlane(RowCombination(matrix, 2, 1.0f));
}

// Null covers a missing mapper, an unknown name and an unsupported shader alike, so callers can't
// tell them apart.
Shader* FindSupportedShader(const char* name)
{
    ScriptMapper* mapper = ScriptMapper::Instance();
    Shader* shader = mapper != nullptr ? mapper->FindShader(EngineString(name)) : nullptr;
    return shader != nullptr && shader->IsSupported() ? shader : nullptr;
}
