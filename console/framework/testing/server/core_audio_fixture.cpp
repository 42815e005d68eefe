/*
 * Gives each test a freshly reset audio simulation, a registered enumerator class and a recording
 * window, and takes them down afterwards. Posted and Endpoint work only between the two.
 */
#include "console/framework/testing/server/core_audio_fixture.h"

#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"

void CoreAudioFixture::SetUp()
{
    CoreAudioSim_Reset();
    cookie_ = CoreAudioSim_Register();
    recorder_ = std::make_unique<MessageRecorder>();
    window_ = recorder_->Window();
}

void CoreAudioFixture::TearDown()
{
    // Queued notifications are delivered while the recorder still exists to take them.
    CoreAudioSim_Flush();
    recorder_.reset();
    CoRevokeClassObject(cookie_);
    CoreAudioSim_Reset();
}

std::vector<MSG> CoreAudioFixture::Posted()
{
    // Without the flush, notifications still queued would be missing from the result.
    CoreAudioSim_Flush();
    return recorder_->Take();
}

std::u16string CoreAudioFixture::EndpointId(cardaudio::EndpointIndex index)
{
    cardaudio::EndpointInfo info;
    cardaudio::CardAudio::Get().Endpoint(index, &info);
    return info.Id;
}

IMMDevice* CoreAudioFixture::Endpoint(cardaudio::EndpointIndex index)
{
    ComRef<IMMDeviceEnumerator> enumerator;
    CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator, enumerator.OutVoid());
    ComRef<IMMDevice> device;
    if (enumerator) enumerator->GetDevice(EndpointId(index).c_str(), device.Out());
    // The caller takes over the reference and must release it; null when the enumerator or the
    // device was not obtained.
    return device.Detach();
}
