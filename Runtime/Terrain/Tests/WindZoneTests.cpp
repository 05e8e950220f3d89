/*
 * Checks the wind that zones exert on a box, the stored form of a zone, and how a tree passes the
 * wind to its renderer. Zones are created as components on game objects and are not handed to
 * WindManager::ComputeWindForce, so a result depends on whichever zones exist and are enabled at
 * the time of the call. The force comes back as one vector, with direction times strength in x, y,
 * z and turbulence in w. Steps within a test therefore build on each other and cannot be reordered
 * freely.
 */
#include "Runtime/Terrain/WindZone.h"

#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "Runtime/Terrain/Tree.h"
#include "Testing/Serialize/TransferRoundTrip.h"

using namespace transfertest;

namespace
{
class WindZoneTest : public TerrainPrefabTest
{
protected:
    // An enabled zone on an active game object at the position, turned about y by the angle (degrees).
    static WindZone* Zone(int mode, const Vector3f& position, float yaw = 0.0f)
    {
        GameObject* object = NewTestGameObject("Wind", true);
        AddComponentWithRequirements(*object, kClassIDTransform, nullptr, nullptr);
        auto* zone = static_cast<WindZone*>(AddComponentWithRequirements(*object, kClassIDWindZone, nullptr, nullptr));
        Transform* transform = object->FindComponent<Transform>();
        transform->SetPosition(position);
        // Yaw 0 leaves the zone facing +z, 90 turns it to +x and 180 to -z.
        transform->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), yaw * kPI / 180.0f));
        zone->SetMode(mode);
        // Without a pulse the force does not vary with the time argument. Main strength and
        // turbulence keep their defaults, which the expected values below take to be 1.
        zone->SetWindPulseMagnitude(0.0f);
        return zone;
    }
    static void ExpectForce(const Vector4f& force, const Vector4f& expected)
    {
        EXPECT_NEAR(force.x, expected.x, 1e-5f);
        EXPECT_NEAR(force.y, expected.y, 1e-5f);
        EXPECT_NEAR(force.z, expected.z, 1e-5f);
        EXPECT_NEAR(force.w, expected.w, 1e-5f);
    }
    // Spans x -1..1, y 0..2 and z -1..1; the spherical test's distances are measured from these
    // faces.
    const AABB m_Box{Vector3f(0, 1, 0), Vector3f(1, 1, 1)};
};
} // namespace

TEST_F(WindZoneTest, DirectionalZonesAddUp)
{
    // Holds only if no enabled zone is left over from another test.
    ExpectForce(WindManager::ComputeWindForce(m_Box, 0.0f), Vector4f(0, 0, 0, 0));
    WindZone* forward = Zone(WindZone::kDirectional, Vector3f(50, 0, 0));
    forward->SetWindMain(2.0f);
    // Without pulse the wind is exactly the main strength along the zone's forward axis.
    ExpectForce(WindManager::ComputeWindForce(m_Box, 3.0f), Vector4f(0, 0, 2, 1));
    // With it, the strength swings around the main one.
    forward->SetWindPulseMagnitude(0.5f);
    const Vector4f pulsing = WindManager::ComputeWindForce(m_Box, 0.0f);
    // Works out to 2 * 1.4995 = 2.999; the tolerance is tight enough to tell 0.333 * 3 from 1.
    EXPECT_NEAR(pulsing.z, 2.0f * (1.0f + 0.5f * 0.333f * 3.0f), 1e-4f);
    forward->SetWindPulseMagnitude(0.0f);

    // A zone facing the other way with equal settings cancels the wind; turbulences add.
    WindZone* back = Zone(WindZone::kDirectional, Vector3f(0, 0, 0), 180.0f);
    back->SetWindMain(2.0f);
    // Strengths 2 and -2 along z cancel, while the two default turbulences sum to 1 + 1 = 2.
    ExpectForce(WindManager::ComputeWindForce(m_Box, 0.0f), Vector4f(0, 0, 0, 2));
    // A disabled zone counts for nothing.
    back->SetEnabled(false);
    ExpectForce(WindManager::ComputeWindForce(m_Box, 0.0f), Vector4f(0, 0, 2, 1));
}

TEST_F(WindZoneTest, SphericalZonesFallOffToTheirRadius)
{
    WindZone* zone = Zone(WindZone::kSpherical, Vector3f(-10, 1.5f, 0));
    zone->SetRadius(20.0f);
    // The box's nearest point is 9 away: f = 1 - 81 / 400, pointing from the zone to the sample point (0, 1.5, 0).
    const float f = 1.0f - 81.0f / 400.0f;
    // f is 0.7975 and scales strength and turbulence alike.
    ExpectForce(WindManager::ComputeWindForce(m_Box, 0.0f), Vector4f(f, 0, 0, f));
    // At and beyond the radius there is no wind.
    ExpectForce(WindManager::ComputeWindForce(AABB(Vector3f(11, 1.5f, 0), Vector3f(1, 1, 1)), 0.0f),
                Vector4f(0, 0, 0, 0));
    // The nearest face, x = 39, is 49 away, where 1 - 2401 / 400 would be negative: the falloff
    // must stop at zero, not reverse the wind.
    ExpectForce(WindManager::ComputeWindForce(AABB(Vector3f(40, 1.5f, 0), Vector3f(1, 1, 1)), 0.0f),
                Vector4f(0, 0, 0, 0));
    // Destroyed, it leaves the manager.
    DestroyGameObjectHierarchy(zone->GetGameObject());
    ExpectForce(WindManager::ComputeWindForce(m_Box, 0.0f), Vector4f(0, 0, 0, 0));
}

TEST_F(WindZoneTest, StoredFormRoundTrips)
{
    WindZone* zone = Zone(WindZone::kSpherical, Vector3f(0, 0, 0));
    zone->SetRadius(7.0f);
    zone->SetWindTurbulence(0.25f);
    zone->SetWindPulseFrequency(0.5f);
    RoundTrip<WindZone> trip =
        RoundTripThroughEveryReader(*zone,
                                    []
                                    {
                                        return static_cast<WindZone*>(Object::CreateObjectOfClass(
                                            kClassIDWindZone, 0, kMemBaseObject, kCreateObjectDefault));
                                    });
    trip.ForEachCopy(
        [](WindZone& copy)
        {
            EXPECT_EQ(copy.GetMode(), 1);
            // Exact comparison works because 7, 0.25 and 0.5 have exact float forms.
            EXPECT_EQ(copy.GetRadius(), 7.0f);
            EXPECT_EQ(copy.GetWindTurbulence(), 0.25f);
            EXPECT_EQ(copy.GetWindPulseFrequency(), 0.5f);
        });
}

TEST_F(WindZoneTest, TreeHandsItsRendererTheWind)
{
    GameObject* prefab = Prefab("Birch", TriangleMesh(), {});
    auto* tree = static_cast<Tree*>(AddComponentWithRequirements(*prefab, kClassIDTree, nullptr, nullptr));
    EXPECT_EQ(tree->MessageMask(), 16);
    MeshRenderer* renderer = prefab->FindComponent<MeshRenderer>();
    tree->OnWillRenderObject();
    // Held by reference, so the checks after the second OnWillRenderObject see the updated block.
    const MaterialPropertyBlock& block = renderer->GetPropertyBlock();
    ASSERT_EQ(block.GetProperties().size(), 1u);
    EXPECT_EQ(block.GetValues().size(), 4u);
    for (float value : block.GetValues())
        EXPECT_EQ(value, 0.0f);

    Zone(WindZone::kDirectional, Vector3f(0, 0, 0), 90.0f);
    tree->OnWillRenderObject();
    // Still one property: the second call replaces the wind vector instead of appending another.
    ASSERT_EQ(block.GetProperties().size(), 1u);
    EXPECT_NEAR(block.GetValues()[0], 1.0f, 1e-5f);
    EXPECT_NEAR(block.GetValues()[3], 1.0f, 1e-5f);
}
