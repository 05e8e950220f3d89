// An assembly the scripts are compiled against but that no data folder holds: types that use its types cannot be
// loaded at run time.
namespace Absent
{
    public struct Gone
    {
        public int value;
    }
}
