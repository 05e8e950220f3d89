// The Moon's lookout: at its start, once the scene's colliders stand, it casts a ray straight down from the Moon and
// logs, once, what the ray meets and how far below the Moon it lies. The demo's test reads the line.
using System.Globalization;
using TavixEngine;

namespace Demo
{
    public class Lookout : MonoBehaviour
    {
        void Start()
        {
            RaycastHit hit;
            if (Physics.Raycast(transform.position, Vector3.down, out hit))
                Debug.Log("Lookout: " + gameObject.name + " sees " + hit.collider.gameObject.name + " " +
                          hit.distance.ToString("0.0", CultureInfo.InvariantCulture) + " units below");
            else
                Debug.Log("Lookout: " + gameObject.name + " sees nothing below");
        }
    }
}
