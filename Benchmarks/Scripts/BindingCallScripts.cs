// The script half of the binding call benchmark: loops that call the engine as a game script would, and a loop of
// an internal call that does nothing, the baseline.
using System.Runtime.CompilerServices;
using TavixEngine;

namespace BindingCalls
{
    public static class Calls
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void Empty();

        public static void EmptyCalls(int count)
        {
            for (int i = 0; i < count; ++i)
                Empty();
        }

        public static float PositionGets(Transform transform, int count)
        {
            float sum = 0f;
            for (int i = 0; i < count; ++i)
                sum += transform.position.x;
            return sum;
        }

        public static void ColorSets(Material material, int count)
        {
            Color color = new Color { r = 1f, g = 0.5f, b = 0.25f, a = 1f };
            for (int i = 0; i < count; ++i)
                material.SetColor("_Color", color);
        }
    }
}
