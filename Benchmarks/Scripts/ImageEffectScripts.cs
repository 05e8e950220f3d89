// The image-effect benchmark's filter: a full-screen material blit that inverts the picture. The camera carries
// three of them.
using TavixEngine;

namespace EffectBench
{
    public class InvertEffect : MonoBehaviour
    {
        Material m_Invert;

        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            if (m_Invert == null)
                m_Invert = new Material(
                    "Shader \"Hidden/BenchInvert\" { Properties { _MainTex (\"\", 2D) = \"white\" {} }" +
                    " SubShader { Pass { ZTest Always Cull Off ZWrite Off Lighting Off Fog { Mode Off }" +
                    " SetTexture [_MainTex] { combine one - texture } } } }");
            Graphics.Blit(source, destination, m_Invert);
        }
    }
}
