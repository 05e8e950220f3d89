// The terrain placed in a scene: a behaviour over a TerrainData asset that keeps one patch renderer, one detail
// renderer and one tree renderer while it is enabled, links the patch renderer with its neighbours', and runs the
// patch renderers' three level-of-detail steps for every camera the engine culls (and every light whose shadows it
// draws), each step over all terrains before the next, as stitching across terrain borders needs; then each terrain
// adds its grass and trees for that camera.
using System;
using System.Collections.Generic;

namespace TavixEngine
{
    // What changed in a terrain asset, as "OnTerrainChanged" tells its users.
    [Flags]
    public enum TerrainChangedFlags
    {
        Heightmap = 1,
        TreeInstances = 2,
        DelayedHeightmapUpdate = 4,
        FlushEverythingImmediately = 8,
        RemoveDirtyDetailsImmediately = 16,
        WillBeDestroyed = 256
    }

    public sealed class Terrain : MonoBehaviour
    {
        [SerializeField] TerrainData m_TerrainData;
        // Screen-space error, in pixels, a patch may show before a finer one replaces it.
        [SerializeField] float m_HeightmapPixelError = 5;
        // 0 allows full resolution; each step up halves the finest level drawn.
        [SerializeField] int m_HeightmapMaximumLOD = 0;
        // Beyond it patches are drawn with the base map instead of the splat layers.
        [SerializeField] float m_SplatMapDistance = 1000;
        [SerializeField] bool m_CastShadows = true;
        [SerializeField] int m_LightmapIndex = -1;
        // Grass and detail objects are drawn up to this distance from the camera.
        [SerializeField] float m_DetailObjectDistance = 80;
        // 0..1: the share of each patch's painted detail instances that is drawn.
        [SerializeField] float m_DetailObjectDensity = 1;
        // Trees are drawn up to this distance, as billboards beyond m_TreeBillboardDistance.
        [SerializeField] float m_TreeDistance = 5000;
        [SerializeField] float m_TreeBillboardDistance = 50;
        // Over this length trees flatten from meshes into billboards.
        [SerializeField] float m_TreeCrossFadeLength = 5;
        // The nearest trees drawn as meshes at most; farther ones become billboards.
        [SerializeField] int m_TreeMaximumFullLODCount = 50;

        // Enabled terrains in the order they were enabled.
        static readonly List<Terrain> s_ActiveTerrains = new List<Terrain>();

        TerrainRenderer m_Renderer;
        DetailRenderer m_DetailRenderer;
        TreeRenderer m_TreeRenderer;
        Vector3 m_RendererPosition;
        Terrain m_Left, m_Top, m_Right, m_Bottom;

        public TerrainData terrainData
        {
            get { return m_TerrainData; }
            set
            {
                if (m_TerrainData == value)
                    return;
                bool active = s_ActiveTerrains.Contains(this);
                if (active)
                    Detach();
                m_TerrainData = value;
                if (active)
                    Attach();
            }
        }

        public float heightmapPixelError { get { return m_HeightmapPixelError; } set { m_HeightmapPixelError = value; } }
        public int heightmapMaximumLOD { get { return m_HeightmapMaximumLOD; } set { m_HeightmapMaximumLOD = value; } }
        public float basemapDistance { get { return m_SplatMapDistance; } set { m_SplatMapDistance = value; } }
        public bool castShadows { get { return m_CastShadows; } set { m_CastShadows = value; } }
        public float detailObjectDistance { get { return m_DetailObjectDistance; } set { m_DetailObjectDistance = value; } }
        public float detailObjectDensity { get { return m_DetailObjectDensity; } set { m_DetailObjectDensity = value; } }
        public float treeDistance { get { return m_TreeDistance; } set { m_TreeDistance = value; } }
        public float treeBillboardDistance { get { return m_TreeBillboardDistance; } set { m_TreeBillboardDistance = value; } }
        public float treeCrossFadeLength { get { return m_TreeCrossFadeLength; } set { m_TreeCrossFadeLength = value; } }
        public int treeMaximumFullLODCount { get { return m_TreeMaximumFullLODCount; } set { m_TreeMaximumFullLODCount = value; } }

        public int lightmapIndex
        {
            get { return m_LightmapIndex; }
            set
            {
                m_LightmapIndex = value;
                if (m_Renderer != null)
                    m_Renderer.lightmapIndex = value;
                if (m_DetailRenderer != null)
                    m_DetailRenderer.lightmapIndex = value;
                if (m_TreeRenderer != null)
                    m_TreeRenderer.lightmapIndex = value;
            }
        }

        public static Terrain[] activeTerrains { get { return s_ActiveTerrains.ToArray(); } }

        // The terrains beside this one (null for none): their shared edges are stitched and lit alike.
        public void SetNeighbors(Terrain left, Terrain top, Terrain right, Terrain bottom)
        {
            m_Left = left;
            m_Top = top;
            m_Right = right;
            m_Bottom = bottom;
        }

        // World height of the surface under the position, relative to the terrain's own height.
        public float SampleHeight(Vector3 worldPosition)
        {
            if (m_TerrainData == null)
                return 0;
            Vector3 local = worldPosition - transform.position;
            Vector3 size = m_TerrainData.size;
            float u = size.x != 0 ? local.x / size.x : 0;
            float v = size.z != 0 ? local.z / size.z : 0;
            return m_TerrainData.GetInterpolatedHeight(u, v);
        }

        void OnEnable()
        {
            if (!s_ActiveTerrains.Contains(this))
                s_ActiveTerrains.Add(this);
            Attach();
        }

        void OnDisable()
        {
            Detach();
            s_ActiveTerrains.Remove(this);
        }

        void Attach()
        {
            if (m_TerrainData != null)
                m_TerrainData.AddUser(gameObject);
        }

        void Detach()
        {
            if (m_TerrainData != null)
                m_TerrainData.RemoveUser(gameObject);
            ReleaseRenderer();
        }

        void ReleaseRenderer()
        {
            if (m_Renderer != null)
                m_Renderer.Dispose();
            if (m_DetailRenderer != null)
                m_DetailRenderer.Dispose();
            if (m_TreeRenderer != null)
                m_TreeRenderer.Cleanup();
            m_Renderer = null;
            m_DetailRenderer = null;
            m_TreeRenderer = null;
        }

        // Sent by an additive scene load that brings lightmaps: the loaded scene's indices follow the ones already
        // there. Terrains without a lightmap keep none; past 255 the terrain is left without one.
        void ShiftLightmapIndex(int offset)
        {
            if (m_LightmapIndex < 0 || m_LightmapIndex >= 254)
                return;
            int shifted = m_LightmapIndex + offset;
            if (shifted > 255)
            {
                Debug.LogError("Lightmap index must be less than 256");
                shifted = 255;
            }
            lightmapIndex = shifted;
        }

        void OnTerrainChanged(TerrainChangedFlags flags)
        {
            if ((flags & TerrainChangedFlags.WillBeDestroyed) != 0)
            {
                // The asset goes after this message: nothing may draw from it any more.
                ReleaseRenderer();
                m_TerrainData = null;
                return;
            }
            if (m_Renderer == null)
                return;
            if ((flags & TerrainChangedFlags.FlushEverythingImmediately) != 0)
            {
                // New prototypes: the tree renderer lays out its imposters for the prototypes it was made with, and
                // cached meshes hold the old geometry, so all three renderers are made again at the next cull.
                ReleaseRenderer();
                return;
            }
            if ((flags & TerrainChangedFlags.Heightmap) != 0)
            {
                // Resolution or size may have changed: the patch tree is rebuilt for the new grid, and grass and
                // trees stand on the new ground.
                m_Renderer.ReloadAll();
                m_DetailRenderer.ReloadAllDetails();
                m_TreeRenderer.ReloadTrees();
            }
            else if ((flags & TerrainChangedFlags.DelayedHeightmapUpdate) != 0)
            {
                m_Renderer.ReloadPrecomputedError();
                m_Renderer.ReloadBounds();
            }
            if ((flags & TerrainChangedFlags.TreeInstances) != 0)
                m_TreeRenderer.ReloadTrees();
            if ((flags & TerrainChangedFlags.RemoveDirtyDetailsImmediately) != 0)
                m_DetailRenderer.ReloadDirtyDetails();
        }

        // The renderer, made (or made again where the terrain moved, since a renderer's position is fixed) on demand.
        TerrainRenderer GetRenderer()
        {
            if (m_TerrainData == null)
                return null;
            Vector3 position = transform.position;
            if (m_Renderer != null && m_RendererPosition != position)
                ReleaseRenderer();
            if (m_Renderer == null)
            {
                m_Renderer = new TerrainRenderer(GetInstanceID(), m_TerrainData, position, m_LightmapIndex);
                m_DetailRenderer = new DetailRenderer(m_TerrainData, position, m_LightmapIndex);
                m_TreeRenderer = new TreeRenderer(m_TerrainData, position, m_LightmapIndex);
                m_RendererPosition = position;
            }
            return m_Renderer;
        }

        static TerrainRenderer RendererOf(Terrain terrain)
        {
            return terrain != null && terrain.m_Renderer != null && s_ActiveTerrains.Contains(terrain)
                ? terrain.m_Renderer : null;
        }

        // The enabled terrains the mask shows, each with its renderer ready and linked to its neighbours.
        static List<Terrain> CollectTerrains(int cullingMask, bool shadowCasters)
        {
            List<Terrain> terrains = new List<Terrain>(s_ActiveTerrains.Count);
            foreach (Terrain terrain in s_ActiveTerrains)
            {
                if (terrain == null || (cullingMask & (1 << terrain.gameObject.layer)) == 0)
                    continue;
                if (shadowCasters && !terrain.m_CastShadows)
                    continue;
                if (terrain.GetRenderer() != null)
                    terrains.Add(terrain);
            }
            foreach (Terrain terrain in terrains)
                terrain.m_Renderer.SetNeighbors(RendererOf(terrain.m_Left), RendererOf(terrain.m_Top),
                                                RendererOf(terrain.m_Right), RendererOf(terrain.m_Bottom));
            return terrains;
        }

        static void RenderTerrains(List<Terrain> terrains, Camera camera, bool castShadows)
        {
            foreach (Terrain terrain in terrains)
                terrain.m_Renderer.RenderStep1(camera, terrain.m_HeightmapMaximumLOD, terrain.m_HeightmapPixelError,
                                               terrain.m_SplatMapDistance);
            foreach (Terrain terrain in terrains)
                terrain.m_Renderer.RenderStep2();
            foreach (Terrain terrain in terrains)
                terrain.m_Renderer.RenderStep3(camera, terrain.gameObject.layer, castShadows && terrain.m_CastShadows);
        }

        // Grass and trees for the camera, lit for the tree shaders by the directional lights of the terrain's layer.
        void RenderVegetation(Camera camera)
        {
            int layer = gameObject.layer;
            if (m_DetailObjectDistance > 0 && m_DetailObjectDensity > 0)
                m_DetailRenderer.Render(camera, m_DetailObjectDistance, layer, m_DetailObjectDensity);
            if (m_TreeDistance > 0)
                m_TreeRenderer.Render(camera, Light.GetLights(LightType.Directional, layer), m_TreeBillboardDistance,
                                      m_TreeDistance, m_TreeCrossFadeLength, m_TreeMaximumFullLODCount, layer);
        }

        // Called by the engine while it culls a camera: the terrains' patches join that camera's draws.
        static void CullAllTerrains(int cullingMask)
        {
            Camera camera = Camera.current;
            if (camera == null)
                return;
            List<Terrain> terrains = CollectTerrains(cullingMask, false);
            RenderTerrains(terrains, camera, true);
            foreach (Terrain terrain in terrains)
                terrain.RenderVegetation(camera);
        }

        // Called by the engine before it draws a light's shadow map for the current camera: the terrains that cast
        // shadows add their patches as casters.
        static void CullAllTerrainsShadowCaster(Light light)
        {
            Camera camera = Camera.current;
            if (camera == null || light == null)
                return;
            List<Terrain> terrains = CollectTerrains(camera.cullingMask, true);
            RenderTerrains(terrains, camera, true);
            // Trees outside the view may still throw their shadows into it.
            foreach (Terrain terrain in terrains)
                if (terrain.m_TreeDistance > 0)
                    terrain.m_TreeRenderer.RenderShadowCasters(light, camera, terrain.m_TreeBillboardDistance,
                                                               terrain.m_TreeMaximumFullLODCount,
                                                               terrain.gameObject.layer);
        }
    }
}
