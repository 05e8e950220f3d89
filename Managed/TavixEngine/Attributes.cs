// Attributes that decide which script fields the engine stores and which image effects it treats specially.
using System;

namespace TavixEngine
{
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class SerializeField : Attribute {}

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class HideInInspector : Attribute {}

    [AttributeUsage(AttributeTargets.Class)]
    public sealed class SerializePrivateVariables : Attribute {}

    [AttributeUsage(AttributeTargets.Method)]
    public sealed class ImageEffectOpaque : Attribute {}

    [AttributeUsage(AttributeTargets.Method)]
    public sealed class ImageEffectTransformsToLDR : Attribute {}

    [AttributeUsage(AttributeTargets.Class, AllowMultiple = true)]
    public sealed class RequireComponent : Attribute
    {
        public Type m_Type0, m_Type1, m_Type2;
        public RequireComponent(Type requiredComponent) { m_Type0 = requiredComponent; }
    }

    [AttributeUsage(AttributeTargets.Class)]
    public sealed class ExecuteInEditMode : Attribute {}

    // The engine's questions about a script class's attributes.
    internal static class AttributeHelperEngine
    {
        // The component types a script requires, or null when it requires none.
        static Type[] GetRequiredComponents(Type klass)
        {
            System.Collections.Generic.List<Type> required = null;
            for (Type type = klass; type != null && type != typeof(MonoBehaviour); type = type.BaseType)
            {
                foreach (RequireComponent attribute in type.GetCustomAttributes(typeof(RequireComponent), false))
                {
                    if (required == null)
                        required = new System.Collections.Generic.List<Type>();
                    foreach (Type t in new Type[] { attribute.m_Type0, attribute.m_Type1, attribute.m_Type2 })
                        if (t != null)
                            required.Add(t);
                }
            }
            return required == null ? null : required.ToArray();
        }

        // Whether a script class belongs to the editor (the player never runs those).
        static bool CheckIsEditorScript(Type klass)
        {
            for (; klass != null && klass != typeof(MonoBehaviour); klass = klass.BaseType)
                if (klass.Namespace != null && klass.Namespace.StartsWith("TavixEditor"))
                    return true;
            return false;
        }
    }
}
