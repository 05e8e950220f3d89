// Probes of the searches by tag and of destruction from scripts. A search that raises hands back the exception as
// "Namespace.Class: message" instead of its result.
using System;
using TavixEngine;
using Object = TavixEngine.Object;

namespace Probes
{
    public static class TagDestroyProbe
    {
        static string Raised(Exception e) { return e.GetType().FullName + ": " + e.Message; }

        public static object FindOne(string tag)
        {
            try { return GameObject.FindGameObjectWithTag(tag); }
            catch (Exception e) { return Raised(e); }
        }

        public static object FindAll(string tag)
        {
            try { return GameObject.FindGameObjectsWithTag(tag); }
            catch (Exception e) { return Raised(e); }
        }

        public static void Destroy(Object o, float t) { Object.Destroy(o, t); }
        public static void DestroyObject(Object o, float t) { Object.DestroyObject(o, t); }
    }
}
