// The demo camera's image effect: it warms the finished picture a little, a material blit from the camera's picture
// to the screen with a tint that lifts red and lowers blue.
using TavixEngine;

namespace Demo
{
    public class ColorGrade : MonoBehaviour
    {
        Material m_Grade;

        void OnRenderImage(RenderTexture source, RenderTexture destination)
        {
            if (m_Grade == null)
                m_Grade = new Material(
                    "Shader \"Hidden/Demo/ColorGrade\" {" +
                    " Properties { _MainTex (\"\", 2D) = \"white\" { } }" +
                    " SubShader { Pass { ZTest Always Cull Off ZWrite Off Lighting Off Fog { Mode Off }" +
                    " SetTexture [_MainTex] { constantColor (0.55, 0.5, 0.44, 1) combine texture * constant DOUBLE }" +
                    " } } }");
            Graphics.Blit(source, destination, m_Grade);
        }
    }
}
