#pragma once
// ClothRenderer (class 161): draws the cloth of the Cloth component on its game object. Results are pulled from the
// cloth lazily, at draw time and at most once per kit result (the cloth's kit vertex count is the "new results"
// flag, cleared once taken), into a dynamic vertex buffer the renderer owns. The cloth's vertices are already in
// world space, so the renderer draws with the identity and keeps its world bounds around them. While the renderer is
// invisible it holds one pause on the cloth when asked to, so an unseen cloth is not simulated. Main thread only.

#include "Runtime/Filters/Renderer/Renderer.h"

class Cloth;
class VBO;

class ClothRenderer : public Renderer
{
    TAVIX_DECLARE_OBJECT_CLASS(ClothRenderer, Renderer, kClassIDClothRenderer)
    TAVIX_DECLARE_TRANSFER(ClothRenderer)
public:
    ClothRenderer(MemLabel label, SInt32 creationMode);

    // --- Object and Renderer overrides ---
    // Makes the vertex buffer once; both channel masks start empty.
    void AwakeObject(AwakeMode awakeMode) override;
    // Pauses when not visible again.
    void Reset() override;
    // Draws nothing without a cloth or without particles.
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;
    // Identity matrix; world bounds are the cloth's, local bounds those brought into the Transform's rigid space.
    void UpdateTransformInfo() override;
    void OnBecameVisible() override;
    void OnBecameInvisible() override;

    bool GetPauseWhenNotVisible() const { return m_PauseWhenNotVisible; }
    // Only changes what the next visibility change does: a pause already held stays until the renderer is seen.
    void SetPauseWhenNotVisible(bool pause) { m_PauseWhenNotVisible = pause; }

    // --- What tests read ---
    const AABB& GetClothBounds() const { return m_ClothBounds; }
    UInt32 GetUploadedChannels() const { return m_VBOChannels; }
    UInt32 GetMissingChannels() const { return m_MissingChannels; }
    bool IsPausedByVisibility() const { return m_PausedByVisibility; }
    const VBO* GetVBO() const { return m_VBO; }

protected:
    // Frees the vertex buffer through the device.
    ~ClothRenderer() override;

private:
    Cloth* GetCloth() const;
    // Takes the cloth's new results and recomputes the bounds.
    void UpdateCloth(Cloth& cloth);
    // Uploads the requested channels the cloth has, and its indices.
    void UpdateVertexBuffer(Cloth& cloth, UInt32 channels);

    VBO* m_VBO = nullptr;
    UInt32 m_VBOChannels = 0;
    UInt32 m_MissingChannels = 0;
    AABB m_ClothBounds;
    bool m_PauseWhenNotVisible = true;
    bool m_PausedByVisibility = false;
    bool m_ClothBoundsDirty = true;
};

void RegisterClass_ClothRenderer();
