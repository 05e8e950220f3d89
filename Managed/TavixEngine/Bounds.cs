// Bounds: the ordinary members of the axis-aligned box record (center and extents, the half size, generated from
// Runtime/Export/ValueRecords.bindings; Contains, SqrDistance and IntersectRay call the engine from
// Runtime/Export/Math.bindings). Growing and intersecting are the engine's AABB operations term for term, so a box
// a script grows is the box the engine would grow.
namespace TavixEngine
{
    public partial struct Bounds
    {
        public Bounds(Vector3 center, Vector3 size)
        {
            this.center = center;
            extents = size * 0.5f;
        }

        public Vector3 size
        {
            get { return extents * 2f; }
            set { extents = value * 0.5f; }
        }
        public Vector3 min
        {
            get { return center - extents; }
            set { SetMinMax(value, max); }
        }
        public Vector3 max
        {
            get { return center + extents; }
            set { SetMinMax(min, value); }
        }
        public void SetMinMax(Vector3 min, Vector3 max)
        {
            center = (min + max) * 0.5f;
            extents = (max - min) * 0.5f;
        }

        // Grows the box to contain the point.
        public void Encapsulate(Vector3 point) { SetMinMax(Vector3.Min(min, point), Vector3.Max(max, point)); }
        // Grows the box to contain the other box.
        public void Encapsulate(Bounds bounds)
        {
            Encapsulate(bounds.min);
            Encapsulate(bounds.max);
        }
        // Grows the size by amount on every axis.
        public void Expand(float amount)
        {
            amount *= 0.5f;
            extents += new Vector3(amount, amount, amount);
        }
        // Grows the size by amount, axis by axis.
        public void Expand(Vector3 amount) { extents += amount * 0.5f; }
        // True when the boxes overlap; boxes that only touch do not.
        public bool Intersects(Bounds bounds)
        {
            Vector3 offset = center - bounds.center;
            Vector3 reach = extents + bounds.extents;
            return Mathf.Abs(offset.x) < reach.x && Mathf.Abs(offset.y) < reach.y && Mathf.Abs(offset.z) < reach.z;
        }

        public static bool operator ==(Bounds a, Bounds b) { return a.center == b.center && a.extents == b.extents; }
        public static bool operator !=(Bounds a, Bounds b) { return !(a == b); }

        public override bool Equals(object other)
        {
            if (!(other is Bounds))
                return false;
            Bounds b = (Bounds)other;
            return center.Equals(b.center) && extents.Equals(b.extents);
        }
        public override int GetHashCode() { return center.GetHashCode() ^ (extents.GetHashCode() << 2); }

        public override string ToString() { return ToString("F1"); }
        public string ToString(string format)
        {
            return "Center: " + center.ToString(format) + ", Extents: " + extents.ToString(format);
        }
    }
}
