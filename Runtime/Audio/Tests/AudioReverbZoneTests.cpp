// Reverb zones in a scene over the mixer kit: their limits, preset switching, the reverb heard at the listener, the
// stored form, and the reverbs made again after an audio reload.

#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Testing/Serialize/TransferRoundTrip.h"

using namespace transfertest;

namespace
{
class AudioReverbZoneTest : public AudioSceneTest
{
protected:
    AudioReverbZone& NewZone(const Vector3f& position)
    {
        AudioReverbZone* zone = NewResetObject<AudioReverbZone>();
        NewObject("Zone", position).AttachComponent(*zone);
        return *zone;
    }
};

TEST_F(AudioReverbZoneTest, WritesAreHeldToTheLimits)
{
    AudioReverbZone* zone = NewResetObject<AudioReverbZone>();
    EXPECT_EQ(zone->GetReverbPreset(), 1);
    EXPECT_EQ(zone->GetRoom(), -1000);
    EXPECT_EQ(zone->GetReflections(), -2602);
    EXPECT_EQ(zone->GetMaxDistance(), 15.0f);
    zone->SetRoom(-20000);
    EXPECT_EQ(zone->GetRoom(), -10000);
    zone->SetReflections(5000);
    EXPECT_EQ(zone->GetReflections(), 1000);
    zone->SetMaxDistance(4.0f);
    EXPECT_EQ(zone->GetMaxDistance(), 10.0f); // not below the minimum
    zone->SetMinDistance(-3.0f);
    EXPECT_EQ(zone->GetMinDistance(), 0.0f);
    zone->SetHFReference(10.0f);
    EXPECT_EQ(zone->GetHFReference(), 1000.0f);
    zone->SetLFReference(5000.0f);
    EXPECT_EQ(zone->GetLFReference(), 1000.0f);
    zone->SetRoomRolloffFactor(11.0f);
    EXPECT_EQ(zone->GetRoomRolloffFactor(), 10.0f);
}

TEST_F(AudioReverbZoneTest, PresetsOverrideTheFieldsUntilTheUserPresetTakesThemOver)
{
    AudioReverbZone* zone = NewResetObject<AudioReverbZone>();
    // With preset 1 the room written is kept but not heard.
    zone->SetRoom(-5000);
    EXPECT_EQ(zone->GetRoom(), -5000);
    EXPECT_EQ(zone->GetReverbProperties(zone->GetReverbPreset()).room, -1000);
    zone->SetReverbPreset(AudioReverbZone::kUserPreset);
    EXPECT_EQ(zone->GetReverbProperties(zone->GetReverbPreset()).room, -5000);

    // From the arena (10) the user values start at the arena's row.
    zone->SetReverbPreset(10);
    zone->SetReverbPreset(AudioReverbZone::kUserPreset);
    const AudioKitReverbProperties& arena = *AudioKitReverbPreset(10);
    AudioKitReverbProperties user = zone->GetReverbProperties(zone->GetReverbPreset());
    EXPECT_EQ(user.roomHF, arena.roomHF);
    EXPECT_EQ(user.decayTime, arena.decayTime);
    EXPECT_EQ(user.reflections, arena.reflections);
    EXPECT_EQ(user.environment, -1);
    EXPECT_EQ(user.flags, 0x33fu);

    // The current preset again changes nothing, the roll-off factor included; any number outside the table is the
    // user's.
    zone->SetRoomRolloffFactor(4.0f);
    zone->SetReverbPreset(AudioReverbZone::kUserPreset);
    EXPECT_EQ(zone->GetRoomRolloffFactor(), 4.0f);
    zone->SetReverbPreset(-2);
    EXPECT_EQ(zone->GetReverbProperties(-2).room, zone->GetRoom());
    EXPECT_EQ(zone->GetRoomRolloffFactor(), 0.0f);
}

TEST_F(AudioReverbZoneTest, ListenerHearsTheZoneByDistanceAndAgainAfterAReload)
{
    AudioReverbZone& zone = NewZone(Vector3f());
    zone.SetMaxDistance(20.0f);
    zone.SetReverbPreset(AudioReverbZone::kUserPreset);
    zone.SetRoom(0);
    zone.SetRoomHF(0);
    zone.SetReflections(0);
    zone.SetReflectionsDelay(0.01f);
    zone.SetReverb(-10000);
    ASSERT_NE(zone.GetKitReverb(), nullptr);

    // A click from a 2D source, heard 10 ms later through the reflections at the zone's weight.
    GameObject& listenerObject = NewObject("Listener", Vector3f(15, 0, 0));
    AudioListener* listener = NewResetObject<AudioListener>();
    listenerObject.AttachComponent(*listener);
    listener->UpdateListenerAttributes();
    AudioClip& click = NewClip(
        2000, [](int i) { return i == 0 ? 1.0f : 0.0f; }, false);
    AudioSource& source = NewSource(NewObject("Source", Vector3f()), &click);
    for (bool reload : {false, true})
    {
        AudioKitReverb* before = zone.GetKitReverb();
        if (reload)
        {
            m_Manager->ReloadAudioSystem();
            listener->UpdateListenerAttributes();
            EXPECT_NE(zone.GetKitReverb(), nullptr);
            EXPECT_EQ(m_Kit.SetReverbActive(before, true), kAudioKitErrInvalidParam) << "the old reverb went";
        }
        source.Play();
        m_Manager->Update();
        std::vector<float> out = Render(1000);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_NEAR(out[480 * 2], 0.5f, 1e-5) << "reload " << reload; // halfway from 10 to 20
        source.Stop();
    }

    // A disabled zone is not heard.
    zone.SetEnabled(false);
    source.Play();
    m_Manager->Update();
    EXPECT_NEAR(Render(1000)[480 * 2], 0.0f, 1e-6);
}

TEST_F(AudioReverbZoneTest, StoredFormSurvivesEveryReader)
{
    AudioReverbZone* zone = NewResetObject<AudioReverbZone>();
    zone->SetReverbPreset(AudioReverbZone::kUserPreset);
    zone->SetRoomLF(-300);
    zone->SetMaxDistance(40.0f);
    RoundTripThroughEveryReader(*zone, [] { return ::NewObject<AudioReverbZone>(); })
        .ForEachCopy(
            [](AudioReverbZone& copy)
            {
                EXPECT_EQ(copy.GetReverbPreset(), AudioReverbZone::kUserPreset);
                EXPECT_EQ(copy.GetRoomLF(), -300);
                EXPECT_EQ(copy.GetMaxDistance(), 40.0f);
                EXPECT_EQ(copy.GetRoom(), -1000);
            });
}
} // namespace
