// Script classes with array and list fields, for the tests of their stored form. The field initializers run when the
// tests construct an instance.
using System;
using System.Collections.Generic;
using TavixEngine;

namespace ScriptArrays
{
    public enum Small : short { A, B }
    public enum Tiny : byte { A, B }

    [Serializable]
    public class Item
    {
        public int value;
        // Set by the constructor only: tells a constructed element from a bare one.
        [NonSerialized] public int made;
        public Item() { made = 7; }
    }

    public class NullInts { public int[] values; }

    public class Ints { public int[] values = { 1, 2, 3 }; }

    public class FloatArray { public float[] values = { 1.5f, 2.5f, 3.5f }; }

    public class FloatList { public List<float> values = new List<float> { 1.5f, 2.5f, 3.5f }; }

    public class NullFloatList { public List<float> values; }

    public class WideIntList { public List<int> values = new List<int>(8); }

    public class Bools
    {
        public bool[] flags = { true, false, true };
        public int after = 9;
    }

    public class Unsupported
    {
        public double[] doubles = { 1.0 };
        public Bounds[] bounds = new Bounds[1];
        public long[] longs = { 1 };
        public List<double> doubleList;
        public Small[] smalls = { Small.B };
        public Dictionary<int, int> map;
        public int after = 5;
    }

    public class Mixed
    {
        public Tiny[] tiny = { Tiny.B, Tiny.A };
        public string[] names = { "ab", null };
        public Vector2[] points = new Vector2[2];
        public Color32[] colors = new Color32[1];
        public LayerMask[] masks = new LayerMask[1];
        public Matrix4x4[] matrices = new Matrix4x4[1];
    }

    public class Items
    {
        public Item[] items = new Item[2];
        public List<Item> list;
    }

    [Serializable]
    public class Cell { public int value; }

    public class CellList { public List<Cell> cells; }

    public class Targets
    {
        public GameObject[] targets;
        public List<GameObject> list;
    }

    // Two classes that hold each other: the walk goes down to its depth limit through them.
    [Serializable]
    public class Ping
    {
        public Pong pong;
        public Item[] items;
        public int after = 3;
    }

    [Serializable]
    public class Pong
    {
        public Ping ping;
        public Item[] items;
        public int after = 4;
    }

    public class Deep { public Ping ping; }
}
