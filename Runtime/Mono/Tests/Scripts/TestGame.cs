// A small game assembly for the scripting host's tests.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using TavixEngine;

namespace Game
{
    public class Player : MonoBehaviour
    {
        public int health = 100;
        void Update() {}
        static void Spawn() {}
        void OnTriggerEnter(int other) {}
    }

    public class Boss : Player
    {
        void OnDeath() {}
    }

    public class Holder<T>
    {
        public T value;
    }
}

public class Enemy : MonoBehaviour
{
    System.Collections.IEnumerator Patrol() { yield return null; }
    int Strength() { return 3; }
}

// Entry points the native tests call into.
public static class Probe
{
    [MethodImpl(MethodImplOptions.InternalCall)]
    static extern int NativeAdd(int a, int b);

    static int CallNativeAdd(int a, int b) { return NativeAdd(a, b); }

    static string[] CommandLine() { return Environment.GetCommandLineArgs(); }

    static Game.Holder<int> IntHolder() { return new Game.Holder<int>(); }

    // Found only through the player's plug-in lookup.
    [DllImport("TavixTestPluginByLookup")]
    static extern int TavixTestPluginTwice(int value);

    static int CallPlugin(int value) { return TavixTestPluginTwice(value); }
}
