// Probes of asset bundles made from bytes and from files: what a bundle holds, loaded by name and type.
using System;
using System.Collections;
using TavixEngine;

namespace Probes
{
    // Loads a bundle's text asset in a coroutine that waits for the request, tracing what it saw on each side.
    public class BundleLoader : MonoBehaviour
    {
        IEnumerator Load(AssetBundle bundle, string name)
        {
            AssetBundleRequest request = bundle.LoadAsync(name, typeof(TextAsset));
            Trace.Add("requested:" + (request.isDone ? "done" : "pending"));
            yield return request;
            TextAsset text = request.asset as TextAsset;
            Trace.Add("resumed:" + (request.isDone ? "done" : "pending") + ":" + request.progress + ":" +
                      (text != null ? text.text : "<null>"));
        }

        public void LoadAsync(AssetBundle bundle, string name) { StartCoroutine(Load(bundle, name)); }
    }

    public static partial class Probe
    {
        public static AssetBundleCreateRequest BundleFromBytes(byte[] bytes) { return AssetBundle.CreateFromMemory(bytes); }

        public static int BundleRequestDone(AssetBundleCreateRequest request) { return request.isDone ? 1 : 0; }

        public static AssetBundle BundleOfRequest(AssetBundleCreateRequest request) { return request.assetBundle; }

        public static AssetBundle BundleFromFile(string path) { return AssetBundle.CreateFromFile(path); }

        // What the bundle holds: names it contains, the main asset, assets by name and type, and every asset.
        public static string[] DescribeBundle(AssetBundle bundle)
        {
            TextAsset main = bundle.mainAsset as TextAsset;
            TextAsset notes = bundle.Load("Notes", typeof(TextAsset)) as TextAsset;
            GameObject beacon = bundle.Load("beacon", typeof(GameObject)) as GameObject;
            Transform transform = bundle.Load("beacon", typeof(Transform)) as Transform;
            TavixEngine.Object[] all = bundle.LoadAll();
            TavixEngine.Object[] texts = bundle.LoadAll(typeof(TextAsset));
            return new string[] {
                bundle.Contains("NOTES") ? "contains notes" : "no notes",
                bundle.Contains("nothing") ? "contains nothing" : "no nothing",
                main != null ? main.text : "<null>",
                notes != null ? notes.text : "<null>",
                beacon != null ? beacon.name : "<null>",
                transform != null ? "transform" : "<null>",
                bundle.Load("notes", typeof(GameObject)) == null ? "not a game object" : "a game object",
                all.Length.ToString(),
                texts.Length.ToString() + " " + texts.GetType().GetElementType().Name };
        }

        public static int UnloadBundle(AssetBundle bundle, bool unloadAllLoadedObjects)
        {
            bundle.Unload(unloadAllLoadedObjects);
            return 1;
        }
    }
}
