// Probes of the Application bindings, answered as numbers or texts.
using System;
using System.Collections.Generic;
using System.Reflection;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        public static void Quit(bool thenCancel)
        {
            Application.Quit();
            if (thenCancel)
                Application.CancelQuit();
        }

        public static string[] ApplicationTexts()
        {
            return new string[] { Application.tavixVersion, Application.srcValue, Application.absoluteURL,
                                  Application.webSecurityHostUrl, Application.loadedLevelName };
        }

        public static int[] ApplicationNumbers()
        {
            return new int[] { Application.platform, Application.isEditor ? 1 : 0, Application.isWebPlayer ? 1 : 0,
                               Application.webSecurityEnabled ? 1 : 0, Application.streamedBytes,
                               Application.internetReachability, (int)Application.systemLanguage,
                               Application.isPlaying ? 1 : 0, Application.levelCount, Application.loadedLevel,
                               Application.isLoadingLevel ? 1 : 0, Application.GetUserAuthorizationRequestMode() };
        }

        // GetStreamProgressForLevel by index and by name, CanStreamedLevelBeLoaded by index and by name (0 or 1).
        public static float[] Streaming(int index, string name)
        {
            return new float[] { Application.GetStreamProgressForLevel(index), Application.GetStreamProgressForLevel(name),
                                 Application.CanStreamedLevelBeLoaded(index) ? 1 : 0,
                                 Application.CanStreamedLevelBeLoaded(name) ? 1 : 0 };
        }

        // HasUserAuthorization, then a request's isDone and progress.
        public static float[] Authorization(int mode)
        {
            bool has = Application.HasUserAuthorization((UserAuthorization)mode);
            AsyncOperation request = Application.RequestUserAuthorization((UserAuthorization)mode);
            return new float[] { has ? 1 : 0, request.isDone ? 1 : 0, request.progress };
        }

        public static AsyncOperation AuthorizationRequest(int mode)
        {
            return Application.RequestUserAuthorization((UserAuthorization)mode);
        }

        public static void SetPlayerOptions(bool runInBackground, int targetFrameRate, int loadingPriority)
        {
            Application.runInBackground = runInBackground;
            Application.targetFrameRate = targetFrameRate;
            Application.backgroundLoadingPriority = (ThreadPriority)loadingPriority;
        }

        public static int[] PlayerOptions()
        {
            return new int[] { Application.runInBackground ? 1 : 0, Application.targetFrameRate,
                               (int)Application.backgroundLoadingPriority };
        }

        // The engine's two version numbers are for the engine's own assembly only.
        public static int[] Versions(string version)
        {
            BindingFlags flags = BindingFlags.Static | BindingFlags.NonPublic;
            object build = typeof(Application).GetMethod("GetBuildTavixVersion", flags).Invoke(null, null);
            object numeric = typeof(Application).GetMethod("GetNumericTavixVersion", flags).Invoke(null, new object[] { version });
            return new int[] { (int)build, (int)numeric };
        }

        // The entries the log callback saw while registered: "message|type" for each; an entry logged after it was
        // removed must not appear.
        public static string[] LoggedThroughCallback(string message)
        {
            List<string> seen = new List<string>();
            Application.RegisterLogCallback((text, stack, type) => seen.Add(text + "|" + (int)type));
            Debug.Log(message);
            Debug.LogWarning(message);
            Application.RegisterLogCallback(null);
            Debug.Log("after removal");
            return seen.ToArray();
        }

        public static void ExternalEval(string script) { Application.ExternalEval(script); }

        public static void CommitSuicide(int kind)
        {
            typeof(Application).GetMethod("CommitSuicide", BindingFlags.Static | BindingFlags.NonPublic)
                .Invoke(null, new object[] { kind });
        }

        // Whether the request came back, then its isDone (0 or 1) when it did.
        public static int[] LoadLevelByName(string name, bool additive)
        {
            AsyncOperation request = additive ? Application.LoadLevelAdditiveAsync(name) : Application.LoadLevelAsync(name);
            return request == null ? new int[] { 0 } : new int[] { 1, request.isDone ? 1 : 0 };
        }

        public static string NewAsyncOperationIsDone()
        {
            return Outcome(() => new AsyncOperation().isDone);
        }
    }
}
