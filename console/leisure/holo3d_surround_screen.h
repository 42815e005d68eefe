#pragma once
// The Leisure console's 3D surround screen: the choice between the two surround modes of the card's HOLO 3D
// element, offered while its HOLO state is on, and the way back to the HOLO 3D screen.
#include "console/leisure/holo3d_screen.h"

class CVela3DSurroundEndpointScreen final : public CHolo3DScreenOf<257> {
public:
    explicit CVela3DSurroundEndpointScreen(CWnd* parent = nullptr);
    ~CVela3DSurroundEndpointScreen() override;

    void GetScreenName(CString& name) override { name = u"VYR3D Surround Endpoint"; }
    void Uninitialize() override { ReleaseElement(); }
    void OnScreenNotify(UINT code, LPARAM value, LPARAM a, LPARAM b) override;

protected:
    BOOL OnInitDialog() override;
    void EnableAllControls(BOOL disable) override;
    void OnDestroy();
    void OnFirstMode();
    void OnSecondMode();
    void OnBack();
    LRESULT OnFeatureEvent(WPARAM code, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void FindElement();
    void Refresh();
    // The HOLO state as the element reads it; FALSE when the read fails or there is no element.
    BOOL ReadStateB(BOOL* on);
    void ShowMode();
    void SetMode(UINT chosen, BOOL second);
    void EnableModeControls(BOOL on, BOOL redraw);

    int m_speakerConfig = 2;
};
