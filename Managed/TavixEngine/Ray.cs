// Ray: the ordinary members of the origin-and-direction record (generated from
// Runtime/Export/ValueRecords.bindings). A ray a script constructs has a unit direction, so distances along it are
// in world units; rays the engine hands out keep the direction the engine gave.
namespace TavixEngine
{
    public partial struct Ray
    {
        public Ray(Vector3 origin, Vector3 direction)
        {
            this.origin = origin;
            this.direction = direction.normalized;
        }

        // origin + direction distance.
        public Vector3 GetPoint(float distance) { return origin + direction * distance; }

        public override string ToString() { return ToString("F1"); }
        public string ToString(string format)
        {
            return "Origin: " + origin.ToString(format) + ", Dir: " + direction.ToString(format);
        }
    }
}
