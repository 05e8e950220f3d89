// The demo's asset bundles: at its start this script loads the Beacon prefab from the uncompressed bundle file
// beside the game's data, and the copy in the compressed stream from its bytes, places one of each beside the
// Ground and logs, for each bundle, what it held. The demo's test reads the lines.
using System.Collections;
using System.IO;
using TavixEngine;

namespace Demo
{
    public class BeaconLoader : MonoBehaviour
    {
        IEnumerator Start()
        {
            AssetBundle fromFile = AssetBundle.CreateFromFile(Application.dataPath + "/Beacon.bundle");
            Place("Beacon.bundle", fromFile, new Vector3(4.5f, 0.5f, -3.0f));

            byte[] bytes = File.ReadAllBytes(Application.dataPath + "/Beacon.stream");
            AssetBundleCreateRequest request = AssetBundle.CreateFromMemory(bytes);
            while (!request.isDone)
                yield return null;
            Place("Beacon.stream", request.assetBundle, new Vector3(6.5f, 0.5f, -3.0f));
        }

        static void Place(string source, AssetBundle bundle, Vector3 position)
        {
            if (bundle == null)
            {
                Debug.Log("Beacons: " + source + " held no bundle");
                return;
            }
            Object beacon = Instantiate(bundle.mainAsset, position, Quaternion.identity);
            string held = "";
            foreach (Object asset in bundle.LoadAll())
                held += (held.Length > 0 ? ", " : "") + asset.GetType().Name + " " + asset.name;
            Debug.Log("Beacons: " + source + " held " + held + (beacon != null ? "; placed at " + position : ""));
        }
    }
}
