/*
 * Gives a test a simulated core audio system and a window whose application messages are recorded.
 * SetUp resets the simulator, registers it and creates the window; the window procedure appends to
 * a file-wide vector, and Posted hands that over after flushing the simulator and pumping the
 * queue. TearDown flushes and pumps too, before it revokes the registration.
 */
#include "console/framework/tests/core_audio_fixture.h"

#include "platform/com/com_runtime.h"

namespace {

std::vector<MSG> g_posted;

LRESULT RecordingWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_APP) g_posted.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

void CoreAudioFixture::SetUp()
{
    CoreAudioSim_Reset();
    cookie_ = CoreAudioSim_Register();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingWindowProc;
    wc.lpszClassName = u"CoreAudioFixtureWindow";
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(0, u"CoreAudioFixtureWindow", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_posted.clear();
}

void CoreAudioFixture::TearDown()
{
    CoreAudioSim_Flush();
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    PumpPendingMessages();
    CoRevokeClassObject(cookie_);
    CoreAudioSim_Reset();
    g_posted.clear();
}

std::vector<MSG> CoreAudioFixture::Posted()
{
    CoreAudioSim_Flush();
    PumpPendingMessages();
    std::vector<MSG> taken;
    // The swap leaves the shared vector empty, so a second call returns only what has arrived
    // since.
    taken.swap(g_posted);
    return taken;
}

std::u16string CoreAudioFixture::EndpointId(cardaudio::EndpointIndex index)
{
    cardaudio::EndpointInfo info;
    cardaudio::CardAudio::Get().Endpoint(index, &info);
    return info.Id;
}

IMMDevice* CoreAudioFixture::Endpoint(cardaudio::EndpointIndex index)
{
    IMMDeviceEnumerator* enumerator = nullptr;
    CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                     reinterpret_cast<void**>(&enumerator));
    IMMDevice* device = nullptr;
    if (enumerator) {
        enumerator->GetDevice(EndpointId(index).c_str(), &device);
        enumerator->Release();
    }
    // The caller owns this reference and must release it; it is null when the enumerator could not
    // be created.
    return device;
}
