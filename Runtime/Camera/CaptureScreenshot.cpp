/*
 * Reads the window's pixels into an image and has a writer thread store it as a PNG. A plain
 * capture is one read of the screen. A super-size capture saves the camera viewports, sharpens the
 * textures, then redraws the cameras once per tile with a shifted projection, reads each tile back
 * and interleaves it into the large image before restoring everything. Cameras and textures are
 * remembered by instance ID and looked up again at each use. The image passes from the capture to
 * the job and then to the thread, which frees both.
 */
#include "Runtime/Camera/CaptureScreenshot.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/PNGEncoding.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Persistence/ScreenshotRequest.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <climits>
#include <cmath>
#include <vector>

namespace
{
const ScreenshotHooks* s_ScreenshotHooks = nullptr;

// What the writer thread owns: the absolute path and the captured image.
struct ScreenshotJob
{
    // The job holds its own string because the request's path is released while the writer may
    // still be running.
    EngineString path;
    Image* image;
};

struct CameraRecord
{
    // An ID instead of a pointer: a camera destroyed while the tiles are drawn is then found as
    // null and skipped.
    SInt32 instanceID;
    Rectf viewport;
};

struct TextureRecord
{
    SInt32 instanceID;
    float mipBias;
};

struct TextureDetail
{
    std::vector<TextureRecord> textures;
    int minAniso = 1;
    int maxAniso = 16;
};

// Runs on the writer thread and owns the job from the moment Start succeeds. A failed write is
// only logged; image and job are freed either way, each under the label it was allocated with.
void* WriteScreenshotThread(void* userData)
{
    ScreenshotJob* job = static_cast<ScreenshotJob*>(userData);
    Image& image = *job->image;
    // The capture is RGBA32; converting to RGB24 drops the alpha, so whatever the screen held
    // there does not reach the file.
    image.ReformatIfNeeded(image.GetWidth(), image.GetHeight(), kTexFormatRGB24);
    if (!WriteImageToPNGFile(image, job->path))
        ErrorString("Failed to store screen shot");
    TAVIX_DELETE(job->image, kMemNewDelete);
    TAVIX_DELETE(job, kMemDefault);
    return nullptr;
}

Camera* FindCamera(SInt32 instanceID)
{
    return PPtr<Camera>(instanceID);
}

std::vector<CameraRecord> SaveCameraViewports(const RenderManager& manager)
{
    std::vector<CameraRecord> records;
    for (const PPtr<Camera>& entry : manager.GetOnscreenCameras())
    {
        if (Camera* camera = entry)
            records.push_back({camera->GetInstanceID(), camera->GetNormalizedViewportRect()});
    }
    return records;
}

// Resetting the projection discards the last tile's offset, which would otherwise stay on the
// camera after the capture.
void RestoreCameraViewports(const std::vector<CameraRecord>& records)
{
    for (const CameraRecord& record : records)
    {
        if (Camera* camera = FindCamera(record.instanceID))
        {
            camera->SetNormalizedViewportRect(record.viewport);
            camera->ResetProjectionMatrix();
        }
    }
}

// Sharper mip levels for the finer pixels, with the highest anisotropy on every texture.
TextureDetail RaiseTextureDetail(float biasShift)
{
    TextureDetail detail;
    TextureSettings::GetAnisoLimits(detail.minAniso, detail.maxAniso);
    // Minimum and maximum are both forced to 16; the old limits were read just before, since this
    // call overwrites them.
    TextureSettings::SetAnisoLimits(16, 16);
    dynamic_array<Object*> objects;
    Object::FindObjectsOfClass(kClassIDTexture, &objects, false);
    detail.textures.reserve(objects.size());
    for (Object* object : objects)
    {
        Texture& texture = static_cast<Texture&>(*object);
        // The bias is recorded before it is shifted. Textures without mip maps are recorded too,
        // because their settings must be applied again once the old anisotropy limits are back.
        detail.textures.push_back({texture.GetInstanceID(), texture.GetMipBias()});
        if (texture.HasMipMap())
            texture.GetSettings().m_MipBias += biasShift;
        // Every texture, so the forced anisotropy reaches the device too.
        texture.ApplySettings();
    }
    return detail;
}

void RestoreTextureDetail(const TextureDetail& detail)
{
    TextureSettings::SetAnisoLimits(detail.minAniso, detail.maxAniso);
    for (const TextureRecord& record : detail.textures)
    {
        if (Texture* texture = PPtr<Texture>(record.instanceID))
        {
            // The recorded value is written back instead of subtracting the shift, so no rounding
            // error stays in the bias.
            texture->GetSettings().m_MipBias = record.mipBias;
            texture->ApplySettings();
        }
    }
}

// Moves every recorded camera's image by a fraction of its pixel so that tile (column, row) samples its own
// sub-pixel position.
void ShiftCameraProjections(const std::vector<CameraRecord>& records, int superSize, int column, int row)
{
    for (const CameraRecord& record : records)
    {
        Camera* camera = FindCamera(record.instanceID);
        if (camera == nullptr)
            continue;
        // Each tile starts from the computed projection; without the reset the offsets would add
        // up from tile to tile.
        camera->ResetProjectionMatrix();
        const Rectf pixels = camera->GetPixelRect();
        // A camera without pixels draws nothing; its offset would be infinite.
        if (!(pixels.width > 0.0f) || !(pixels.height > 0.0f))
            continue;
        Matrix4x4f projection = camera->GetProjectionMatrix();
        // The offset is in clip units, where a pixel is 2 / width wide. With superSize 2 and a
        // width of 100, column 0 gives -0.5 / 50 = -0.01, half a pixel, and column 1 gives 0.
        const float dx = (float(column) / float(superSize) - 0.5f) / (0.5f * pixels.width);
        const float dy = (float(row) / float(superSize) - 0.5f) / (0.5f * pixels.height);
        if (camera->GetOrthographic())
        {
            // An orthographic projection has a constant w, so the offset goes into the translation
            // column. The perspective branch puts it in the column multiplied by view z, where the
            // divide by w = -z flips the sign; hence += there and -= here for the same shift.
            projection.Get(0, 3) -= dx;
            projection.Get(1, 3) -= dy;
        }
        else
        {
            projection.Get(0, 2) += dx;
            projection.Get(1, 2) += dy;
        }
        camera->SetProjectionMatrix(projection);
    }
}

// Returns null when the image has no pixel memory, so callers need only one check. The caller owns
// the result and must delete it under kMemNewDelete.
Image* NewImage(int width, int height)
{
    Image* image = TAVIX_NEW(Image, kMemNewDelete)(width, height, kTexFormatRGBA32);
    if (image->GetImageData() != nullptr)
        return image;
    TAVIX_DELETE(image, kMemNewDelete);
    return nullptr;
}

// The image must be RGBA32, as NewImage makes it; its own size decides how much of the screen is
// read.
bool ReadScreen(GfxDevice& device, int x, int y, Image& image)
{
    return device.ReadScreenRGBA32(x, y, image.GetWidth(), image.GetHeight(), image.GetImageData());
}

Image* CaptureSuperSized(GfxDevice& device, RenderManager& manager, int x, int y, int width, int height, int superSize)
{
    // The result's sides must stay within what an image can address.
    if (SInt64(width) * superSize > INT_MAX || SInt64(height) * superSize > INT_MAX)
        return nullptr;
    // The check above keeps these int products from overflowing. Both images are allocated before
    // any camera or texture is changed, so a failure here has nothing to restore.
    Image* result = NewImage(width * superSize, height * superSize);
    if (result == nullptr)
        return nullptr;
    Image* tile = NewImage(width, height);
    if (tile == nullptr)
    {
        TAVIX_DELETE(result, kMemNewDelete);
        return nullptr;
    }

    const std::vector<CameraRecord> cameras = SaveCameraViewports(manager);
    // This is -log2(superSize) - 1, as the constant is ln 2: superSize 2 gives -2 and superSize 4
    // gives -3.
    const float biasShift = -float(std::log(double(superSize)) / 0.6931471805599453) - 1.0f;
    const TextureDetail detail = RaiseTextureDetail(biasShift);
    bool complete = true;
    for (int row = 0; row < superSize && complete; ++row)
    {
        for (int column = 0; column < superSize && complete; ++column)
        {
            ShiftCameraProjections(cameras, superSize, column, row);
            manager.DrawOnscreenCameras();
            // The frame's own image has the GUI over the cameras; each tile gets it too.
            if (s_ScreenshotHooks != nullptr && s_ScreenshotHooks->RepaintGUI != nullptr)
                s_ScreenshotHooks->RepaintGUI();
            // Drawing may leave a render texture active, and the read below has to come from the
            // screen.
            if (RenderTexture::GetActive() != nullptr)
                RenderTexture::SetActive(nullptr);
            // A tile that cannot be read would leave stale pixels in the file: the whole capture fails instead.
            complete = ReadScreen(device, x, y, *tile);
            if (complete)
                CopyIntBlockStrided(reinterpret_cast<const UInt32*>(tile->GetImageData()), width, height,
                                    reinterpret_cast<UInt32*>(result->GetImageData()), column, row, superSize);
        }
    }
    // A failed read leaves the loops through the complete flag, not a return, so these restores
    // run on success and failure alike.
    RestoreTextureDetail(detail);
    RestoreCameraViewports(cameras);
    TAVIX_DELETE(tile, kMemNewDelete);
    if (complete)
        return result;
    TAVIX_DELETE(result, kMemNewDelete);
    return nullptr;
}
} // namespace

Image* CaptureScreenshotImage(int superSize)
{
    RenderManager* manager = RenderManager::Instance();
    if (manager == nullptr)
        return nullptr;
    GfxDevice& device = CurrentGfxDevice();
    const Rectf& window = manager->GetWindowRect();
    const int x = int(window.x);
    const int y = int(window.y);
    const int width = int(window.width);
    const int height = int(window.height);
    // The screen, even when the last camera of the frame drew into a texture.
    if (RenderTexture::GetActive() != nullptr)
        RenderTexture::SetActive(nullptr);

    // A superSize of 1, 0 or less falls through to the single plain read.
    if (superSize >= 2)
        return CaptureSuperSized(device, *manager, x, y, width, height, superSize);
    Image* image = NewImage(width, height);
    if (image == nullptr)
        return nullptr;
    if (ReadScreen(device, x, y, *image))
        return image;
    TAVIX_DELETE(image, kMemNewDelete);
    return nullptr;
}

void CaptureScreenshot()
{
    ScreenshotRequest& request = GetScreenshotRequest();
    if (request.path == nullptr)
        return;
    if (Image* image = CaptureScreenshotImage(request.superSize))
    {
        ScreenshotJob* job = TAVIX_NEW(ScreenshotJob, kMemDefault){EngineString(request.path), image};
        Thread& writer = GetScreenshotWriterThread();
        // The one writer thread is reused, so the previous screenshot must be finished before
        // Start; a second request soon after the first makes the main thread wait here.
        writer.Join(true);
        // A writer that cannot start has logged why; the job is then still ours.
        if (!writer.Start(&WriteScreenshotThread, job))
        {
            TAVIX_DELETE(job->image, kMemNewDelete);
            TAVIX_DELETE(job, kMemDefault);
        }
    }
    else
    {
        ErrorString("Failed to capture screen shot");
    }
    // Released after failures too, so a request that cannot be captured is not tried again on the
    // next frame.
    ReleaseScreenshotRequestPath();
}

void SetScreenshotHooks(const ScreenshotHooks* hooks)
{
    s_ScreenshotHooks = hooks;
}
