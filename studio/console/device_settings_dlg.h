#pragma once
// The console's device settings: the sample rate, the toggle feature, the decoders, the digital input or
// output, the headphone switches and the headphone speaker configuration, each group shown as far as the
// device offers it. OK writes every group back; Cancel writes nothing.
#include <memory>

#include "console/framework/kiva_decoder.h"
#include "console/framework/kiva_jack.h"
#include "console/framework/kiva_speaker.h"
#include "console/framework/spk_config.h"
#include "platform/com/com_ref.h"
#include "platform/coreaudio/devicetopology.h"
#include "platform/mfc/dialog.h"
#include "studio/shared/source_mixer.h"
#include "studio/shared/studio_device.h"

class CDeviceSettingsDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 502;
    enum : int {
        kRate = 2102,
        kToggle = 2104,
        kNoEndpointText = 1060,
        kDecoderFrame = 2105,
        kDecoderLabel = 2108,
        kDecoderOff = 2109,  // a nonzero decoder state
        kDecoderOn = 2110,
        kDigitalLabel = 2111,
        kDigitalFrame = 2112,
        kDigitalOn = 2113,
        kDigitalOff = 2114,
        kHeadphoneSwitch1 = 1045,
        kHeadphoneSwitch2 = 1046,
        kHeadphones = 1050,
    };

    CDeviceSettingsDlg(CWnd* parent, CStudioDevice* device) : CDialog(kTemplate, parent), device_(device) {}
    ~CDeviceSettingsDlg() override;
    BOOL DestroyWindow() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDecoderRadio(UINT id);
    void OnDigitalRadio(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    void InitRates();
    void InitToggle();
    BOOL InitDigitalIo(DWORD* state);
    void InitDecoders();
    void InitHeadphones();
    void ReleaseWrappers();
    BOOL Checked(int id) const;
    void Check(int id, BOOL on);
    void Show(int id, BOOL show);
    void Enable(int id, BOOL enable);

    CStudioDevice* device_;
    std::unique_ptr<CKIVADolby> dolby_;
    std::unique_ptr<CKIVADTS> dts_;
    std::unique_ptr<CKIVAHeadphoneCtrl> headphones_;
    std::unique_ptr<CSourceMixer> mixer_;
    std::unique_ptr<CSpkConfig2> speakers_;
    ComRef<IAudioAutoGainControl> agc_;
    std::unique_ptr<CKIVAJack> jack_;
};
