/*
 * Keeps the serialized list of lightmap sets and, beside it, a derived table of device texture IDs
 * with the same indices. Transfer fills only the stored fields, so after a load the table is out
 * of date until AwakeObject rebuilds it. SetLightmaps and AppendLightmaps rebuild it at once, and
 * new code that alters m_Lightmaps must do the same.
 */
#include "Runtime/Graphics/LightmapSettings.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>

namespace
{
TextureID TextureIDOf(const PPtr<Texture2D>& reference)
{
    const Texture2D* texture = reference.Get();
    // A reference that resolves to no texture gives 0, which HasLightmapTexture treats as missing.
    return texture != nullptr ? texture->GetTextureID() : TextureID(0);
}
} // namespace

template <class TransferFunction> void LightmapData::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Lightmap);
    TRANSFER(m_IndirectLightmap);
}

TAVIX_IMPLEMENT_OBJECT_CLASS(LightmapSettings, kConcreteClass)

LightmapSettings::LightmapSettings(MemLabel label, SInt32 creationMode)
    : LevelGameManager(label, creationMode), m_LightmapTextures(label)
{
}

LightmapSettings::~LightmapSettings() = default;

LightmapSettings* LightmapSettings::Instance()
{
    GameManager* manager = GetManagerSlot(kLightmapSettingsSlot);
    // The slot hands back a plain GameManager pointer, so the class is checked before the
    // downcast.
    return Object::ClassDerivesFrom(manager, kClassID) ? static_cast<LightmapSettings*>(manager) : nullptr;
}

template <class TransferFunction> void LightmapSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_LightProbes);
    TRANSFER(m_Lightmaps);
    transfer.TransferAsInt(m_LightmapsMode, "m_LightmapsMode");
    transfer.TransferAsInt(m_BakedColorSpace, "m_BakedColorSpace");
    TRANSFER(m_UseDualLightmapsInForward);
    // Pads after the bool so that whatever is transferred next starts aligned.
    transfer.Align();
}

TAVIX_IMPLEMENT_TRANSFER(LightmapSettings)

void LightmapSettings::Reset()
{
    Super::Reset();
    m_LightProbes = PPtr<LightProbesReference>();
    m_Lightmaps.clear();
    m_LightmapsMode = kLightmapsModeDual;
    m_BakedColorSpace = 0;
    m_UseDualLightmapsInForward = false;
    // Emptied along with the list, so the two agree in length without a rebuild.
    m_LightmapTextures.clear();
}

void LightmapSettings::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    RebuildLightmapTextureTable();
}

void LightmapSettings::SetLightmaps(const Lightmaps& lightmaps)
{
    m_Lightmaps = lightmaps;
    RebuildLightmapTextureTable();
}

void LightmapSettings::AppendLightmaps(const Lightmaps& lightmaps)
{
    const int current = int(m_Lightmaps.size());
    const int appended = int(lightmaps.size());
    int kept = appended;
    if (current + appended > kMaxLightmapCount)
    {
        // With 250 sets present and 10 appended, kept is 4; a list already past the limit would
        // give a negative count, hence the clamp to 0.
        kept = std::max(kMaxLightmapCount - current, 0);
        ErrorString(FormatString("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. "
                                 "Appending only %i lightmaps. Objects that use lightmaps past that limit won't get "
                                 "proper lightmaps.",
                                 appended, kMaxLightmapCount, kept));
    }
    // Grows by the full count before the copy: in that example the list ends at 260 sets, and 254
    // to 259 keep empty references.
    m_Lightmaps.resize(std::size_t(current + appended));
    std::copy_n(lightmaps.begin(), kept, m_Lightmaps.begin() + current);
    RebuildLightmapTextureTable();
}

void LightmapSettings::RebuildLightmapTextureTable()
{
    m_LightmapTextures.clear();
    m_LightmapTextures.resize_zeroed(std::uint32_t(m_Lightmaps.size()));
    for (std::size_t i = 0; i < m_Lightmaps.size(); ++i)
    {
        LightmapTextureIDs& ids = m_LightmapTextures[i];
        ids.lightmap = TextureIDOf(m_Lightmaps[i].m_Lightmap);
        ids.indirectLightmap = TextureIDOf(m_Lightmaps[i].m_IndirectLightmap);
        ids.thirdLightmap = TextureIDOf(m_Lightmaps[i].m_ThirdLightmap);
    }
}
