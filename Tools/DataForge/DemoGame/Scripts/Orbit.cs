// The demo game's script: it turns the Planet about its own axis at the speed the scene stores (the default below
// serves a scene that stores none), so the Moon it carries circles it, names the satellite it finds by the game's
// own tag, and reports its progress in the player's log, every so many frames and, through an invocation, every
// second. Like a real game it makes garbage every frame, so the runtime collects as the demo plays; each report
// counts the collections. A few frames in, once the scene has drawn, it asks for a screenshot in the data folder and
// logs where the file goes ("Screenshot: <path>"), which `make run` prints.
using System.IO;
using TavixEngine;

namespace Demo
{
    public class Orbit : MonoBehaviour
    {
        // Radians per second.
        public float orbitSpeed = 0.5f;
        // The frame that asks for the screenshot, and its file in the data folder.
        const int kScreenshotFrame = 10;
        const string kScreenshotName = "DemoScreenshot.png";

        // Read by the demo's test: Start ran, and how many Updates followed.
        static bool s_Started;
        static int s_Updates;
        static int s_Reports;
        // The latest frame's garbage.
        static byte[] s_Garbage;

        void Start()
        {
            s_Started = true;
            Debug.Log("Orbit: started at " + orbitSpeed.ToString(System.Globalization.CultureInfo.InvariantCulture) +
                      " radians per second");
            GameObject satellite = GameObject.FindGameObjectWithTag("Satellite");
            Debug.Log("Orbit: " + satellite.name + " is tagged " + satellite.tag + " on layer " + satellite.layer);
            // Which renderer draws the demo, for reports from players' machines.
            Debug.Log("Orbit: drawn by " + SystemInfo.graphicsDeviceName);
            InvokeRepeating("Report", 0.05f, 1f);
        }

        void Report()
        {
            ++s_Reports;
            Debug.Log("Orbit: report " + s_Reports + ", " + System.GC.CollectionCount(0) + " collections so far");
        }

        // The Planet's own copy of its material, whose colour drifts between two blues over time.
        Material m_Surface;
        static readonly Color kDeepBlue = new Color(0.25f, 0f, 1f);
        static readonly Color kPaleBlue = new Color(0.25f, 0.5f, 0.5f);

        void Update()
        {
            ++s_Updates;
            s_Garbage = new byte[64 * 1024];
            transform.RotateAround(Vector3.up, orbitSpeed * Time.deltaTime);
            if (m_Surface == null && renderer != null)
                m_Surface = renderer.material;
            if (m_Surface != null)
                m_Surface.color = Color.Lerp(kDeepBlue, kPaleBlue, 0.5f + 0.5f * Mathf.Sin(Time.time));
            if (s_Updates == 1 || s_Updates % 600 == 0)
                Debug.Log("Orbit: frame " + s_Updates);
            if (s_Updates == kScreenshotFrame)
            {
                // The engine writes a relative name into the data folder, the parent of this assembly's "Managed".
                Application.CaptureScreenshot(kScreenshotName);
                string managed = Path.GetDirectoryName(typeof(Orbit).Assembly.Location);
                Debug.Log("Screenshot: " + Path.Combine(Path.GetDirectoryName(managed), kScreenshotName));
            }
        }
    }
}
