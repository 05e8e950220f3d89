#include "PlatformDependent/WinPlayer/WinMain.h"

#include "PlatformDependent/PlatformProcess.h"
#include "PlatformDependent/PlatformRegistry.h"
#include "PlatformDependent/PlatformSignals.h"
#include "PlatformDependent/PlatformWindow.h"
#include "PlatformDependent/Win/ScreenManagerWin.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "PlatformDependent/WinPlayer/BatchModeWindow.h"
#include "PlatformDependent/WinPlayer/DataFolder.h"
#include "PlatformDependent/WinPlayer/PlayerApplicationState.h"
#include "PlatformDependent/WinPlayer/PlayerCommandLine.h"
#include "PlatformDependent/WinPlayer/PlayerInitEngine.h"
#include "PlatformDependent/WinPlayer/PlayerLog.h"
#include "PlatformDependent/WinPlayer/PlayerMessageLoop.h"
#include "PlatformDependent/WinPlayer/PlayerState.h"
#include "PlatformDependent/WinPlayer/PlayerWindowProc.h"
#include "PlatformDependent/WinPlayer/WindowMessageInput.h"
#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/MonoRuntimeBinding.h"
#include "Runtime/Persistence/EngineInitialization.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/StringUtility.h"

#include <cstdint>

namespace
{
// The main window's first size; the screen set-up gives it its real one.
constexpr int kInitialWindowWidth = 320;
constexpr int kInitialWindowHeight = 240;

void ReportMonoStartupError(const char* message)
{
    ReportError("%s", message);
}

// The runtime takes its arguments as UTF-8 text and gets the others empty; the engine's own store keeps their bytes.
void WarnOfArgumentsTheRuntimeCannotTake(int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i)
    {
        if (!PlatformIsUtf8Text(argv[i]))
            WarningString(FormatString("Command-line argument %d is not UTF-8 text: scripts see it empty", i).c_str());
    }
}

void LoadManagedRuntime(const EngineString& dataFolder)
{
    static const MonoStartupHooks kMonoStartupHooks = {&ReportMonoStartupError};
    SetMonoStartupHooks(&kMonoStartupHooks);
    // The runtime registers every internal call right after it creates its root domain.
    InstallScriptBindings();
    const EngineString monoFolder = JoinPath(dataFolder, "Mono");
    EngineVector<EngineString> assemblyFolders;
    assemblyFolders.push_back(JoinPath(dataFolder, "Managed"));
    assemblyFolders.push_back(monoFolder);
    if (!LoadMonoRuntime(assemblyFolders, JoinPath(monoFolder, "etc"), JoinPath(monoFolder, kMonoRuntimeLibraryName)))
        FatalError("Failed to load mono");
}

bool DeviceNeedsWindowFirst()
{
    const int kind = GetGfxDeviceOptions().forcedKind;
    return kind == kGfxBackendGLES || kind == kGfxBackendGLES20;
}

// The game's name for its windows; empty before the player settings are loaded.
EngineString ProductName()
{
    const PlayerSettings* settings = PlayerSettings::Instance();
    return settings != nullptr ? settings->productName : EngineString();
}

// Without the launcher the player starts at the game's default screen: the defaults overwrite the stored screen
// preferences, and the current quality level is stored.
void StoreDefaultScreenPrefs()
{
    if (const PlayerSettings* settings = PlayerSettings::Instance())
    {
        StoreScreenPreferences(settings->defaultScreenWidth, settings->defaultScreenHeight,
                               settings->defaultIsFullScreen);
    }
    if (const QualitySettings* quality = QualitySettings::Instance())
        PlayerPrefs::SetInt(kGraphicsQualityPreference, quality->GetCurrentIndex());
}

// Applies the stored quality level and screen; false when the screen cannot be switched.
bool ApplyScreenPrefs()
{
    if (QualitySettings* quality = QualitySettings::Instance())
        quality->AwakeObject(kAwakeLoadFinished);
    const int fullscreen = PlayerPrefs::GetInt(kScreenFullscreenPreference, 1);
    const int height = PlayerPrefs::GetInt(kScreenHeightPreference, 480);
    const int width = PlayerPrefs::GetInt(kScreenWidthPreference, 640);
    ScreenManagerWin* screen = GetScreenManagerWin();
    if (screen == nullptr || !screen->SwitchResolutionNow(width, height, fullscreen != 0, 0))
        return false;
    screen->SetCursorVisible(true);
    return true;
}

bool UsesOpenGLDevice()
{
    return HasGfxDevice() && CurrentGfxDevice().GetRenderer() == kGfxBackendOpenGL;
}

// The OpenGL device draws into the main window through a context of its own, sharing the master's objects; it
// becomes the active context, which frames are presented from.
void SetupMainWindowGLContext()
{
    PlayerState& state = GetPlayerState();
    const QualitySettings* quality = QualitySettings::Instance();
    const int samples = quality != nullptr ? quality->GetCurrent().antiAliasing : 0;
    const int vSyncCount = quality != nullptr ? quality->GetCurrent().vSyncCount : 0;
    ScreenManagerWin* screen = GetScreenManagerWin();
    if (CreateGLContextForWindow(state.mainWindow, samples, vSyncCount, nullptr) == nullptr)
    {
        ErrorString(FormatString("Screen: could not setup GL for resolution (%ix%i fs=%i hz=%i window=%i)",
                                 screen->GetWidth(), screen->GetHeight(), screen->IsFullScreen() ? 1 : 0, 0,
                                 int(reinterpret_cast<std::uintptr_t>(state.mainWindow)))
                        .c_str());
        FatalError("Couldn't setup OpenGL for the requested monitor resolution");
    }
    CurrentGfxDevice().SetViewport(0, 0, screen->GetWidth(), screen->GetHeight());
}

void ShutdownPlayer()
{
    PlatformClipCursor(nullptr);
    PlatformShowCursor(true);
    DestroyDeviceForQuit();
    UnloadMonoRuntime();
    ShutdownPlayerPhysics();
    ShutdownPlayerAudio();
    PlatformRemoveCloseSignalHandlers();
    PlatformFlushRegistry(); // while a failure can still reach the log
    ClosePlayerLogOutputs();
}
} // namespace

void CreateMainWindow()
{
    PlayerState& state = GetPlayerState();
    // The title is set apart from creation, as the product name may not fit the creation call's title.
    state.mainWindow =
        PlatformCreateWindow(kPlayerWindowClassName, "", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                             CW_USEDEFAULT, kInitialWindowWidth, kInitialWindowHeight, nullptr, PlayerInstanceHandle());
    if (state.mainWindow == nullptr)
        FatalError("Failed to create window");
    // OpenGL contexts need a system window opened for them, before the screen set-up opens it.
    if (UsesOpenGLDevice() && !PlatformRealizeWindow(state.mainWindow, true))
        FatalError("Failed to initialize OpenGL");
    ScreenManagerWin* screen = GetScreenManagerWin();
    if (screen != nullptr)
        screen->GetDisplayModes().SetPopupWindow(state.popupWindow);
    if (screen == nullptr || !screen->AttachWindow(state.mainWindow))
        FatalError("Failed to initialize OpenGL");
    PlatformSetWindowText(state.mainWindow, ProductName().c_str());
}

int WinMain(void* instance, int argc, const char* const* argv, int showCommand)
{
    SetPlayerInstanceHandle(instance);
    // The physics library's memory goes through the engine's manager under its own label, from its first block.
    RouteBulletMemoryToEngine();
    // A stop signal (Ctrl+C, a service manager, a closed terminal) closes the windows, so the player quits through
    // its quit sequence; taken over first, so that one arriving during any step of start-up waits for the loop.
    PlatformInstallCloseSignalHandlers();
    if (!ParsePlayerCommandLine(argc, argv))
        return 0;
    PlayerState& state = GetPlayerState();

    const EngineString dataFolder = GetDataFolder();
    if (dataFolder.empty())
    {
        ReportError("%s", MissingDataFolderDetail(ExecutablePath()).c_str());
        FatalError("Data folder not found");
    }
    InstallApplicationFolderHooks();

    SetupPlayerLog(dataFolder);
    WarnOfArgumentsTheRuntimeCannotTake(argc, argv);
    LoadManagedRuntime(dataFolder);
    if (!PlayerInitEngineNoGraphics(dataFolder, dataFolder))
        FatalError("Failed to initialize player");
    const PlayerSettings* settings = PlayerSettings::Instance();
    ApplyPlayerLogSetting(settings == nullptr || settings->usePlayerLog);
    // A failure is only logged: creating the window then fails with its own message.
    RegisterWindowClass(kPlayerWindowClassName, &PlayerWindowProc, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC);
    RegisterGfxDeviceGL();

    bool windowMade = false;
    if (state.batchMode)
    {
        ApplyBatchModeGfxDeviceKind();
    }
    else if (DeviceNeedsWindowFirst())
    {
        CreateMainWindow();
        windowMade = true;
    }
    if (!SetupGfxDevice())
        FatalError("Failed to initialize graphics");

    // Batch mode renders nothing, but the message loop and the quit sequence still need a window: a hidden one.
    BatchModeWindow* batchModeWindow = nullptr;
    if (state.batchMode)
    {
        batchModeWindow = CreateBatchModeWindow(ProductName().c_str());
        if (batchModeWindow == nullptr)
            FatalError("Failed to create batch mode window.");
        ScreenManagerWin* screen = GetScreenManagerWin();
        if (screen == nullptr || !screen->AttachWindow(batchModeWindow->window))
            FatalError("Failed to set screen manager window.");
    }
    else
    {
        // The launcher is not offered: the game starts at its default screen.
        StoreDefaultScreenPrefs();
        if (!windowMade)
            CreateMainWindow();
        if (HasInputBackEnd())
            SetInputWindow(state.mainWindow);
        else
            InitializeInput(state.mainWindow);
        if (!ApplyScreenPrefs())
            FatalError("Failed to switch resolution");
        if (UsesOpenGLDevice())
            SetupMainWindowGLContext();
    }

    if (!PlayerInitEngineGraphics(false))
        FatalError("Failed to initialize player");
    if (!state.batchMode)
        SetFullscreenInputMode(ScreenManager::Instance()->IsFullScreen(), state.mainWindow);
    LoadFirstLevel();
    // Levels load on the loading thread; a game without its first level is no game, and waiting would not help.
    if (LoadingThreadStartFailed())
    {
        ReportError("The loading thread could not be started, so the first level ('mainData') cannot be loaded.");
        FatalError("Failed to load the first level");
    }
    SendInitialApplicationState();
    if (!state.batchMode)
        ScreenManager::Instance()->SetAllowCursorLock(true);
    state.running = true;

    if (!state.batchMode)
        PlatformShowWindow(state.mainWindow, showCommand);
    PlayerMessageLoop();
    DestroyBatchModeWindow(batchModeWindow);
    ShutdownPlayer();
    return 0;
}
