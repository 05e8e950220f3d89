// Probes the script bindings from C#: each method calls the engine's script API as a game script would and hands
// the results back as numbers or as exception names, which the tests compare exactly.
using System;
using Random = TavixEngine.Random;
using Object = TavixEngine.Object;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        static float[] Flat(params Vector3[] vectors)
        {
            float[] values = new float[vectors.Length * 3];
            for (int i = 0; i < vectors.Length; ++i)
            {
                values[i * 3] = vectors[i].x;
                values[i * 3 + 1] = vectors[i].y;
                values[i * 3 + 2] = vectors[i].z;
            }
            return values;
        }

        static float[] Flat(Quaternion q) { return new float[] { q.x, q.y, q.z, q.w }; }

        static float[] Flat(Matrix4x4 m)
        {
            return new float[] { m.m00, m.m10, m.m20, m.m30, m.m01, m.m11, m.m21, m.m31,
                                 m.m02, m.m12, m.m22, m.m32, m.m03, m.m13, m.m23, m.m33 };
        }

        // --- Application ---
        public static void CaptureScreenshot(string filename) { Application.CaptureScreenshot(filename); }
        public static void CaptureScreenshotSized(string filename, int superSize)
        {
            Application.CaptureScreenshot(filename, superSize);
        }

        // --- Time ---
        public static float[] TimeReadings()
        {
            return new float[] { Time.time, Time.timeSinceLevelLoad, Time.deltaTime, Time.fixedTime,
                                 Time.fixedDeltaTime, Time.maximumDeltaTime, Time.smoothDeltaTime, Time.timeScale,
                                 Time.frameCount, Time.renderedFrameCount, Time.realtimeSinceStartup,
                                 Time.captureFramerate };
        }

        public static void SetTime(float fixedDeltaTime, float maximumDeltaTime, float timeScale, int captureFramerate)
        {
            Time.fixedDeltaTime = fixedDeltaTime;
            Time.maximumDeltaTime = maximumDeltaTime;
            Time.timeScale = timeScale;
            Time.captureFramerate = captureFramerate;
        }

        // --- Random ---
        // The seed read right after setting it, then after one draw.
        public static int[] SeedReadback(int seed)
        {
            Random.seed = seed;
            int first = Random.seed;
            Random.Range(0, 10);
            return new int[] { first, Random.seed };
        }

        public static float FirstValue(int seed)
        {
            Random.seed = seed;
            return Random.value;
        }

        public static int[] IntRange(int seed, int min, int max, int count)
        {
            Random.seed = seed;
            int[] values = new int[count];
            for (int i = 0; i < count; ++i)
                values[i] = Random.Range(min, max);
            return values;
        }

        public static float[] FloatRange(int seed, float min, float max, int count)
        {
            Random.seed = seed;
            float[] values = new float[count];
            for (int i = 0; i < count; ++i)
                values[i] = Random.Range(min, max);
            return values;
        }

        // count rotations, four components each.
        public static float[] Rotations(int seed, int count)
        {
            Random.seed = seed;
            float[] values = new float[count * 4];
            for (int i = 0; i < count; ++i)
                Array.Copy(Flat(Random.rotation), 0, values, i * 4, 4);
            return values;
        }

        // count points of each kind: inside the sphere, on it, inside the circle (z 0).
        public static float[] Points(int seed, int count)
        {
            Random.seed = seed;
            float[] values = new float[count * 9];
            for (int i = 0; i < count; ++i)
            {
                Vector2 circle = Random.insideUnitCircle;
                Array.Copy(Flat(Random.insideUnitSphere, Random.onUnitSphere, new Vector3(circle.x, circle.y, 0f)), 0,
                           values, i * 9, 9);
            }
            return values;
        }

        // --- Math ---
        public static int[] PowersOfTwo(int value)
        {
            return new int[] { Mathf.ClosestPowerOfTwo(value), Mathf.NextPowerOfTwo(value),
                               Mathf.IsPowerOfTwo(value) ? 1 : 0 };
        }

        public static float[] LookRotation(float fx, float fy, float fz, float ux, float uy, float uz)
        {
            return Flat(Quaternion.LookRotation(new Vector3(fx, fy, fz), new Vector3(ux, uy, uz)));
        }

        public static float[] AngleAxis(float degrees, float x, float y, float z)
        {
            return Flat(Quaternion.AngleAxis(degrees, new Vector3(x, y, z)));
        }

        // The axis and the angle (degrees) of a rotation.
        public static float[] ToAngleAxis(float x, float y, float z, float w)
        {
            float angle;
            Vector3 axis;
            new Quaternion(x, y, z, w).ToAngleAxis(out angle, out axis);
            return new float[] { axis.x, axis.y, axis.z, angle };
        }

        // Euler angles (degrees) to a rotation and back.
        public static float[] EulerRoundTrip(float x, float y, float z)
        {
            Quaternion q = Quaternion.Euler(x, y, z);
            Vector3 back = q.eulerAngles;
            return new float[] { q.x, q.y, q.z, q.w, back.x, back.y, back.z };
        }

        // Inverse, then Invert's flag and result, then isIdentity, of the matrix (column after column).
        public static float[] Inversion(float[] columns)
        {
            Matrix4x4 m = new Matrix4x4();
            m.m00 = columns[0]; m.m10 = columns[1]; m.m20 = columns[2]; m.m30 = columns[3];
            m.m01 = columns[4]; m.m11 = columns[5]; m.m21 = columns[6]; m.m31 = columns[7];
            m.m02 = columns[8]; m.m12 = columns[9]; m.m22 = columns[10]; m.m32 = columns[11];
            m.m03 = columns[12]; m.m13 = columns[13]; m.m23 = columns[14]; m.m33 = columns[15];
            Matrix4x4 inverted;
            bool invertible = Matrix4x4.Invert(m, out inverted);
            float[] values = new float[34];
            Array.Copy(Flat(Matrix4x4.Inverse(m)), 0, values, 0, 16);
            values[16] = invertible ? 1f : 0f;
            Array.Copy(Flat(inverted), 0, values, 17, 16);
            values[33] = m.isIdentity ? 1f : 0f;
            return values;
        }

        public static float[] TRS(float px, float py, float pz, float degreesAboutY, float scale)
        {
            return Flat(Matrix4x4.TRS(new Vector3(px, py, pz), Quaternion.AngleAxis(degreesAboutY, new Vector3(0f, 1f, 0f)),
                                      new Vector3(scale, scale, scale)));
        }

        // Contains, squared distance, ray hit and its distance for a box at the origin with half size 1.
        public static float[] BoundsQueries(float px, float py, float pz, float dx, float dy, float dz)
        {
            Bounds box = new Bounds(new Vector3(0f, 0f, 0f), new Vector3(2f, 2f, 2f));
            Vector3 point = new Vector3(px, py, pz);
            Ray ray = new Ray();
            ray.origin = point;
            ray.direction = new Vector3(dx, dy, dz);
            float distance;
            bool hit = box.IntersectRay(ray, out distance);
            return new float[] { box.Contains(point) ? 1f : 0f, box.SqrDistance(point), hit ? 1f : 0f, distance };
        }

        public static float[] Colour(float value)
        {
            return new float[] { Mathf.GammaToLinearSpace(value), Mathf.LinearToGammaSpace(value),
                                 Mathf.PerlinNoise(value, value * 0.5f) };
        }

        // --- Debug ---
        public static void Log(int level, string message, TavixEngine.Object context)
        {
            if (level == 0)
                Debug.Log(message, context);
            else if (level == 1)
                Debug.LogWarning(message, context);
            else
                Debug.LogError(message, context);
        }

        public static bool IsDebugBuild() { return Debug.isDebugBuild; }

        // The calls that do nothing in the player return normally.
        public static void EditorOnlyCalls()
        {
            Debug.DrawLine(new Vector3(0f, 0f, 0f), new Vector3(1f, 1f, 1f), new Color(), 1f, true);
            Debug.Break();
            Debug.DebugBreak();
        }

        // --- Transform ---
        public static int[] ChildCounts(Transform t) { return new int[] { t.childCount, t.GetChildCount() }; }

        public static Transform GetChild(Transform t, int index) { return t.GetChild(index); }

        public static Transform Parent(Transform t) { return t.parent; }

        public static Transform Root(Transform t) { return t.root; }

        public static void SetParent(Transform t, Transform parent) { t.parent = parent; }

        public static Transform Find(Transform t, string path) { return t.Find(path); }

        public static bool IsChildOf(Transform t, Transform parent) { return t.IsChildOf(parent); }

        public static void DetachChildren(Transform t) { t.DetachChildren(); }

        // World position, world rotation, local position, local rotation, local scale, lossy scale, local Euler angles.
        public static float[] Pose(Transform t)
        {
            float[] values = new float[23];
            Array.Copy(Flat(t.position), 0, values, 0, 3);
            Array.Copy(Flat(t.rotation), 0, values, 3, 4);
            Array.Copy(Flat(t.localPosition), 0, values, 7, 3);
            Array.Copy(Flat(t.localRotation), 0, values, 10, 4);
            Array.Copy(Flat(t.localScale, t.lossyScale, t.localEulerAngles), 0, values, 14, 9);
            return values;
        }

        // World position, local rotation, local scale, then local Euler angles when any is not 0.
        public static void SetPose(Transform t, float[] v)
        {
            t.position = new Vector3(v[0], v[1], v[2]);
            t.localRotation = new Quaternion(v[3], v[4], v[5], v[6]);
            t.localScale = new Vector3(v[7], v[8], v[9]);
            if (v[10] != 0f || v[11] != 0f || v[12] != 0f)
                t.localEulerAngles = new Vector3(v[10], v[11], v[12]);
        }

        public static void SetWorldRotation(Transform t, float x, float y, float z, float w)
        {
            t.rotation = new Quaternion(x, y, z, w);
        }

        public static void SetLocalPosition(Transform t, float x, float y, float z)
        {
            t.localPosition = new Vector3(x, y, z);
        }

        // TransformDirection, InverseTransformDirection, TransformPoint, InverseTransformPoint of one vector.
        public static float[] Conversions(Transform t, float x, float y, float z)
        {
            Vector3 v = new Vector3(x, y, z);
            return Flat(t.TransformDirection(v), t.InverseTransformDirection(v), t.TransformPoint(v),
                        t.InverseTransformPoint(v));
        }

        public static float[] Matrices(Transform t)
        {
            float[] values = new float[32];
            Array.Copy(Flat(t.localToWorldMatrix), 0, values, 0, 16);
            Array.Copy(Flat(t.worldToLocalMatrix), 0, values, 16, 16);
            return values;
        }

        public static void LookAt(Transform t, float x, float y, float z, float ux, float uy, float uz)
        {
            t.LookAt(new Vector3(x, y, z), new Vector3(ux, uy, uz));
        }

        public static void Rotate(Transform t, float x, float y, float z, float angle, bool local)
        {
            if (local)
                t.RotateAroundLocal(new Vector3(x, y, z), angle);
            else
                t.RotateAround(new Vector3(x, y, z), angle);
        }

        // --- Object, Component, GameObject, Behaviour ---
        public static bool Same(Object a, Object b) { return a == b; }

        public static bool Alive(Object a) { return a; }

        public static string NameOf(Object o) { return o.name; }

        public static string TextOf(TextAsset asset) { return asset.text; }

        public static byte[] BytesOf(TextAsset asset) { return asset.bytes; }

        public static void Rename(Object o, string name) { o.name = name; }

        public static int HideFlagsOf(Object o) { return (int)o.hideFlags; }

        public static void Hide(Object o, int flags) { o.hideFlags = (HideFlags)flags; }

        public static string Describe(Object o) { return o.ToString(); }

        public static void Keep(Object o) { Object.DontDestroyOnLoad(o); }

        public static Transform TransformOf(Component c) { return c.transform; }

        public static GameObject GameObjectOf(Component c) { return c.gameObject; }

        public static Light LightOf(Component c) { return c.light; }

        public static Renderer RendererOf(GameObject g) { return g.renderer; }

        public static Rigidbody RigidbodyOf(GameObject g) { return g.rigidbody; }

        public static bool ComponentActive(Component c) { return c.active; }

        public static void Activate(GameObject g, bool active) { g.active = active; }

        public static void ActivateThrough(Component c, bool active) { c.active = active; }

        public static void ActivateRecursively(GameObject g, bool active) { g.SetActiveRecursively(active); }

        public static string TagOf(Component c) { return c.tag; }

        public static void Retag(GameObject g, string tag) { g.tag = tag; }

        public static bool HasTag(GameObject g, string tag) { return g.CompareTag(tag); }

        public static int LayerOf(GameObject g) { return g.layer; }

        public static void MoveToLayer(GameObject g, int layer) { g.layer = layer; }

        public static GameObject FindObject(string path) { return GameObject.Find(path); }

        public static bool Enabled(Behaviour b) { return b.enabled; }

        public static void Enable(Behaviour b, bool enabled) { b.enabled = enabled; }

        public static void OldAnimationCalls(GameObject g)
        {
            g.PlayAnimation(null);
            g.StopAnimation();
        }

        public static Object Clone(Object o) { return Object.Instantiate(o); }

        public static Object Place(Object o, float x, float y, float z)
        {
            return Object.Instantiate(o, new Vector3(x, y, z), Quaternion.identity);
        }

        public static void DestroyLater(Object o) { Object.Destroy(o); }

        public static void DestroyNow(Object o) { Object.DestroyImmediate(o); }

        public static GameObject Create(string name) { return name == null ? new GameObject() : new GameObject(name); }

        public static GameObject Primitive(int type) { return GameObject.CreatePrimitive((PrimitiveType)type); }

        public static Component AddByName(GameObject g, string name) { return g.AddComponent(name); }

        public static Component AddLight(GameObject g) { return g.AddComponent(typeof(Light)); }

        public static Component ByName(GameObject g, string name) { return g.GetComponentByName(name); }

        public static Component FirstLight(Component c) { return c.GetComponent(typeof(Light)); }

        // Lights on the game object, in it and its children (inactive ones included or not), and whether the plain
        // query's array is of Component.
        public static int[] LightCounts(GameObject g, bool includeInactive)
        {
            Component[] own = g.GetComponents(typeof(Light));
            return new int[] { own.Length, g.GetComponentsInChildren(typeof(Light), includeInactive).Length,
                               own.GetType() == typeof(Component[]) ? 1 : 0 };
        }

        // The instance IDs of the lights found, in order; null when the search refused the type.
        public static int[] FoundLights(bool assetsToo)
        {
            Object[] found = assetsToo ? Object.FindObjectsOfTypeIncludingAssets(typeof(Light))
                                       : Object.FindObjectsOfType(typeof(Light));
            int[] ids = new int[found.Length];
            for (int i = 0; i < found.Length; ++i)
                ids[i] = found[i].GetInstanceID();
            return ids;
        }

        public static bool FindRefusesStrings() { return Object.FindObjectsOfType(typeof(string)) == null; }

        // Makes count game objects, finds every game object, destroys them all (so only the array holds
        // their wrappers), collects the young generation, and counts the elements that no longer read the instance ID
        // they had. A large array starts in the old generation: it keeps its elements only when the stores told the
        // collector.
        public static int ElementsLostAfterMinorCollection(int count)
        {
            for (int i = 0; i < count; ++i)
                new GameObject("Many");
            Object[] found = Object.FindObjectsOfType(typeof(GameObject));
            int[] ids = new int[found.Length];
            for (int i = 0; i < found.Length; ++i)
                ids[i] = found[i].GetInstanceID();
            for (int i = 0; i < found.Length; ++i)
                Object.DestroyImmediate(found[i]);
            GC.Collect(0);
            // Fresh allocations reuse what the collection freed.
            for (int k = 0; k < 200000; ++k)
            {
                int[] junk = new int[8];
                junk[0] = k;
            }
            GC.Collect(0);
            int lost = 0;
            for (int i = 0; i < found.Length; ++i)
                if (found[i].GetInstanceID() != ids[i])
                    ++lost;
            return found.Length >= count ? lost : -1;
        }

        public static Component AddByType(GameObject g, Type type) { return g.AddComponent(type); }

        // Whether the copy that Instantiate returns is alive.
        public static bool CopyAlive(Object o) { return Object.Instantiate(o) != null; }
    }

    // Scripts whose Awake destroys their own component or their game object.
    public class DestroysItselfInAwake : MonoBehaviour
    {
        void Awake() { Object.DestroyImmediate(this); }
    }

    public class DestroysItsGameObjectInAwake : MonoBehaviour
    {
        void Awake() { Object.DestroyImmediate(gameObject); }
        void OnEnable() {}
    }

    // Only copies destroy themselves.
    public class CopyDestroysItself : MonoBehaviour
    {
        void Awake()
        {
            if (gameObject.name.EndsWith("(Clone)"))
                Object.DestroyImmediate(gameObject);
        }
    }

    [RequireComponent(typeof(DestroysItsGameObjectInAwake))]
    public class NeedsADestroyer : MonoBehaviour {}
}
