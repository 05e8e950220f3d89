// Probes of the Physics queries and layer calls, answered as text ("Name@distance") or as the engine's arrays.
using System;
using System.Collections.Generic;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        static readonly Vector3 Down = new Vector3(0, -2, 0); // not of unit length on purpose

        static string HitText(bool hit, RaycastHit hitInfo)
        {
            if (!hit)
                return "none" + (hitInfo.collider == null ? "" : "+collider");
            return hitInfo.collider.gameObject.name + "@" + Num(hitInfo.distance);
        }

        // The hits by name, sorted, so that an order the query does not promise does not matter.
        static string HitsText(RaycastHit[] hits)
        {
            if (hits == null)
                return "null";
            List<string> names = new List<string>();
            foreach (RaycastHit hit in hits)
                names.Add(hit.collider.gameObject.name + "@" + Num(hit.distance));
            names.Sort(StringComparer.Ordinal);
            return "[" + string.Join(" ", names.ToArray()) + "]";
        }

        static string CollidersText(Collider[] colliders)
        {
            if (colliders == null)
                return "null";
            List<string> names = new List<string>();
            foreach (Collider collider in colliders)
                names.Add(collider.gameObject.name);
            names.Sort(StringComparer.Ordinal);
            return "[" + string.Join(" ", names.ToArray()) + "]";
        }

        // From the origin straight down: the closest hit with the mask, whether anything is hit, and every hit.
        public static string CastDown(Vector3 origin, int layerMask)
        {
            RaycastHit hit;
            bool found = Physics.Raycast(origin, Down, out hit, float.PositiveInfinity, layerMask);
            return HitText(found, hit) + " " + Physics.Raycast(new Ray { origin = origin, direction = Down }, 100, layerMask) +
                   " " + HitsText(Physics.RaycastAll(origin, Down, float.PositiveInfinity, layerMask));
        }

        // The same with the default layers.
        public static string CastDownDefault(Vector3 origin)
        {
            RaycastHit hit;
            bool found = Physics.Raycast(origin, Down, out hit);
            return HitText(found, hit) + " " + HitsText(Physics.RaycastAll(origin, Down));
        }

        public static RaycastHit[] RaycastAllDown(Vector3 origin)
        {
            return Physics.RaycastAll(origin, Down, float.PositiveInfinity, Physics.AllLayers);
        }

        // Lines from start to end: whether the line reaches something, and what.
        public static string Lines(Vector3 start, Vector3 end)
        {
            RaycastHit hit;
            bool found = Physics.Linecast(start, end, out hit);
            return Physics.Linecast(start, end) + " " + HitText(found, hit);
        }

        // Sphere and capsule sweeps from the origin straight down, then the overlap tests at the point.
        public static string Sweeps(Vector3 origin, float radius, int layerMask)
        {
            RaycastHit hit;
            bool sphere = Physics.SphereCast(origin, radius, Down, out hit, float.PositiveInfinity, layerMask);
            string text = "sphere " + HitText(sphere, hit);
            Vector3 top = new Vector3(origin.x, origin.y + 1, origin.z);
            bool capsule = Physics.CapsuleCast(origin, top, radius, Down, out hit, float.PositiveInfinity, layerMask);
            text += " capsule " + HitText(capsule, hit);
            text += " all " + HitsText(Physics.CapsuleCastAll(origin, top, radius, Down, float.PositiveInfinity, layerMask));
            text += " sphereAll " + HitsText(Physics.SphereCastAll(origin, radius, Down, float.PositiveInfinity, layerMask));
            return text;
        }

        public static string Overlaps(Vector3 point, float radius, int layerMask)
        {
            Vector3 top = new Vector3(point.x, point.y + 1, point.z);
            return CollidersText(Physics.OverlapSphere(point, radius, layerMask)) + " " +
                   Physics.CheckSphere(point, radius, layerMask) + " " + Physics.CheckCapsule(point, top, radius, layerMask);
        }

        public static Collider[] OverlapAll(Vector3 point, float radius)
        {
            return Physics.OverlapSphere(point, radius);
        }

        // Queries that cannot point anywhere or carry numbers that are not finite: each answers "nothing" without
        // raising.
        public static string Refusals()
        {
            float nan = float.NaN;
            float inf = float.PositiveInfinity;
            Vector3 here = new Vector3(0, 10, 0);
            Vector3 zero = new Vector3(0, 0, 0);
            Vector3 nanPoint = new Vector3(0, nan, 0);
            Vector3 infPoint = new Vector3(0, inf, 0);
            List<string> answers = new List<string>();
            RaycastHit hit = new RaycastHit();
            answers.Add(Outcome(() => HitText(Physics.Raycast(here, zero, out hit), hit)));
            answers.Add(Outcome(() => HitsText(Physics.RaycastAll(here, zero))));
            answers.Add(Outcome(() => Physics.Raycast(here, zero).ToString()));
            answers.Add(Outcome(() => HitText(Physics.Raycast(nanPoint, Down, out hit), hit)));
            answers.Add(Outcome(() => HitText(Physics.Raycast(here, nanPoint, out hit), hit)));
            answers.Add(Outcome(() => HitText(Physics.Raycast(infPoint, Down, out hit), hit)));
            answers.Add(Outcome(() => HitText(Physics.Raycast(here, Down, out hit, nan), hit)));
            answers.Add(Outcome(() => HitsText(Physics.RaycastAll(here, Down, nan))));
            answers.Add(Outcome(() => HitText(Physics.SphereCast(here, nan, Down, out hit), hit)));
            answers.Add(Outcome(() => HitText(Physics.SphereCast(here, inf, Down, out hit), hit)));
            answers.Add(Outcome(() => HitsText(Physics.CapsuleCastAll(here, nanPoint, 0.5f, Down))));
            answers.Add(Outcome(() => CollidersText(Physics.OverlapSphere(here, nan))));
            answers.Add(Outcome(() => CollidersText(Physics.OverlapSphere(infPoint, 1))));
            answers.Add(Outcome(() => Physics.CheckSphere(here, inf).ToString()));
            answers.Add(Outcome(() => Physics.CheckCapsule(here, nanPoint, 1).ToString()));
            return string.Join(" ", answers.ToArray());
        }

        // Layer pairs: the answer after ignoring, after colliding again, and for the pair the other way round.
        public static string LayerPairs(int layer1, int layer2)
        {
            Physics.IgnoreLayerCollision(layer1, layer2);
            string text = Physics.GetIgnoreLayerCollision(layer1, layer2) + " " + Physics.GetIgnoreLayerCollision(layer2, layer1);
            Physics.IgnoreLayerCollision(layer2, layer1, false);
            return text + " " + Physics.GetIgnoreLayerCollision(layer1, layer2);
        }

        public static string IgnorePair(Collider first, Collider second, bool ignore)
        {
            return Outcome(() => { Physics.IgnoreCollision(first, second, ignore); return "done"; });
        }

        static Vector2 UV(float u, float v)
        {
            return new Vector2 { x = u, y = v };
        }

        // A 10 x 10 mesh floor at the height: two triangles whose texture coordinates run 0..1 across it in the first
        // set and, when asked for, 0..2 in the second.
        public static MeshCollider MeshFloor(float height, bool secondSet)
        {
            GameObject floor = new GameObject("MeshFloor");
            floor.transform.position = new Vector3(0, height, 0);
            Mesh mesh = new Mesh();
            mesh.vertices = new Vector3[] { new Vector3(-5, 0, -5), new Vector3(5, 0, -5), new Vector3(5, 0, 5),
                                            new Vector3(-5, 0, 5) };
            mesh.uv = new Vector2[] { UV(0, 0), UV(1, 0), UV(1, 1), UV(0, 1) };
            if (secondSet)
                mesh.uv2 = new Vector2[] { UV(0, 0), UV(2, 0), UV(2, 2), UV(0, 2) };
            mesh.triangles = new int[] { 0, 2, 1, 0, 3, 2 };
            MeshCollider collider = (MeshCollider)floor.AddComponent(typeof(MeshCollider));
            collider.sharedMesh = mesh;
            collider.smoothSphereCollisions = true;
            return collider;
        }

        public static string MeshColliderState(MeshCollider collider)
        {
            return (collider.sharedMesh != null) + " " + collider.convex + " " + collider.smoothSphereCollisions;
        }

        public static void DropMesh(MeshCollider collider)
        {
            collider.sharedMesh = null;
        }

        // The texture coordinates of the hit straight down from the origin.
        public static string TexCoordsDown(Vector3 origin)
        {
            RaycastHit hit;
            if (!Physics.Raycast(origin, Down, out hit))
                return "none";
            Vector2 a = hit.textureCoord;
            Vector2 b = hit.textureCoord2;
            return hit.triangleIndex + " (" + Num(a.x) + "," + Num(a.y) + ") (" + Num(b.x) + "," + Num(b.y) + ")";
        }
    }
}
