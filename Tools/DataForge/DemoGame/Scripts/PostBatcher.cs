// The demo's batching moment: the Fence carries this script and a row of posts below it. At start it combines the
// posts' meshes into one mesh in the Fence's own space, draws that with the Fence's renderer and switches the posts'
// renderers off, then logs how many draws that saved. The demo's test reads the line.
using TavixEngine;

namespace Demo
{
    public class PostBatcher : MonoBehaviour
    {
        void Start()
        {
            int count = transform.childCount;
            CombineInstance[] parts = new CombineInstance[count];
            Matrix4x4 toFence = transform.worldToLocalMatrix;
            int batched = 0;
            for (int i = 0; i < count; ++i)
            {
                Transform post = transform.GetChild(i);
                MeshFilter filter = (MeshFilter)post.GetComponent(typeof(MeshFilter));
                Renderer drawn = (Renderer)post.GetComponent(typeof(Renderer));
                if (filter == null || drawn == null || filter.sharedMesh == null)
                    continue;
                parts[batched].mesh = filter.sharedMesh;
                parts[batched].transform = toFence * post.localToWorldMatrix;
                drawn.enabled = false;
                ++batched;
            }
            Mesh combined = new Mesh();
            combined.CombineMeshes(parts);
            ((MeshFilter)GetComponent(typeof(MeshFilter))).sharedMesh = combined;
            Debug.Log("PostBatcher: " + batched + " posts drawn in 1 draw, " + (batched - 1) + " draws saved");
        }
    }
}
