/*
 * Builds a one-tile visibility set in memory, serialises it to bytes and loads those into a new
 * scene manager, which then receives the renderers the data refers to by index. The scene belongs
 * to the ForgedObjects passed in, also when loading fails and null is returned.
 */
#include "Tools/DataForge/DemoGame/ForgeDemoVisibility.h"

#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Visibility/VisibilitySceneHooks.h"
#include "Tools/DataForge/DemoGame/ForgedObjects.h"
#include "Tools/DataForge/ForgeVisibilityData.h"

TavixScene* ForgeDemoVisibility(ForgedObjects& objects, const std::vector<Renderer*>& staticRenderers,
                                const Vector3f& minimum, const Vector3f& maximum)
{
    ForgedVisibilityData data;
    data.minimum = {minimum.x, minimum.y, minimum.z};
    data.maximum = {maximum.x, maximum.y, maximum.z};
    data.leafFirstEntry = {0};
    data.cellPositions = {0, 2};
    data.regionPositions = {0, 0};
    const UInt32 objectCount = UInt32(staticRenderers.size());
    // Entry i names object i, so this identity table holds only while the renderers are appended
    // to the scene below in the same order.
    for (UInt32 i = 0; i < objectCount; ++i)
        data.objectTable.push_back(SInt32(i));

    ForgedVisibilityTile tile;
    tile.minimum = data.minimum;
    tile.maximum = data.maximum;
    tile.treeCodes = {0, 3, 3};
    tile.compressed = true;
    tile.cellCount = 2;
    tile.leafCells = {0 << 1, 1 << 1};
    tile.columnCount = objectCount;
    // One bit per renderer: 5 renderers give (1 << 5) - 1 = 31. At 32 the shift would be
    // undefined, so the full mask is written directly.
    const UInt32 everything = objectCount >= 32 ? ~0u : (1u << objectCount) - 1;
    tile.rows = {{everything}, {everything}};
    tile.leafRows = {0, 1};
    tile.store = {1, 2, false};
    data.tiles.push_back(tile);
    const std::vector<UInt8> bytes = ForgeVisibilityData(data);

    // The scene keeps the data as it loads it, and writes it back through the same hooks.
    InstallVisibilityHooks();
    TavixScene* scene = objects.Make<TavixScene>();
    scene->LoadVisibilityData(bytes.data(), bytes.size());
    if (!scene->HasVisibilityData())
    {
        ErrorString("The demo's visibility data does not load");
        return nullptr;
    }
    for (Renderer* renderer : staticRenderers)
        scene->GetPVSObjectsArray().push_back(PPtr<Renderer>(renderer));
    return scene;
}
