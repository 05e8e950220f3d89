// The terrain placed in a scene: a behaviour over a TerrainData asset that keeps one patch renderer while it is
// enabled, links it with its neighbours' renderers, and runs the renderers' three level-of-detail steps for every
// camera the engine culls (and every light whose shadows it draws), each step over all terrains before the next, as
// stitching across terrain borders needs.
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

        // Enabled terrains in the order they were enabled.
        static readonly List<Terrain> s_ActiveTerrains = new List<Terrain>();

        TerrainRenderer m_Renderer;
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

        public int lightmapIndex
        {
            get { return m_LightmapIndex; }
            set
            {
                m_LightmapIndex = value;
                if (m_Renderer != null)
                    m_Renderer.lightmapIndex = value;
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
            if (m_Renderer == null)
                return;
            m_Renderer.Dispose();
            m_Renderer = null;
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
            if ((flags & TerrainChangedFlags.Heightmap) != 0)
            {
                // Resolution or size may have changed: the patch tree is rebuilt for the new grid.
                m_Renderer.ReloadAll();
            }
            else if ((flags & TerrainChangedFlags.DelayedHeightmapUpdate) != 0)
            {
                m_Renderer.ReloadPrecomputedError();
                m_Renderer.ReloadBounds();
            }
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

        // Called by the engine while it culls a camera: the terrains' patches join that camera's draws.
        static void CullAllTerrains(int cullingMask)
        {
            Camera camera = Camera.current;
            if (camera == null)
                return;
            RenderTerrains(CollectTerrains(cullingMask, false), camera, true);
        }

        // Called by the engine before it draws a light's shadow map for the current camera: the terrains that cast
        // shadows add their patches as casters.
        static void CullAllTerrainsShadowCaster(Light light)
        {
            Camera camera = Camera.current;
            if (camera == null || light == null)
                return;
            RenderTerrains(CollectTerrains(camera.cullingMask, true), camera, true);
        }
    }
}
