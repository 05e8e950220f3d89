// Probes of the terrain bindings. Calls that may raise are run through Outcome (DownloadProbes.cs), which gives "ok" or
// the exception's type and message, so one probe reports a table of cases.
using System;
using System.Reflection;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        // The private array entries, as a script reaching past the public wrappers would call them.
        static void CallPrivate(TerrainData data, string name, params object[] arguments)
        {
            try
            {
                typeof(TerrainData).GetMethod(name, BindingFlags.NonPublic | BindingFlags.Instance).Invoke(data, arguments);
            }
            catch (TargetInvocationException e)
            {
                throw e.InnerException;
            }
        }

        public static TerrainData NewTerrainData()
        {
            return new TerrainData();
        }

        // width, height, resolution, adjusted size of 100, size x, y, z and scale x, y, z after setting the size.
        public static float[] TerrainSizes(TerrainData data)
        {
            data.size = new Vector3(64, 16, 96);
            Vector3 size = data.size;
            Vector3 scale = data.heightmapScale;
            return new float[] { data.heightmapWidth, data.heightmapHeight, data.heightmapResolution,
                                 data.GetAdjustedSize(100), size.x, size.y, size.z, scale.x, scale.y, scale.z };
        }

        // Writes a ramp into the rectangle (value = x / 32), then reads heights back: the written rectangle's first
        // row, the world height of sample (8, 2), the interpolated height half-way between samples 8 and 9 of row 2.
        public static float[] TerrainHeights(TerrainData data)
        {
            float[,] ramp = new float[3, 5];
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    ramp[y, x] = (6 + x) / 32.0f;
            data.SetHeights(6, 1, ramp);
            float[,] back = data.GetHeights(6, 1, 5, 3);
            float[] result = new float[8];
            for (int x = 0; x < 5; ++x)
                result[x] = back[0, x];
            result[5] = back.GetLength(0) * 100 + back.GetLength(1);
            result[6] = data.GetHeight(8, 2);
            result[7] = data.GetInterpolatedHeight(8.5f / 32, 2.0f / 32);
            return result;
        }

        // Rectangles and arrays the height entries must refuse (or accept), one outcome each.
        public static string[] TerrainHeightChecks(TerrainData data)
        {
            return new string[] {
                Outcome(() => data.GetHeights(0, 0, 33, 33)),
                Outcome(() => data.GetHeights(0, 0, 34, 33)),
                Outcome(() => data.GetHeights(-1, 0, 2, 2)),
                Outcome(() => data.GetHeights(4, 4, -2, 2)),
                Outcome(() => data.SetHeights(32, 0, new float[1, 2])),
                Outcome(() => data.SetHeightsDelayLOD(0, 30, new float[4, 1])),
                Outcome(() => data.SetHeights(0, 0, null)),
                Outcome(() => CallPrivate(data, "Internal_SetHeights", 0, 0, 3, 3, new float[2, 2])),
                Outcome(() => CallPrivate(data, "Internal_SetHeightsDelayLOD", 0, 0, 2, 2, null)),
                Outcome(() => CallPrivate(data, "Internal_SetHeights", 0, 0, 2, 2, new float[2, 2])),
            };
        }

        // Heights edited with the level of detail delayed: the patches ComputeDelayedLod then returns.
        public static int[] TerrainDelayedLod(TerrainData data)
        {
            data.SetHeightsDelayLOD(0, 0, new float[2, 2] { { 1, 1 }, { 1, 1 } });
            return data.ComputeDelayedLod();
        }

        static Texture2D s_SplatTexture;

        public static void SetTerrainSplats(TerrainData data, int count)
        {
            Texture2D texture = s_SplatTexture = new Texture2D(4, 4);
            SplatPrototype[] splats = new SplatPrototype[count];
            for (int i = 0; i < count; ++i)
            {
                splats[i] = new SplatPrototype();
                splats[i].texture = texture;
                splats[i].tileSize = new Vector2(5 + i, 6);
                splats[i].tileOffset = new Vector2(i, 0.5f);
            }
            data.splatPrototypes = splats;
        }

        // Layer count, texture count, resolution, each prototype's tile size and offset and whether its texture is
        // the one given, the weights of texel (1, 2) after writing (0.25, 0.75) there, and the array's sizes.
        public static float[] TerrainSplats(TerrainData data)
        {
            Texture2D texture = s_SplatTexture;
            data.alphamapResolution = 16;
            float[,,] map = new float[1, 1, 2];
            map[0, 0, 0] = 0.25f;
            map[0, 0, 1] = 0.75f;
            data.SetAlphamaps(1, 2, map);
            float[,,] back = data.GetAlphamaps(0, 0, 4, 3);
            SplatPrototype[] splats = data.splatPrototypes;
            return new float[] { data.alphamapLayers, data.alphamapTextureCount, data.alphamapResolution,
                                 splats[1].tileSize.x, splats[1].tileSize.y, splats[1].tileOffset.x,
                                 splats[1].tileOffset.y, splats[1].texture == texture ? 1 : 0, back[2, 1, 0],
                                 back[2, 1, 1], back.GetLength(0), back.GetLength(1), back.GetLength(2),
                                 data.GetAlphamapTexture(0) != null ? 1 : 0, data.GetAlphamapTexture(5) == null ? 1 : 0 };
        }

        // Rectangles, arrays and prototype lists the splat entries must refuse, then the layer count left.
        public static string[] TerrainSplatChecks(TerrainData data)
        {
            data.alphamapResolution = 16;
            int layers = data.alphamapLayers;
            return new string[] {
                Outcome(() => data.GetAlphamaps(0, 0, 17, 1)),
                Outcome(() => data.GetAlphamaps(0, -1, 1, 1)),
                Outcome(() => data.SetAlphamaps(15, 15, new float[2, 1, layers])),
                Outcome(() => CallPrivate(data, "Internal_SetAlphamaps", 0, 0, 2, 2, new float[2, 2, 1])),
                Outcome(() => data.splatPrototypes = new SplatPrototype[] { new SplatPrototype(), null }),
                Outcome(() => data.splatPrototypes = null),
                data.alphamapLayers.ToString(),
            };
        }

        // A renderer's settings, then what every call does once it was disposed of (twice).
        public static string[] TerrainRendererHandle(TerrainData data, TerrainData other)
        {
            TerrainRenderer renderer = new TerrainRenderer(0, data, new Vector3(1, 2, 3), 7);
            TerrainRenderer neighbor = new TerrainRenderer(0, data, new Vector3(65, 2, 3), 7);
            renderer.SetNeighbors(neighbor, null, null, null);
            string settings = renderer.lightmapIndex + " " + (renderer.terrainData == data);
            renderer.terrainData = other;
            settings += " " + (renderer.terrainData == other);
            neighbor.Dispose();
            renderer.Dispose();
            return new string[] {
                settings,
                Outcome(() => renderer.Dispose()),
                Outcome(() => renderer.ReloadAll()),
                Outcome(() => renderer.RenderStep2()),
                Outcome(() => { int i = renderer.lightmapIndex; }),
                Outcome(() => renderer.SetNeighbors(null, null, null, null)),
            };
        }

        // Users of the asset: duplicate adds, a null user, removal.
        public static string TerrainUsers(TerrainData data, GameObject user)
        {
            data.AddUser(user);
            data.AddUser(user);
            string result = data.HasUser(user) + " " + data.HasUser(null);
            data.RemoveUser(user);
            data.RemoveUser(user);
            return result + " " + data.HasUser(user);
        }

        public static TerrainData SwapColliderTerrain(TerrainCollider collider, TerrainData data)
        {
            TerrainData before = collider.terrainData;
            collider.terrainData = data;
            return before;
        }

        public static TerrainData ColliderTerrain(TerrainCollider collider)
        {
            return collider.terrainData;
        }

        public static void SetTerrainAsset(Terrain terrain, TerrainData data, float pixelError)
        {
            terrain.terrainData = data;
            terrain.heightmapPixelError = pixelError;
        }
    }
}
