// A second assembly that defines a class the call tests' assembly defines too.
namespace Calls
{
    public class Twin { public static string Origin() { return "twin"; } }
}
