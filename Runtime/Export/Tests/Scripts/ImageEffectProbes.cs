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
