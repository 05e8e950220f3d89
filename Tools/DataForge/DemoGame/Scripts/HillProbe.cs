// The demo's look at the hills: at its start the script casts a ray straight down from where it stands and logs where
// it met the terrain, its height and its place over the terrain's square (the hit's texture coordinate).
using System.Globalization;
using TavixEngine;

namespace Demo
{
    public class HillProbe : MonoBehaviour
    {
        void Start()
        {
            RaycastHit hit;
            if (!Physics.Raycast(transform.position, Vector3.down, out hit, 100))
            {
                Debug.Log("HillProbe: the ray met nothing");
                return;
            }
            Vector2 uv = hit.textureCoord;
            Debug.Log("HillProbe: " + hit.collider.gameObject.name + " at height " + Text(hit.point.y) +
                      ", texture coordinate " + Text(uv.x) + " " + Text(uv.y));
        }

        static string Text(float value)
        {
            return value.ToString("0.000", CultureInfo.InvariantCulture);
        }
    }
}
