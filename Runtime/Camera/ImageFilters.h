#pragma once
// ImageFilters: a camera's chain of image effects and the full-screen blits they draw with.
//
// The chain holds two ordered lists of filters (behaviours on the camera's game object that post-process what it
// drew): those that run after the opaque queues and those that run after everything else, each ordered by the
// behaviours' positions on the game object. Per camera frame, Prepare takes two temporaries from the pool (the first
// with a depth buffer, the second without); the camera draws into the first, and each pass of the chain ping-pongs
// through further temporaries, handing every filter a source and a destination, the last filter's destination being
// the pass's final target. Every temporary goes back to the pool within the pass that took it, the two targets at the
// end of the after-everything pass.
//
// The blits ("Graphics.Blit", "Graphics.BlitMultiTap") draw a quad over the 0..1 square into the destination (null:
// the screen) with each pass of a material, the source bound as "_MainTex"; the device's matrices are as before
// afterwards. A blit from inside a filter into the chain's destination keeps the scene's depth buffer when the sizes
// match, so the transparent objects drawn after the opaque filters are still depth-tested.
//
// One chain per camera, owned by its render loop. Main thread only; the chain's source and destination are process
// wide, kept and given back around a camera rendered from inside another (PushImageFilterState).

#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/EngineContainers.h"

class Camera;
class Material;
class Object;
class RenderTexture;
class Texture;
struct CameraHooks;

// Runs one filter: the behaviour reads source and writes destination (null: the screen).
using ImageFilterRenderFunc = void (*)(Object* component, RenderTexture* source, RenderTexture* destination);

// One registered filter, kept by value; component and render function together identify it.
struct ImageFilter
{
    Object* component = nullptr;
    ImageFilterRenderFunc render = nullptr;
    bool transformsToLDR = false; // its output is low dynamic range even in an HDR chain
    bool afterOpaque = false;     // runs between the opaque and the transparent queues
};

class ImageFilters
{
public:
    ImageFilters() = default;
    // Gives the two targets back to the pool.
    ~ImageFilters();
    ImageFilters(const ImageFilters&) = delete;
    ImageFilters& operator=(const ImageFilters&) = delete;

    // --- Registration ---
    // Into its list after every filter whose component comes before it or at the same index on the game object.
    void AddImageFilter(const ImageFilter& filter);
    // Every record of that component and render function leaves both lists; an unknown one changes nothing.
    void RemoveImageFilter(const ImageFilter& filter);
    const EngineVector<ImageFilter>& GetAfterOpaqueFilters() const { return m_AfterOpaque; }
    const EngineVector<ImageFilter>& GetAfterEverythingFilters() const { return m_AfterEverything; }
    bool IsEmpty() const { return m_AfterOpaque.empty() && m_AfterEverything.empty(); }

    // --- One camera frame ---
    // Takes the first and second targets (nothing when both lists are empty and the camera is not forced into a
    // texture); logs once per run when render textures cannot be used.
    void Prepare(bool renderIntoTexture, bool hdr);
    RenderTexture* GetFirstTarget() const { return m_FirstTarget; }
    RenderTexture* GetSecondTarget() const { return m_SecondTarget; }
    // Where the after-opaque pass leaves the picture: the second target when that pass writes into it, else the first.
    RenderTexture* GetTargetTexture(bool renderIntoTexture, bool usesScreen) const;
    // Runs one pass of the chain into finalTarget (null: the screen). False when a filter destroyed the camera, which
    // took this chain with it: the caller must not touch either again.
    bool DoRender(Camera& camera, RenderTexture* finalTarget, bool renderIntoTexture, bool afterOpaque, bool usesScreen,
                  bool hdr);

    // --- Blits ---
    // Makes dest (null: the screen) the target, with sRGB writes as dest needs them; inside a filter, the chain's
    // destination of the chain source's size is bound with the chain source's depth buffer.
    static void SetRenderTargetForBlit(RenderTexture* dest);
    // Draws the quad with the pass (-1: every pass in order); any other pass outside the material's logs "Invalid
    // pass number for Graphics.Blit" and draws nothing. setRenderTarget false draws into the current target.
    static void Blit(Texture* source, RenderTexture* dest, Material& material, int pass, bool setRenderTarget);
    // Blit with every pass of the copy material, made on first use from the built-in copy shader and kept.
    static void BlitCopy(Texture* source, RenderTexture* dest);
    // Every pass draws the quad with one set of texture coordinates per offset (in source texels), the first offset
    // also in "_BlurOffsets"; offsets may be null when count is 0.
    static void BlitMultiTap(Texture* source, RenderTexture* dest, Material& material, int count,
                             const Vector2f* offsets);

private:
    RenderTexture* SwitchTargetToLDR(RenderTexture* texture, bool linear);
    void ReleaseTarget(RenderTexture*& texture);

    EngineVector<ImageFilter> m_AfterOpaque;
    EngineVector<ImageFilter> m_AfterEverything;
    RenderTexture* m_FirstTarget = nullptr;  // with depth
    RenderTexture* m_SecondTarget = nullptr; // without depth
};

// The unit quad at z 0.1 with texture coordinates up to maxU, maxV for every unit, V reversed when flip.
void DrawBlitQuad(bool flip, float maxU, float maxV);

// --- The camera's side of the chain ---
// The camera draws into an intermediate texture: always on the deferred path; never when it antialiases; otherwise
// exactly when it has filters after the opaque queues.
bool GetCameraRenderIntoTexture(Camera& camera);
// The camera draws to the screen and the chain starts from a copy of it: never into a texture; always when it
// antialiases; otherwise when it clears with neither skybox nor colour (it draws over what is there).
bool GetCameraUsesScreenForCompositing(Camera& camera, bool renderIntoTexture);
// Runs the camera's filters after the opaque queues (leaving the camera drawing into the chain's texture) or after
// everything, ending in finalTarget.
void RenderImageFilters(Camera& camera, RenderTexture* finalTarget, bool afterOpaque);
// The chain of the camera's render loop.
ImageFilters& GetCameraImageFilters(Camera& camera);
// Keep and give back the chain's process-wide source and destination around a camera rendered inside another.
void PushImageFilterState();
void PopImageFilterState();
// Fills the image-filter entries of the camera hooks with the chain above.
void FillImageFilterCameraHooks(CameraHooks& hooks);
