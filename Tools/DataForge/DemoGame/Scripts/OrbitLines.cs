// Draws the Moon's orbit round its Planet as a ring of lines after each camera's scene: the circle of the Moon's
// distance in the Planet's own turning plane, so it follows the Planet wherever the Sun takes it.
using TavixEngine;

namespace Demo
{
    public class OrbitLines : MonoBehaviour
    {
        // The Moon's distance from the Planet in the Planet's own units.
        public float radius = 1.5f;
        const int kSegments = 48;
        Material m_Line;

        void OnRenderObject()
        {
            if (m_Line == null)
                m_Line = new Material(
                    "Shader \"Hidden/Demo/Line\" { SubShader { Pass { ZWrite Off Cull Off Lighting Off" +
                    " Fog { Mode Off } BindChannels { Bind \"Vertex\", vertex Bind \"Color\", color } } } }");
            m_Line.SetPass(0);
            GL.Begin(GL.LINES);
            GL.Color(new Color(0.9f, 0.9f, 0.6f, 1.0f));
            for (int i = 0; i < kSegments; ++i)
            {
                float a = 2.0f * Mathf.PI * i / kSegments;
                float b = 2.0f * Mathf.PI * (i + 1) / kSegments;
                GL.Vertex(transform.TransformPoint(new Vector3(radius * Mathf.Cos(a), 0, radius * Mathf.Sin(a))));
                GL.Vertex(transform.TransformPoint(new Vector3(radius * Mathf.Cos(b), 0, radius * Mathf.Sin(b))));
            }
            GL.End();
        }
    }
}
