// Script classes the runtime finds but cannot make an object of: the layout of a class needs the types of its value
// fields, and Absent.dll, which defines this one's, is missing from every data folder.
using TavixEngine;

namespace Unusable
{
    public class UnusableLayout : MonoBehaviour
    {
        Absent.Gone m_Gone;

        void Awake() {}
    }
}
