// The scripts of the field-loading benchmark: one with twenty stored fields of mixed kinds, one with none.
using System;
using System.Collections.Generic;
using TavixEngine;

namespace FieldBenchmarkScripts
{
    public enum Phase { Idle, Moving, Done }

    [Serializable]
    public class Tag
    {
        public int id;
        public string label;
    }

    public class Fielded : MonoBehaviour
    {
        public int a, b, c, d;
        public float e, f, g, h;
        public bool on, visible;
        public string title, note;
        public Vector3 position, velocity;
        public Color tint;
        public Quaternion turn;
        public Phase phase;
        public Tag marker;
        public int[] counts;
        public List<float> weights;
    }

    public class Bare : MonoBehaviour {}
}
