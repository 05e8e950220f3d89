// A behaviour written the way game scripts are: every frame it lifts its object, turns it about the vertical and
// fades its light from red to blue; at its start it frames its camera in the middle of the screen. ReadBack reports
// what it then reads through the bindings.
using TavixEngine;

namespace Probes
{
    public class Lift : MonoBehaviour
    {
        // Units per second upwards, degrees per second about the vertical, seconds from red to blue.
        public float speed = 2f;
        public float turnRate = 90f;
        public float fadeTime = 1f;

        float m_Elapsed;

        void Start()
        {
            camera.rect = new Rect(0.25f, 0.25f, 0.5f, 0.5f);
        }

        void Update()
        {
            m_Elapsed += Time.deltaTime;
            transform.position += Vector3.up * speed * Time.deltaTime;
            transform.rotation = Quaternion.Euler(0f, turnRate * Time.deltaTime, 0f) * transform.rotation;
            light.color = Color.Lerp(Color.red, Color.blue, m_Elapsed / fadeTime);
        }

        // Position (3), rotation (4), forward (3), the rotation's Euler angles (3) and the transform's own (3), light
        // colour (4), camera rectangle (4), and the seconds the script has seen pass.
        public float[] ReadBack()
        {
            Vector3 position = transform.position;
            Quaternion rotation = transform.rotation;
            Vector3 forward = rotation * Vector3.forward;
            Vector3 euler = rotation.eulerAngles;
            Vector3 localEuler = transform.localEulerAngles;
            Color color = light.color;
            Rect rect = camera.rect;
            return new float[] { position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w,
                                 forward.x, forward.y, forward.z, euler.x, euler.y, euler.z, localEuler.x,
                                 localEuler.y, localEuler.z, color.r, color.g, color.b, color.a, rect.x, rect.y,
                                 rect.width, rect.height, m_Elapsed };
        }
    }
}
