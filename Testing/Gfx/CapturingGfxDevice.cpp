#include "Testing/Gfx/CapturingGfxDevice.h"

#include "Runtime/GfxDevice/GfxDevice.h"

// The calls of one capture; it shares the counters of the device that made it, so it may outlive that device.
class CapturedCallList : public CapturedCommandList
{
public:
    CapturedCallList(std::shared_ptr<CapturingGfxDevice::ListCounts> counts, std::vector<std::string> calls)
        : m_Counts(std::move(counts)), m_Calls(std::move(calls))
    {
        ++m_Counts->created;
    }
    ~CapturedCallList() override { ++m_Counts->deleted; }

    void Replay() override
    {
        // A list replays on the current device, which must be able to run what it recorded.
        if (!HasGfxDevice())
            return;
        if (CapturingGfxDevice* device = dynamic_cast<CapturingGfxDevice*>(&CurrentGfxDevice()))
            device->ReplayCalls(m_Calls);
    }

private:
    std::shared_ptr<CapturingGfxDevice::ListCounts> m_Counts;
    std::vector<std::string> m_Calls;
};

bool CapturingGfxDevice::BeginCommandCapture(bool keep)
{
    RecordingGfxDevice::BeginCommandCapture(keep);
    m_CaptureStarts.push_back(Calls().size());
    return true;
}

bool CapturingGfxDevice::EndCommandCapture(CapturedCommandList** out)
{
    if (m_CaptureStarts.empty())
    {
        *out = nullptr;
        return false;
    }
    std::vector<std::string> calls(Calls().begin() + std::ptrdiff_t(m_CaptureStarts.back()), Calls().end());
    m_CaptureStarts.pop_back();
    RecordingGfxDevice::EndCommandCapture(out);
    if (dropCaptures)
    {
        *out = nullptr;
        return false;
    }
    *out = TAVIX_NEW(CapturedCallList, kMemRenderer)(m_Counts, std::move(calls));
    return true;
}

void CapturingGfxDevice::ReplayCalls(const std::vector<std::string>& calls)
{
    RecordLine("ReplayCapturedList(" + std::to_string(calls.size()) + ")");
    for (const std::string& call : calls)
        RecordLine(call);
}
