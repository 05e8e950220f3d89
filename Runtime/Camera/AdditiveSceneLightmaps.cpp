/*
 * Merges the lightmaps of an additively loaded scene into the current LightmapSettings. It picks
 * the added settings out of the loaded IDs, shifts renderer and terrain indices by the current
 * list's length, appends the added list and then destroys the added settings.
 */
#include "Runtime/Camera/AdditiveSceneLightmaps.h"

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Misc/SceneLoadHooks.h"

void TakeOverAdditiveSceneLightmaps(const dynamic_array<SInt32>& loadedObjectIDs,
                                    ShiftTerrainLightmapsFunction shiftTerrains)
{
    LightmapSettings* loaded = nullptr;
    for (SInt32 id : loadedObjectIDs)
    {
        Object* object = Object::FindByInstanceID(id);
        if (Object::ClassDerivesFrom(object, LightmapSettings::kClassID))
        {
            loaded = static_cast<LightmapSettings*>(object);
            break;
        }
    }
    LightmapSettings* current = LightmapSettings::Instance();
    // If the added settings object is itself the current one, there is nothing to merge, and going
    // on would destroy the settings in use.
    if (loaded == nullptr || loaded == current)
        return;

    if (current != nullptr && !loaded->GetLightmaps().empty())
    {
        // Taken before the append below: with 3 sets present, an added renderer's index 0 becomes
        // 3. Read after it, the length would count the added sets too.
        const int offset = int(current->GetLightmaps().size());
        for (SInt32 id : loadedObjectIDs)
        {
            Object* object = Object::FindByInstanceID(id);
            if (!Object::ClassDerivesFrom(object, Renderer::kClassID))
                continue;
            Renderer* renderer = static_cast<Renderer*>(object);
            if (!renderer->HasLightmap())
                continue;
            // Past 255 the setter stores "no lightmap" and says why.
            renderer->SetLightmapIndex(renderer->GetLightmapIndexRaw() + offset);
        }
        if (shiftTerrains != nullptr)
            shiftTerrains(loadedObjectIDs, offset);
        current->AppendLightmaps(loaded->GetLightmaps());
    }
    // Gone even without lightmaps: a second manager left alive could take the slot at the next scene switch.
    DestroyObjectImmediatelyForSceneLoad(loaded);
}
