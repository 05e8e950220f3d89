// Stack traces of script exceptions, the log callback of scripts, and the one-time set-up of the class library.
using System;
using System.Diagnostics;
using System.Text;

namespace TavixEngine
{
    public sealed partial class Application
    {
        public delegate void LogCallback(string condition, string stackTrace, LogType type);

        static LogCallback s_LogCallback;

        // The engine calls CallLogCallback only while a handler is registered; the threaded form also takes the
        // entries that other threads log.
        public static void RegisterLogCallback(LogCallback handler)
        {
            s_LogCallback = handler;
            SetLogCallbackDefined(handler != null, false);
        }

        public static void RegisterLogCallbackThreaded(LogCallback handler)
        {
            s_LogCallback = handler;
            SetLogCallbackDefined(handler != null, true);
        }

        static void CallLogCallback(string logString, string stackTrace, int type)
        {
            if (s_LogCallback != null)
                s_LogCallback(logString, stackTrace, (LogType)type);
        }
    }

    public enum LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 }

    public static class StackTraceUtility
    {
        static string s_ProjectFolder = "";

        static void SetProjectFolder(string folder) { s_ProjectFolder = folder; }

        public static string ExtractStackTrace()
        {
            return PostprocessStacktrace(new StackTrace(1, true).ToString(), false);
        }

        static void ExtractStringFromExceptionInternal(object exception, out string message, out string stackTrace)
        {
            Exception e = exception as Exception;
            if (e == null)
            {
                message = "";
                stackTrace = "";
                return;
            }
            StringBuilder trace = new StringBuilder();
            message = e.GetType().Name + (string.IsNullOrEmpty(e.Message) ? "" : ": " + e.Message);
            for (Exception inner = e; inner != null; inner = inner.InnerException)
            {
                if (inner.StackTrace != null)
                    trace.Append(inner.StackTrace).Append('\n');
            }
            stackTrace = PostprocessStacktrace(trace.ToString(), false);
        }

        static string PostprocessStacktrace(string oldString, bool stripEngineInternalInformation)
        {
            if (oldString == null)
                return "";
            string[] lines = oldString.Split('\n');
            StringBuilder result = new StringBuilder();
            foreach (string raw in lines)
            {
                string line = raw.Trim();
                if (line.Length == 0)
                    continue;
                if (line.StartsWith("at "))
                    line = line.Substring(3);
                // Replace refuses an empty text to look for, and a host without a data folder sets none.
                if (s_ProjectFolder.Length != 0)
                    line = line.Replace(s_ProjectFolder, "");
                result.Append(line).Append('\n');
            }
            return result.ToString();
        }
    }

    // Runs once when the engine assembly has loaded, before any script.
    internal static class ClassLibraryInitializer
    {
        static void Init() {}
    }
}
