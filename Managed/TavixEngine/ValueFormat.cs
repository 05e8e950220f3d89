// The text form shared by the value types' ToString: components in parentheses, separated by ", ", each in the given
// numeric format. The invariant culture keeps logs the same on every machine (a decimal comma would be ambiguous
// between components).
using System.Globalization;
using System.Text;

namespace TavixEngine
{
    static class ValueFormat
    {
        public static string Components(string format, params float[] values)
        {
            StringBuilder text = new StringBuilder("(");
            for (int i = 0; i < values.Length; ++i)
            {
                if (i > 0)
                    text.Append(", ");
                text.Append(values[i].ToString(format, CultureInfo.InvariantCulture));
            }
            return text.Append(')').ToString();
        }
    }
}
