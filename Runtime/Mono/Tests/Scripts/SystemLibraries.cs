// A game script that uses the system runtime's libraries beside the core library: a stopwatch and a queue from
// System.dll, and LINQ from System.Core.dll.
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;

public static class SystemLibraryUser
{
    // The sum of the squares of the even numbers 1..n, passed through a queue, timed by a stopwatch that must run.
    public static int SumOfEvenSquares(int n)
    {
        Stopwatch watch = Stopwatch.StartNew();
        Queue<int> queue = new Queue<int>(Enumerable.Range(1, n));
        int sum = queue.Where(x => x % 2 == 0).Select(x => x * x).Sum();
        watch.Stop();
        return watch.ElapsedTicks >= 0 ? sum : -1;
    }
}
