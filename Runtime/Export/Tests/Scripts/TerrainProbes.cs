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

        // Grid sizes after SetDetailResolution (64, 16), then the waving-grass settings written and read back.
        public static float[] TerrainDetailSettings(TerrainData data)
        {
            data.SetDetailResolution(64, 16);
            data.wavingGrassStrength = 0.25f;
            data.wavingGrassAmount = 0.75f;
            data.wavingGrassSpeed = 2;
            data.wavingGrassTint = new Color(0.1f, 0.2f, 0.3f, 0.4f);
            Color tint = data.wavingGrassTint;
            return new float[] { data.detailWidth, data.detailHeight, data.detailResolution,
                                 data.detailResolutionPerPatch, data.wavingGrassStrength, data.wavingGrassAmount,
                                 data.wavingGrassSpeed, tint.r, tint.g, tint.b, tint.a };
        }

        // Two detail prototypes (a grass texture and a prefab mesh); what the asset gives back, field by field.
        public static string TerrainDetailPrototypes(TerrainData data, GameObject prefab)
        {
            DetailPrototype grass = new DetailPrototype();
            grass.prototypeTexture = new Texture2D(4, 4);
            grass.minWidth = 0.5f;
            grass.maxHeight = 3;
            grass.healthyColor = new Color(0, 1, 0, 1);
            grass.renderMode = DetailRenderMode.GrassBillboard;
            DetailPrototype rock = new DetailPrototype();
            rock.prototype = prefab;
            rock.usePrototypeMesh = true;
            rock.renderMode = DetailRenderMode.VertexLit;
            rock.noiseSpread = 0.5f;
            data.detailPrototypes = new DetailPrototype[] { grass, rock };
            DetailPrototype[] back = data.detailPrototypes;
            return back.Length + " " + (back[0].prototypeTexture == grass.prototypeTexture) + " " + back[0].minWidth +
                   " " + back[0].maxHeight + " " + back[0].healthyColor.g + " " + back[0].renderMode + " " +
                   back[0].usePrototypeMesh + " " + (back[1].prototype == prefab) + " " + back[1].usePrototypeMesh +
                   " " + back[1].renderMode + " " + back[1].noiseSpread + " " + (back[1].prototypeTexture == null);
        }

        // Paints layer 1 over a 3 x 2 rectangle (values 0..5, one of them -5 and one 300), then reads the layer back
        // over a larger rectangle and asks which layers the painted patch and an empty one hold.
        public static int[] TerrainDetailLayers(TerrainData data)
        {
            data.SetDetailResolution(32, 8);
            data.detailPrototypes = new DetailPrototype[] { new DetailPrototype(), new DetailPrototype() };
            int[,] paint = new int[2, 3] { { 1, 2, -5 }, { 4, 300, 5 } };
            data.SetDetailLayer(6, 9, 1, paint);
            int[,] back = data.GetDetailLayer(5, 9, 5, 2, 1);
            int[] supported = data.GetSupportedLayers(0, 8, 8, 8);
            int[] empty = data.GetSupportedLayers(16, 16, 8, 8);
            int[] result = new int[10 + 2 + supported.Length + 1];
            int n = 0;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 5; ++x)
                    result[n++] = back[y, x];
            result[n++] = back.GetLength(0) * 100 + back.GetLength(1);
            result[n++] = supported.Length;
            foreach (int layer in supported)
                result[n++] = layer;
            result[n++] = empty.Length;
            return result;
        }

        // Rectangles, arrays and prototype lists the detail entries must refuse, then the prototype count left.
        public static string[] TerrainDetailChecks(TerrainData data)
        {
            data.SetDetailResolution(32, 8);
            data.detailPrototypes = new DetailPrototype[] { new DetailPrototype() };
            return new string[] {
                Outcome(() => data.GetDetailLayer(0, 0, 33, 1, 0)),
                Outcome(() => data.GetDetailLayer(-1, 0, 1, 1, 0)),
                Outcome(() => data.GetSupportedLayers(0, 0, 1, -1)),
                Outcome(() => data.SetDetailLayer(31, 31, 0, new int[1, 2])),
                Outcome(() => CallPrivate(data, "Internal_SetDetailLayer", 0, 0, 3, 3, 0, new int[2, 2])),
                Outcome(() => data.SetDetailLayer(0, 0, 0, null)),
                Outcome(() => data.detailPrototypes = new DetailPrototype[] { new DetailPrototype(), null }),
                Outcome(() => data.detailPrototypes = null),
                data.detailPrototypes.Length.ToString(),
            };
        }

        // Tree prototypes and instances: two prototypes, three trees (one naming prototype 7), one added on the
        // ground, then trees removed around a point.
        public static string TerrainTrees(TerrainData data, GameObject prefab)
        {
            TreePrototype prototype = new TreePrototype();
            prototype.prefab = prefab;
            prototype.bendFactor = 0.5f;
            data.treePrototypes = new TreePrototype[] { prototype, new TreePrototype() };
            TreePrototype[] prototypes = data.treePrototypes;
            string result = prototypes.Length + " " + (prototypes[0].prefab == prefab) + " " + prototypes[0].bendFactor +
                            " " + (prototypes[1].prefab == null) + " " + data.HasTreeInstances();

            TreeInstance tree = new TreeInstance();
            tree.position = new Vector3(0.25f, 0, 0.25f);
            tree.widthScale = 2;
            tree.heightScale = 3;
            tree.color = new Color32(10, 20, 30, 40);
            tree.lightmapColor = new Color32(255, 255, 255, 255);
            tree.prototypeIndex = 1;
            TreeInstance far = tree;
            far.position = new Vector3(0.75f, 0, 2);
            far.prototypeIndex = 7;
            data.treeInstances = new TreeInstance[] { tree, tree, far };
            TreeInstance[] back = data.treeInstances;
            result += " | " + back.Length + " " + back[0].widthScale + " " + back[0].heightScale + " " +
                      back[0].color.b + " " + back[0].prototypeIndex + " " + back[2].position.z + " " +
                      back[2].prototypeIndex;

            TreeInstance added = tree;
            added.position = new Vector3(0.5f, 9, 0.5f);
            data.AddTree(added);
            back = data.treeInstances;
            result += " | " + back.Length + " " + back[3].position.y + " " + data.HasTreeInstances();

            int removed = data.RemoveTrees(new Vector2(0.25f, 0.25f), 0.01f, -1);
            int none = data.RemoveTrees(new Vector2(0.9f, 0.1f), 0.01f, -1);
            result += " | " + removed + " " + none + " " + data.treeInstances.Length;
            result += " | " + Outcome(() => data.treeInstances = null) + " " +
                      Outcome(() => data.treePrototypes = new TreePrototype[] { null }) + " " + data.treePrototypes.Length;
            return result;
        }

        // Detail and tree renderers: settings, then what every call does once they were disposed of (twice).
        public static string[] TerrainVegetationHandles(TerrainData data)
        {
            DetailRenderer details = new DetailRenderer(data, new Vector3(1, 2, 3), 3);
            details.lightmapIndex = 300;
            string settings = details.lightmapIndex.ToString();
            details.Render(null, 10, 0, 1);
            details.ReloadAllDetails();
            details.ReloadDirtyDetails();
            TreeRenderer trees = new TreeRenderer(data, new Vector3(1, 2, 3), 5);
            trees.lightmapIndex = 300;
            settings += " " + trees.lightmapIndex;
            trees.ReloadTrees();
            trees.InjectTree(0);
            trees.InjectTree(-1);
            trees.RemoveTrees(Vector3.zero, 1, -1);
            trees.InvalidateImposters();
            string refused = Outcome(() => trees.Render(null, new Light[0], 10, 20, 5, 10, 0));
            details.Dispose();
            trees.Cleanup();
            return new string[] {
                settings,
                refused,
                Outcome(() => new TreeRenderer(null, Vector3.zero, 0)),
                Outcome(() => details.Dispose()),
                Outcome(() => trees.Cleanup()),
                Outcome(() => details.Render(null, 10, 0, 1)),
                Outcome(() => { int i = details.lightmapIndex; }),
                Outcome(() => details.ReloadAllDetails()),
                Outcome(() => trees.ReloadTrees()),
                Outcome(() => trees.InvalidateImposters()),
                Outcome(() => { trees.lightmapIndex = 1; }),
            };
        }

        // A wind zone's six settings written and read back.
        public static float[] WindZoneSettings(WindZone zone)
        {
            zone.mode = WindZoneMode.Spherical;
            zone.radius = 7;
            zone.windMain = 2;
            zone.windTurbulence = 3;
            zone.windPulseMagnitude = 4;
            zone.windPulseFrequency = 5;
            return new float[] { (float)zone.mode, zone.radius, zone.windMain, zone.windTurbulence,
                                 zone.windPulseMagnitude, zone.windPulseFrequency };
        }

        // A tree object's data: none, and a write changes nothing.
        public static string TreeData(Tree tree)
        {
            tree.data = "something";
            return tree.data == null ? "null" : "set";
        }
        // Paints every detail sample of the asset with two grass billboards.
        public static void PaintTerrainGrass(TerrainData data)
        {
            data.SetDetailResolution(32, 8);
            DetailPrototype grass = new DetailPrototype();
            grass.prototypeTexture = new Texture2D(4, 4);
            grass.renderMode = DetailRenderMode.GrassBillboard;
            data.detailPrototypes = new DetailPrototype[] { grass };
            int[,] everywhere = new int[32, 32];
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    everywhere[y, x] = 2;
            data.SetDetailLayer(0, 0, 0, everywhere);
        }

        static long NativeHandle(object renderer)
        {
            if (renderer == null)
                return 0;
            FieldInfo handle = renderer.GetType().GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance);
            return ((IntPtr)handle.GetValue(renderer)).ToInt64();
        }

        // The native addresses of the terrain's detail and tree renderers (0 for none), as text.
        public static string TerrainVegetationRenderers(Terrain terrain)
        {
            const BindingFlags flags = BindingFlags.NonPublic | BindingFlags.Instance;
            object details = typeof(Terrain).GetField("m_DetailRenderer", flags).GetValue(terrain);
            object trees = typeof(Terrain).GetField("m_TreeRenderer", flags).GetValue(terrain);
            return NativeHandle(details) + " " + NativeHandle(trees);
        }

        // The lightmap index after an additive load's shift by 3, from each starting index.
        public static string TerrainLightmapShifts(Terrain terrain)
        {
            string result = "";
            foreach (int start in new int[] { -1, 2, 253, 254, 255 })
            {
                terrain.lightmapIndex = start;
                terrain.SendMessage("ShiftLightmapIndex", 3);
                result += (result.Length > 0 ? " " : "") + terrain.lightmapIndex;
            }
            return result;
        }
    }
}
