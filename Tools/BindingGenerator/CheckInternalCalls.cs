// The build's check of the binding table: every internal call that the compiled engine assembly declares is
// registered exactly once by the generated tables, and every registered name is declared by the assembly.
// Usage: CheckInternalCalls <TavixEngine.dll> <registered names, one a line>; exit code 1 with the differences.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;

static class CheckInternalCalls
{
    static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: CheckInternalCalls <assembly> <registered names>");
            return 2;
        }
        var declared = new HashSet<string>();
        const BindingFlags all = BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance |
                                 BindingFlags.Static | BindingFlags.DeclaredOnly;
        foreach (Type type in Assembly.LoadFrom(args[0]).GetTypes())
        {
            var methods = new List<MethodBase>(type.GetMethods(all));
            methods.AddRange(type.GetConstructors(all));
            foreach (MethodBase method in methods)
            {
                if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0)
                    declared.Add(type.FullName + "::" + method.Name);
            }
        }
        var registered = new HashSet<string>();
        int failures = 0;
        foreach (string line in File.ReadAllLines(args[1]))
        {
            if (line.Length == 0)
                continue;
            if (!registered.Add(line))
            {
                Console.Error.WriteLine("registered twice: " + line);
                ++failures;
            }
            if (!declared.Contains(line))
            {
                Console.Error.WriteLine("registered but not declared in the assembly: " + line);
                ++failures;
            }
        }
        foreach (string name in declared)
        {
            if (!registered.Contains(name))
            {
                Console.Error.WriteLine("declared in the assembly but never registered: " + name);
                ++failures;
            }
        }
        if (failures != 0)
            return 1;
        return 0;
    }
}
