// Script behaviours that draw for their camera: an image effect that inverts the picture through a material blit, and
// a behaviour that draws a quad over the left half of the screen after the scene. Both trace when they run.
using TavixEngine;

namespace Probes
{
    public class InvertEffect : MonoBehaviour
    {
        Material m_Invert;

        void OnPostRender() { Trace.Add("post"); }

        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            Trace.Add("image");
            if (m_Invert == null)
                m_Invert = new Material(
                    "Shader \"Hidden/Invert\" { Properties { _MainTex (\"\", 2D) = \"white\" {} } SubShader { Pass {" +
                    " ZTest Always Cull Off ZWrite Off Lighting Off" +
                    " SetTexture [_MainTex] { combine one - texture } } } }");
            Graphics.Blit(source, destination, m_Invert);
        }
    }

    public class LeftHalfDrawer : MonoBehaviour
    {
        Material m_Red;

        void OnRenderObject()
        {
            Trace.Add("object");
            if (m_Red == null)
                m_Red = new Material(
                    "Shader \"Hidden/Red\" { SubShader { Pass { ZTest Always Cull Off ZWrite Off Lighting Off" +
                    " Color (1, 0, 0, 1) } } }");
            m_Red.SetPass(0);
            GL.PushMatrix();
            GL.LoadOrtho();
            GL.Begin(GL.QUADS);
            GL.Vertex3(0, 0, 0);
            GL.Vertex3(0, 1, 0);
            GL.Vertex3(0.5f, 1, 0);
            GL.Vertex3(0.5f, 0, 0);
            GL.End();
            GL.PopMatrix();
        }
    }
}

namespace Probes
{
    public static partial class Probe
    {
        // Sets every projector property, then reads them back as numbers (the material as 1 when it is the one set).
        public static float[] ProjectorRoundTrip(Projector projector, Material material)
        {
            projector.nearClipPlane = 0.5f;
            projector.farClipPlane = 50.0f;
            projector.fieldOfView = 30.0f;
            projector.aspectRatio = 2.0f;
            projector.orthographic = true;
            projector.orthographicSize = 3.0f;
            projector.ignoreLayers = -1;
            projector.material = material;
            return new float[] {
                projector.nearClipPlane, projector.farClipPlane, projector.fieldOfView, projector.aspectRatio,
                projector.orthographic ? 1.0f : 0.0f, projector.orthographicSize, projector.ignoreLayers,
                projector.material == material ? 1.0f : 0.0f
            };
        }

        public static float[] ProjectorHasNoMaterial(Projector projector)
        {
            return new float[] { projector.material == null ? 1.0f : 0.0f };
        }
    }
}
