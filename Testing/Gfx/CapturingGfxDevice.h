#pragma once
// CapturingGfxDevice: a recording device that can capture, for tests of the code that keeps and replays captured
// command lists. Calls made while a capture is open are logged as usual (they take effect at once, as with keep =
// true) and also become the captured list; replaying the list logs "ReplayCapturedList(n)" with n its call count,
// followed by the recorded calls again, on whatever capturing device is current at the time.
//
//     device.BeginCommandCapture(true);
//     device.SetViewport(0, 0, 4, 4);
//     CapturedCommandList* list = nullptr;
//     device.EndCommandCapture(&list); // list holds "SetViewport(0, 0, 4, 4)"
//     list->Replay();                  // logs "ReplayCapturedList(1)", "SetViewport(0, 0, 4, 4)"
//     list->Release();
//
// Captures nest; a replay inside an open capture becomes part of it.

#include "Runtime/GfxDevice/CapturedCommandList.h"
#include "Testing/Gfx/RecordingGfxDevice.h"

#include <memory>

class CapturingGfxDevice : public RecordingGfxDevice
{
public:
    bool BeginCommandCapture(bool keep) override;
    // Answers false and a null list when dropCaptures is set, as a device does for a recording it cannot replay.
    bool EndCommandCapture(CapturedCommandList** out) override;

    bool IsCapturing() const { return !m_CaptureStarts.empty(); }

    // Drop every recording at its end.
    bool dropCaptures = false;
    // Lists handed out so far, and those not yet deleted (lists may outlive the device).
    int ListsCreated() const { return m_Counts->created; }
    int ListsAlive() const { return m_Counts->created - m_Counts->deleted; }

    struct ListCounts
    {
        int created = 0;
        int deleted = 0;
    };

private:
    friend class CapturedCallList;
    void ReplayCalls(const std::vector<std::string>& calls);

    std::shared_ptr<ListCounts> m_Counts = std::make_shared<ListCounts>();
    std::vector<std::size_t> m_CaptureStarts; // index of the first call of each open capture
};
