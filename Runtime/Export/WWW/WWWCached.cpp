/*
 * Turns a URL and version into a loaded asset bundle by moving between two stages: a cache load
 * held in m_Load and a download held in m_Inner. IsDone is both the poll and the step function: it
 * looks at whichever stage is present, and when that one has ended it finishes the request or
 * starts the next stage. BlockUntilDone and GetAssetBundle drive the same steps in a loop.
 * Failures end with m_Error and m_Done set, while a success is worked out afresh from the stage
 * still held.
 */
#include "Runtime/Export/WWW/WWWCached.h"

#include "Runtime/Export/WWW/WWWTransfer.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleCreation.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/LoadCachedAssetBundleOperation.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/TavixWebStream.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
constexpr const char* kBytesRefused = "WWWCached data can only be accessed using the assetBundle property!";
constexpr const char* kIncompatibleScripts =
    "The asset bundle '%s' couldn't be loaded because it references scripts that are not compatible with the "
    "currently loaded ones. Rebuild the AssetBundle to fix this error.";
constexpr const char* kIncompatibleClasses =
    "The asset bundle '%s' couldn't be loaded because it contains run-time classes of incompatible version. Rebuild "
    "the AssetBundle to fix this error.";
} // namespace

WWWCached::WWWCached(const char* url, SInt32 version)
    : WWW(false, version), m_Url(url != nullptr ? url : ""), m_Version(version)
{
    CachingManager& cache = CachingManager::Instance();
    if (cache.GetEnabled())
        m_Load = cache.QueueLoadCachedBundle(m_Url, m_Version);
    // This covers both a disabled cache and a load that could not be queued, so a new request has
    // one of the two stages to wait for.
    if (m_Load == nullptr)
        StartDownload(false);
}

WWWCached::~WWWCached()
{
    DropLoad();
    ReleaseInner();
}

void WWWCached::Retain()
{
    Mutex::AutoLock lock(m_ReferenceMutex);
    ++m_ReferenceCount;
}

void WWWCached::Release()
{
    bool last;
    {
        // The lock ends before the delete because the mutex is a member and goes with the object.
        // The count starts at zero, so a creator has to call Retain before anything pairs it with
        // Release.
        Mutex::AutoLock lock(m_ReferenceMutex);
        last = --m_ReferenceCount <= 0;
    }
    if (last)
        TAVIX_DELETE(this, kMemFile);
}

void WWWCached::ReleaseInner()
{
    if (m_Inner != nullptr)
        m_Inner->Release();
    m_Inner = nullptr;
}

void WWWCached::DropLoad()
{
    if (m_Load != nullptr)
        m_Load->DropReference();
    m_Load = nullptr;
}

void WWWCached::StartDownload(bool useCache)
{
    ReleaseInner();
    ConsolePrintf("starting www download: %s\n", m_Url.c_str());
    // No post data, a length of -1 and empty headers make this a plain GET, which passes the
    // transfer's checks on its arguments.
    m_Inner = static_cast<WWWTransfer*>(CreateWWW(m_Url.c_str(), nullptr, -1, WWWHeaders(), useCache, m_Version));
    m_Inner->Retain();
    m_Inner->SetThreadPriority(Thread::kNormalPriority);
}

bool WWWCached::LoadHasBundle() const
{
    return m_Load != nullptr && m_Load->IsDone() && m_Load->GetBundleInstanceID() != 0;
}

// --- The state machine ---

bool WWWCached::IsDone()
{
    // For a bundle not yet cached the calls go: load ends with id 0, download into the cache, load
    // again, true. If that second load also gives id 0, m_TriedCache sends it to a download
    // without the cache, whose end is final, so the stages cannot go round for ever.
    if (m_Done)
        return true;
    if (m_Inner != nullptr)
    {
        if (!m_Inner->IsDone())
            return false;
        const EngineString error = m_Inner->GetError();
        if (!m_Inner->IsCached())
        {
            // A plain download: its bundle comes from its web stream.
            if (error.empty())
                return true;
            // The text is copied before the transfer is released. This call still returns false;
            // the next one sees m_Done and returns true.
            m_Error = error;
            m_Done = true;
            ReleaseInner();
            return false;
        }
        // GetError also reports the web stream's error while HasTransferError knows only the
        // transfer's own, and that difference tells a failed cache write from a failed download.
        if (!error.empty())
        {
            // A download whose transfer went through but whose cache writer failed comes again without the cache.
            if (!m_Inner->HasTransferError() && m_Inner->GetWebStream() != nullptr)
                StartDownload(false);
            else
            {
                m_Error = error;
                m_Done = true;
                ReleaseInner();
            }
            return false;
        }
        // Written into the cache: the bundle is loaded back from the cache files.
        m_TriedCache = true;
        ConsolePrintf("loading from cache: %s\n", m_Url.c_str());
        DropLoad();
        m_Load = CachingManager::Instance().QueueLoadCachedBundle(m_Url, m_Version);
        // The transfer is let go only once a load has replaced it. Otherwise StartDownload
        // releases it and puts a new one in its place.
        if (m_Load != nullptr)
            ReleaseInner();
        else
            StartDownload(false);
        return false;
    }
    if (m_Load != nullptr && m_Load->IsDone())
    {
        if (m_Load->GetBundleInstanceID() != 0)
        {
            AssetBundle* bundle = PPtrToAssetBundle(m_Load->GetBundleInstanceID());
            // An id that leads to no bundle still ends the request; GetAssetBundle makes the same
            // lookup and returns null.
            if (bundle == nullptr)
                return true;
            const char* incompatible = nullptr;
            if (!CheckScriptCompatibility(bundle->m_ScriptCompatibility))
                incompatible = kIncompatibleScripts;
            else if (!CheckClassCompatibility(bundle->m_ClassCompatibility))
                incompatible = kIncompatibleClasses;
            if (incompatible == nullptr)
                return true;
            // Refused bundles do not stay loaded behind the error.
            UnloadAssetBundle(*bundle, true);
            m_Error = FormatString(incompatible, m_Url.c_str());
            m_Done = true;
            return false;
        }
        // A sharing violation ends the request with the load's error instead of starting a
        // download.
        if (m_Load->HadSharingViolation())
        {
            m_Error = m_Load->GetError();
            m_Done = true;
        }
        else if (!m_TriedCache)
        {
            // Not in the cache: download into it once its scan has finished, else without it.
            StartDownload(CachingManager::Instance().IsReady());
        }
        else
            StartDownload(false);
        // Dropped last, because the error above is read from it. After this the next call finds
        // only the new transfer, or m_Done.
        DropLoad();
        return false;
    }
    return false;
}

void WWWCached::WaitForLoad()
{
    while (m_Load != nullptr && !m_Load->IsDone())
        PreloadManager::Instance().UpdatePreloading();
}

void WWWCached::BlockUntilDone()
{
    // Every state ends in one of these waits, so the loop makes progress each time round.
    while (!IsDone())
    {
        // IsDone may set m_Done and still return false, so the flag is tested here before waiting
        // on a stage that has ended.
        if (m_Done)
            break;
        if (m_Inner != nullptr)
            m_Inner->BlockUntilDone();
        else
            WaitForLoad();
    }
}

AssetBundle* WWWCached::GetAssetBundle()
{
    BlockUntilDone();
    // A plain download keeps its transfer after success, and the bundle is made from that
    // transfer's web stream.
    if (m_Inner != nullptr)
        return CreateAssetBundleFromWebStream(m_Inner->GetWebStream(), m_Url);
    if (m_Load == nullptr)
        return nullptr;
    // From here on the caller uses the bundle, so a later Cancel must not unload it.
    m_BundleHandedOut = true;
    return PPtrToAssetBundle(m_Load->GetBundleInstanceID());
}

void WWWCached::Cancel()
{
    // A cancelled transfer carries its own message, which GetError passes on. Without one, m_Error
    // is set here, but a request that has already failed keeps its first error.
    if (m_Inner != nullptr)
        m_Inner->Cancel();
    else if (!m_Done)
        m_Error = "WWW request was cancelled";
    if (m_Load != nullptr && !m_BundleHandedOut)
    {
        // The load cannot be stopped half-way: it ends, and the bundle it made goes again.
        WaitForLoad();
        if (AssetBundle* bundle = PPtrToAssetBundle(m_Load->GetBundleInstanceID()))
            UnloadAssetBundle(*bundle, true);
        DropLoad();
    }
    m_Done = true;
}

// --- Queries ---

const UInt8* WWWCached::GetData()
{
    ErrorString(kBytesRefused);
    return nullptr;
}

std::size_t WWWCached::GetSize()
{
    ErrorString(kBytesRefused);
    return 0;
}

double WWWCached::GetETA()
{
    if (m_TriedCache || LoadHasBundle())
        return 0.0;
    return m_Inner != nullptr ? m_Inner->GetETA() : 0.0;
}

float WWWCached::GetProgress()
{
    // After the cache round this stays at 1 even if another download has to follow, so a progress
    // bar does not jump back to 0. During the first cache load there is no transfer to ask and the
    // result is 0.
    if (m_TriedCache || LoadHasBundle())
        return 1.0f;
    return m_Inner != nullptr ? m_Inner->GetProgress() : 0.0f;
}

EngineString WWWCached::GetError()
{
    // The own error comes first because the transfer it was copied from has been released by then.
    if (!m_Error.empty())
        return m_Error;
    return m_Inner != nullptr ? m_Inner->GetError() : EngineString();
}

bool WWWCached::CheckDownloadedData()
{
    if (!m_Error.empty())
    {
        ErrorString(FormatString(
            "You are trying to load data from a www stream which had the following error when downloading.\n%s",
            m_Error.c_str()));
        return false;
    }
    return m_Inner != nullptr ? m_Inner->CheckDownloadedData() : true;
}

void WWWCached::SetThreadPriority(int priority)
{
    m_ThreadPriority = priority;
    if (m_Inner != nullptr)
        m_Inner->SetThreadPriority(priority);
}
