// Rect: the ordinary members of the rectangle record (x, y, width, height, generated from
// Runtime/Export/ValueRecords.bindings). Screen and GUI rectangles are measured from their minimum corner; a point
// on the maximum edges lies outside, so rectangles that tile a screen claim each point once.
using System.Globalization;

namespace TavixEngine
{
    public partial struct Rect
    {
        public Rect(float x, float y, float width, float height)
        {
            this.x = x;
            this.y = y;
            this.width = width;
            this.height = height;
        }

        public static Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax)
        {
            return new Rect(xmin, ymin, xmax - xmin, ymax - ymin);
        }

        // Setting an edge moves that edge only: the opposite edge stays where it is.
        public float xMin
        {
            get { return x; }
            set
            {
                float oldMax = xMax;
                x = value;
                width = oldMax - x;
            }
        }
        public float yMin
        {
            get { return y; }
            set
            {
                float oldMax = yMax;
                y = value;
                height = oldMax - y;
            }
        }
        public float xMax
        {
            get { return x + width; }
            set { width = value - x; }
        }
        public float yMax
        {
            get { return y + height; }
            set { height = value - y; }
        }
        public Vector2 min
        {
            get { return new Vector2(xMin, yMin); }
            set
            {
                xMin = value.x;
                yMin = value.y;
            }
        }
        public Vector2 max
        {
            get { return new Vector2(xMax, yMax); }
            set
            {
                xMax = value.x;
                yMax = value.y;
            }
        }
        // Setting the centre moves the rectangle and keeps its size.
        public Vector2 center
        {
            get { return new Vector2(x + width / 2f, y + height / 2f); }
            set
            {
                x = value.x - width / 2f;
                y = value.y - height / 2f;
            }
        }

        // True for a point from the minimum corner up to, but not on, the maximum edges.
        public bool Contains(Vector2 point)
        {
            return point.x >= xMin && point.x < xMax && point.y >= yMin && point.y < yMax;
        }
        // Contains of the point's x and y.
        public bool Contains(Vector3 point) { return Contains((Vector2)point); }

        public static bool operator ==(Rect a, Rect b)
        {
            return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
        }
        public static bool operator !=(Rect a, Rect b) { return !(a == b); }

        public override bool Equals(object other)
        {
            if (!(other is Rect))
                return false;
            Rect r = (Rect)other;
            return x.Equals(r.x) && y.Equals(r.y) && width.Equals(r.width) && height.Equals(r.height);
        }
        public override int GetHashCode()
        {
            return x.GetHashCode() ^ (width.GetHashCode() << 2) ^ (y.GetHashCode() >> 2) ^ (height.GetHashCode() >> 1);
        }

        public override string ToString() { return ToString("F2"); }
        public string ToString(string format)
        {
            return "(x:" + Part(x, format) + ", y:" + Part(y, format) + ", width:" + Part(width, format) +
                   ", height:" + Part(height, format) + ")";
        }
        static string Part(float value, string format) { return value.ToString(format, CultureInfo.InvariantCulture); }
    }
}
