// Scripts whose fields a scene written by DataForge fills: one field of every kind the engine stores, each with a
// default the scene's value differs from, and a text of what the fields hold for the tests to compare.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;
using TavixEngine;

namespace FieldScenes
{
    public enum Mood { Calm, Restless, Furious }
    public enum Tier : byte { Low, Mid, High }

    [Serializable]
    public class Leaf
    {
        public int weight = 1;
        public string label = "leaf";
    }

    [Serializable]
    public class Branch
    {
        public float length = 1f;
        public Leaf tip;
    }

    // Every kind of stored field.
    public class AllKinds : MonoBehaviour
    {
        public bool flag;
        public byte small = 1;
        public int count = 1;
        public float speed = 1f;
        public double precise = 1.0;
        public string title = "default";
        public Vector2 v2;
        public Vector3 v3;
        public Vector4 v4;
        public Rect area;
        public Quaternion turn;
        public Matrix4x4 matrix;
        public Bounds box;
        public Color tint;
        public Color32 tint32;
        public LayerMask mask;
        public Mood mood;
        public Tier tier;
        public Branch branch;
        public Transform target;
        public AllKinds partner;
        public int[] numbers;
        public List<float> weights;
        public string[] names;
        public Vector3[] points;
        public bool[] switches;
        public List<Tier> tiers;
        public Color32[] palette;
        public Transform[] targets;
        public List<Leaf> leaves;

        static string F(float value) { return value.ToString("R", CultureInfo.InvariantCulture); }
        static string V(Vector3 v) { return "(" + F(v.x) + " " + F(v.y) + " " + F(v.z) + ")"; }
        // Engine objects print as their instance IDs ("#12"), without calls into the engine.
        static string Named(TavixEngine.Object o) { return (object)o == null ? "null" : "#" + o.GetInstanceID(); }

        static string Join<T>(IEnumerable<T> items, Func<T, string> text)
        {
            if (items == null)
                return "null";
            var parts = new List<string>();
            foreach (T item in items)
                parts.Add(text(item));
            return "[" + string.Join(",", parts.ToArray()) + "]";
        }

        public string Describe()
        {
            var s = new StringBuilder();
            s.Append("flag=").Append(flag).Append(" small=").Append(small).Append(" count=").Append(count);
            s.Append(" speed=").Append(F(speed)).Append(" precise=").Append(precise.ToString("R", CultureInfo.InvariantCulture));
            s.Append(" title=").Append(title);
            s.Append(" v2=(").Append(F(v2.x)).Append(" ").Append(F(v2.y)).Append(")");
            s.Append(" v3=").Append(V(v3));
            s.Append(" v4=(").Append(F(v4.x)).Append(" ").Append(F(v4.y)).Append(" ").Append(F(v4.z)).Append(" ").Append(F(v4.w)).Append(")");
            s.Append(" area=(").Append(F(area.x)).Append(" ").Append(F(area.y)).Append(" ").Append(F(area.width)).Append(" ").Append(F(area.height)).Append(")");
            s.Append(" turn=(").Append(F(turn.x)).Append(" ").Append(F(turn.y)).Append(" ").Append(F(turn.z)).Append(" ").Append(F(turn.w)).Append(")");
            s.Append(" matrix=(").Append(F(matrix.m00)).Append(" ").Append(F(matrix.m01)).Append(" ").Append(F(matrix.m10)).Append(" ").Append(F(matrix.m33)).Append(")");
            s.Append(" box=").Append(V(box.center)).Append(V(box.extents));
            s.Append(" tint=(").Append(F(tint.r)).Append(" ").Append(F(tint.g)).Append(" ").Append(F(tint.b)).Append(" ").Append(F(tint.a)).Append(")");
            s.Append(" tint32=(").Append(tint32.r).Append(" ").Append(tint32.g).Append(" ").Append(tint32.b).Append(" ").Append(tint32.a).Append(")");
            s.Append(" mask=").Append(mask.value).Append(" mood=").Append(mood).Append(" tier=").Append(tier);
            s.Append(" branch=").Append(branch == null ? "null" : F(branch.length) + "/" + (branch.tip == null ? "null" : branch.tip.weight + ":" + branch.tip.label));
            s.Append(" target=").Append(Named(target)).Append(" partner=").Append(Named(partner));
            s.Append(" numbers=").Append(Join(numbers, n => n.ToString(CultureInfo.InvariantCulture)));
            s.Append(" weights=").Append(Join(weights, F));
            s.Append(" names=").Append(Join(names, n => n));
            s.Append(" points=").Append(Join(points, V));
            s.Append(" switches=").Append(Join(switches, b => b ? "1" : "0"));
            s.Append(" tiers=").Append(Join(tiers, t => t.ToString()));
            s.Append(" palette=").Append(Join(palette, c => c.r + "." + c.g + "." + c.b + "." + c.a));
            s.Append(" targets=").Append(Join(targets, t => Named(t)));
            s.Append(" leaves=").Append(Join(leaves, l => l == null ? "null" : l.weight + ":" + l.label));
            return s.ToString();
        }
    }
}
