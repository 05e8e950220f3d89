// Probes of downloads, the download cache and the log writer as scripts use them.
using System;
using System.Collections;
using TavixEngine;

namespace Probes
{
    public static partial class Probe
    {
        public static WWW StartDownload(string url) { return new WWW(url); }

        public static WWW StartPost(string url, byte[] body, string headerName, string headerValue)
        {
            Hashtable headers = new Hashtable();
            if (headerName != null)
                headers[headerName] = headerValue;
            return new WWW(url, body, headers);
        }

        public static WWW StartCached(string url, int version) { return WWW.LoadFromCacheOrDownload(url, version); }

        // What a finished download shows through every data name.
        public static string[] DescribeDownload(WWW www)
        {
            byte[] bytes = www.bytes;
            Texture2D texture = www.texture;
            return new string[] {
                www.isDone ? "done" : "running",
                www.error ?? "<no error>",
                bytes == null ? "<null bytes>" : bytes.Length.ToString(),
                www.text ?? "<null text>",
                www.size.ToString(),
                www.progress.ToString(),
                www.url,
                www.responseHeadersString.StartsWith("HTTP/1.1") ? "headers" : "<no headers>",
                texture != null ? "texture" : "<null texture>",
                www.movie == null ? "no movie" : "movie" };
        }

        // Disposing twice is harmless; afterwards the error reads as a cancel and everything else raises.
        public static string[] DisposeTwice(WWW www)
        {
            www.Dispose();
            www.Dispose();
            string isDone;
            try { isDone = www.isDone.ToString(); }
            catch (NullReferenceException e) { isDone = e.Message; }
            return new string[] { www.error, isDone };
        }

        public static string CachedBytes(WWW www)
        {
            return www.bytes == null ? "<null bytes>" : "bytes";
        }

        public static string GetText(string url) { return WWW.GetURL(url); }

        public static string[] DescribeCaching(string url)
        {
            Caching.expirationDelay = 99999999;
            int delay = Caching.expirationDelay;
            Caching.maximumAvailableDiskSpace = 123456789;
            long maximum = Caching.maximumAvailableDiskSpace;
            bool wasEnabled = Caching.enabled;
            Caching.enabled = false;
            bool disabled = !Caching.enabled;
            Caching.enabled = wasEnabled;
            TavixLogWriter.WriteStringToTavixLog(null);
            TavixLogWriter.WriteStringToTavixLog("written by a script\n");
            return new string[] {
                delay.ToString(),
                maximum.ToString(),
                disabled ? "disabled" : "enabled",
                Caching.IsVersionCached(url, 1) ? "cached" : "not cached",
                Caching.MarkAsUsed(url, 1) ? "marked" : "not marked",
                Caching.DeleteFromCache(url, 1) ? "deleted" : "kept",
                Caching.GetVersionFromCache(url).ToString(),
                Caching.index.Length.ToString(),
                Caching.spaceOccupied.ToString(),
                Caching.CleanCache() ? "cleaned" : "not cleaned" };
        }
    }
}

namespace Probes
{
    public static partial class Probe
    {
        public static AudioClip ClipOfDownload(WWW www) { return www.GetAudioClip(false); }

        public static AudioClip OggOfDownload(WWW www) { return www.oggVorbis; }
    }
}

namespace Probes
{
    public static partial class Probe
    {
        static string Describe(Exception e) { return e.GetType().Name + ": " + e.Message; }

        // What a call raised, as "Type: message", or "ok".
        static string Outcome(Action action)
        {
            try { action(); return "ok"; }
            catch (Exception e) { return Describe(e); }
        }

        // The names the access policy guards, each with what it raised.
        public static string[] PolicyGuardedNames(WWW www)
        {
            string[] outcomes = { "ok", "ok", "ok" };
            try { byte[] bytes = www.bytes; }
            catch (Exception e) { outcomes[0] = Describe(e); }
            try { www.LoadTavixWeb(); }
            catch (Exception e) { outcomes[1] = Describe(e); }
            try { WWW.GetURL(www.url); }
            catch (Exception e) { outcomes[2] = Describe(e); }
            return outcomes;
        }

        public static Texture2D TextureOfDownload(WWW www) { return www.texture; }

        public static string ReadScreenInto(Texture2D texture)
        {
            return Outcome(() => texture.ReadPixels(new Rect(0, 0, 1, 1), 0, 0));
        }

        public static string LoadInto(WWW www, Texture2D texture)
        {
            return Outcome(() => www.LoadImageIntoTexture(texture));
        }

        public static string LoadTavixWeb(WWW www) { return Outcome(() => www.LoadTavixWeb()); }

        // The priority as read, then as read back after writing the given one.
        public static int[] SwapThreadPriority(WWW www, int priority)
        {
            int before = www.threadPriority;
            www.threadPriority = priority;
            return new int[] { before, www.threadPriority };
        }
    }

    // Waits in a coroutine for a download it starts, tracing what it sees before the wait and after it.
    public class DownloadWaiter : MonoBehaviour
    {
        IEnumerator Fetch(WWW www)
        {
            Trace.Add("waiting:" + (www.isDone ? "done" : "running"));
            yield return www;
            Trace.Add("resumed:" + (www.isDone ? "done" : "running") + ":" + (www.error ?? "") + ":" + www.text);
        }

        public WWW Download(string url)
        {
            WWW www = new WWW(url);
            StartCoroutine(Fetch(www));
            return www;
        }
    }
}
