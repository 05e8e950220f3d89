// The exception the engine raises into scripts for its own failures (an undefined tag, for one).
using System;

namespace TavixEngine
{
    [Serializable]
    public class TavixException : Exception
    {
        public TavixException() {}
        public TavixException(string message) : base(message) {}
        public TavixException(string message, Exception innerException) : base(message, innerException) {}
    }
}
