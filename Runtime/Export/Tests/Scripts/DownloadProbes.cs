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
