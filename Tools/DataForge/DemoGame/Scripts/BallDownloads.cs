// The demo's downloads: at its start this script downloads a picture from the game's data folder through a file URL
// and puts it on the Ball, then fetches a beacon bundle through the download cache and places its beacon beside the
// Ground. On the first start the bundle is downloaded into the cache; on every later one it is loaded from there.
using System.Collections;
using TavixEngine;

namespace Demo
{
    public class BallDownloads : MonoBehaviour
    {
        IEnumerator Start()
        {
            WWW picture = new WWW("file://" + Application.dataPath + "/BallTexture.png");
            yield return picture;
            if (picture.error != null)
                Debug.Log("Downloads: BallTexture.png failed: " + picture.error);
            else
            {
                Texture2D texture = picture.texture;
                renderer.material.mainTexture = texture;
                Debug.Log("Downloads: BallTexture.png is " + texture.width + "x" + texture.height + " on the Ball");
            }

            string url = "file://" + Application.dataPath + "/BeaconDownload.stream";
            Debug.Log(Caching.IsVersionCached(url, 1) ? "Downloads: loading from cache BeaconDownload.stream"
                                                      : "Downloads: downloading BeaconDownload.stream into the cache");
            WWW cached = WWW.LoadFromCacheOrDownload(url, 1);
            yield return cached;
            AssetBundle bundle = cached.error == null ? cached.assetBundle : null;
            if (bundle == null)
            {
                Debug.Log("Downloads: BeaconDownload.stream gave no bundle: " + cached.error);
                yield break;
            }
            Vector3 position = new Vector3(2.5f, 0.5f, -3.0f);
            Instantiate(bundle.mainAsset, position, Quaternion.identity);
            Debug.Log("Downloads: BeaconDownload.stream placed its beacon at " + position);
        }
    }
}
