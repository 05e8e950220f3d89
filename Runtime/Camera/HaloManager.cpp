/*
 * Stores halo records and turns them into one triangle strip of camera-facing sprites each time
 * the render queue calls it. Owners add, update and delete records by handle. RenderHalos reserves
 * a vertex chunk for the largest possible count, lets WriteHaloStrip cull, fade and write the
 * records in view space, releases what was not used and draws under an identity view matrix. The
 * material is shared by the whole process, while the records belong to the manager.
 */
#include "Runtime/Camera/HaloManager.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/BuiltinMaterial.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/SpriteVertex.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// One process-wide material, made at the first awake that finds it missing and kept across scene loads.
PPtr<Material> s_HaloMaterial;

// Takes the cursor by reference and moves it on by one vertex, so successive calls fill the strip
// in order.
void Put(SpriteVertex*& out, float x, float y, float z, const UInt8 color[4], float u, float v)
{
    out->x = x;
    out->y = y;
    out->z = z;
    std::memcpy(out->color, color, 4);
    out->u = u;
    out->v = v;
    ++out;
}
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS(HaloManager, kConcreteClass)

HaloManager::HaloManager(MemLabel label, SInt32 creationMode) : LevelGameManager(label, creationMode) {}

// The render manager was given this object's address, so the entry must go before the object does.
HaloManager::~HaloManager()
{
    if (m_Registered)
        if (RenderManager* manager = RenderManager::Instance())
            manager->RemoveRenderable(this);
}

// Records are not saved; halo components create theirs again when they join the update lists.
template <class TransferFunction> void HaloManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(HaloManager)

HaloManager* HaloManager::Instance()
{
    GameManager* manager = GetManagerSlot(kHaloManagerSlot);
    return Object::ClassDerivesFrom(manager, kClassID) ? static_cast<HaloManager*>(manager) : nullptr;
}

void HaloManager::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // Guards against a second awake, which would enter the manager twice and draw its halos twice.
    if (!m_Registered)
        if (RenderManager* manager = RenderManager::Instance())
        {
            manager->AddRenderable(kRenderQueue, this);
            m_Registered = true;
        }
    // Shaders build their passes for the device: a player without one (batch mode) makes the material when it first
    // draws, which only a device does.
    if (HasGfxDevice() && s_HaloMaterial.Get() == nullptr)
        s_HaloMaterial = PPtr<Material>(CreateBuiltinShaderMaterial(kHaloShaderResource));
}

int HaloManager::AddHalo()
{
    HaloRecord record;
    // Taking the last handle plus one keeps the list ascending without a counter. With handles 1,
    // 2, 3, deleting 2 makes the next one 4, but deleting 3 makes the next one 3 again, so an
    // owner must forget a handle it has deleted.
    record.handle = m_Halos.empty() ? 1 : m_Halos.back().handle + 1;
    m_Halos.push_back(record);
    return record.handle;
}

void HaloManager::UpdateHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size,
                             UInt32 layerMask)
{
    for (HaloRecord& record : m_Halos)
    {
        if (record.handle != handle)
            continue;
        record.position = position;
        record.color = color;
        record.size = size;
        record.layerMask = layerMask;
        return;
    }
}

void HaloManager::DeleteHalo(int handle)
{
    auto it = std::find_if(m_Halos.begin(), m_Halos.end(), [&](const HaloRecord& r) { return r.handle == handle; });
    if (it != m_Halos.end())
        m_Halos.erase(it);
}

int HaloManager::WriteHaloStrip(const EngineVector<HaloRecord>& halos, const Matrix4x4f& worldToCamera,
                                UInt32 cullingMask, bool swapRedBlue, void* out)
{
    // The same limit sizes the chunk in RenderHalos, so the strip cannot outgrow it. Culled
    // records count towards the limit too.
    const int n = std::min(int(halos.size()), int(kMaxHalos));
    auto* vertex = static_cast<SpriteVertex*>(out);
    int written = 0;
    for (int i = 0; i < n; ++i)
    {
        const HaloRecord& record = halos[i];
        const float s = record.size;
        // View space looks down negative z, so -p.z is the distance in front of the camera.
        const Vector3f p = worldToCamera.TransformPoint(record.position);
        // Its centre nearer the camera plane than its size, or behind the camera, or a layer the camera leaves out.
        if (p.z > -s || (cullingMask & record.layerMask) == 0)
            continue;

        UInt8 c[4] = {record.color.r, record.color.g, record.color.b, record.color.a};
        // Dividing by s is sound here: a record that passed the test above can enter this branch
        // only with a size above 0.
        if (p.z > -2.0f * s)
        {
            // Fades from full at twice the size away to nothing at the size itself.
            const int k = std::clamp(int(std::floor(255.0f * -p.z / s - 255.0f + 0.5f)), 0, 255);
            for (UInt8& byte : c)
                byte = UInt8(int(byte) * k / 256);
        }
        if (swapRedBlue)
            std::swap(c[0], c[2]);

        // The centre is pulled a third of the size towards the camera, which makes the sprite a
        // shallow pyramid instead of a flat square.
        const Vector3f centre(p.x, p.y, p.z + 0.333f * s);
        auto C = [&] { Put(vertex, centre.x, centre.y, centre.z, c, 0.5f, 0.5f); };
        auto rim = [&](float dx, float dy, float u, float v) { Put(vertex, p.x + dx, p.y + dy, p.z, c, u, v); };
        // Centre and rim alternate, so only the triangles rim, centre, rim have area, eight in
        // all; the others repeat the centre and vanish. L comes twice to close the ring. The
        // doubled centres keep neighbours apart: with a single one, the last L, this centre and
        // the next halo's centre would form a visible triangle.
        C();
        C();
        rim(-s, 0, 0.0f, 0.5f); // L
        C();
        rim(-s, -s, 0.0f, 0.0f); // BL
        C();
        rim(0, -s, 0.5f, 0.0f); // B
        C();
        rim(s, -s, 1.0f, 0.0f); // BR
        C();
        rim(s, 0, 1.0f, 0.5f); // R
        C();
        rim(s, s, 1.0f, 1.0f); // TR
        C();
        rim(0, s, 0.5f, 1.0f); // T
        C();
        rim(-s, s, 0.0f, 1.0f); // TL
        C();
        rim(-s, 0, 0.0f, 0.5f); // L
        C();
        C();
        ++written;
    }
    return written;
}

void HaloManager::RenderHalos()
{
    if (m_Halos.empty())
        return;
    RenderManager* manager = RenderManager::Instance();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    if (s_HaloMaterial.Get() == nullptr)
        s_HaloMaterial = PPtr<Material>(CreateBuiltinShaderMaterial(kHaloShaderResource));
    Material* material = s_HaloMaterial;
    // Without the built-in shader there is no material to draw with: the halos are left out.
    if (camera == nullptr || material == nullptr)
        return;
    Shader* shader = material->GetShader();

    GfxDevice& device = CurrentGfxDevice();
    ChunkedVBO* vbo = device.GetChunkedVBO();
    // Room is reserved as if no halo were culled, because the number that survive is known only
    // after writing.
    const int n = std::min(int(m_Halos.size()), int(kMaxHalos));
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    if (vbo == nullptr ||
        !vbo->GetChunk(kSpriteVertexChannels, kVerticesPerHalo * n, 0, ChunkedVBO::kTriangleStrip, &vertices, &indices))
        return;
    const int written = WriteHaloStrip(m_Halos, camera->GetWorldToCameraMatrix(), camera->GetCullingMask(),
                                       GetDeviceCaps().swappedVertexColorOrder, vertices);
    // Hands back the real vertex count, which culling may have made smaller than the reservation.
    vbo->ReleaseChunk(kVerticesPerHalo * written, 0);

    // Saved only after the last early return, so a refused chunk leaves the device's matrices
    // untouched.
    Matrix4x4f view, world;
    std::copy_n(device.ReadViewMatrix(), 16, view.GetPtr());
    std::copy_n(device.ReadWorldMatrix(), 16, world.GetPtr());
    // The vertices are in view space already; the camera's projection stays.
    device.LoadViewMatrix(Matrix4x4f::identity.GetPtr());
    if (const VertexChannelBindings* channels = material->SetPassWithShader(0, shader, 0))
        vbo->DrawChunk(*channels, 19 * written);
    device.LoadViewMatrix(view.GetPtr());
    device.LoadWorldMatrix(world.GetPtr());
}
