// The Moon's lookout: at its start, once the scene's colliders stand, it casts a ray straight down from the Moon and
// logs, once, what the ray meets and how far below the Moon it lies. The demo's test reads the line. Every frame it
// shows the ray with the line renderer of the Moon's "Ray" child, from the Moon down to what it meets.
using System.Globalization;
using TavixEngine;

namespace Demo
{
    public class Lookout : MonoBehaviour
    {
        // How far the shown ray reaches when it meets nothing.
        const float kRayLength = 20;

        LineRenderer m_Ray;

        void Start()
        {
            RaycastHit hit;
            if (Physics.Raycast(transform.position, Vector3.down, out hit))
                Debug.Log("Lookout: " + gameObject.name + " sees " + hit.collider.gameObject.name + " " +
                          hit.distance.ToString("0.0", CultureInfo.InvariantCulture) + " units below");
            else
                Debug.Log("Lookout: " + gameObject.name + " sees nothing below");
            Transform ray = transform.Find("Ray");
            if (ray != null)
                m_Ray = (LineRenderer)ray.GetComponent(typeof(LineRenderer));
        }

        void Update()
        {
            if (m_Ray == null)
                return;
            Vector3 from = transform.position;
            RaycastHit hit;
            Vector3 to = Physics.Raycast(from, Vector3.down, out hit) ? hit.point : from + Vector3.down * kRayLength;
            m_Ray.SetPosition(0, from);
            m_Ray.SetPosition(1, to);
        }
    }
}
