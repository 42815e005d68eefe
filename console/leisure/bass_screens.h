#pragma once
// The Leisure console's two bass screens (the framework's, in dialog 104 with the Leisure skin, ids and
// strings): each has a back button to the screen that opened it.
#include "console/framework/bass_screens.h"
#include "console/leisure/leisure_screens.h"

class CBassManagementScreen final : public CBassManagementScreenBase {
public:
    explicit CBassManagementScreen(CWnd* parent = nullptr);
    static constexpr UINT kId = 7;
    UINT GetScreenId() override { return kId; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }

protected:
    void SetupMoreControls() override;
    void OnBack();
    DECLARE_MESSAGE_MAP()
};

class CBassBoostScreen final : public CBassBoostScreenBase {
public:
    explicit CBassBoostScreen(CWnd* parent = nullptr);
    static constexpr UINT kId = 8;
    UINT GetScreenId() override { return kId; }
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }
    // Code 5 names the screen that asked for this one: 2 the headphone endpoint screen.
    BOOL OnScreenSwitch(UINT code, LPARAM value, LPARAM extra) override;

    static constexpr LPARAM kFromHeadphones = 2;

protected:
    void SetupMoreControls() override;
    IKVEndpoint* FeatureEndpoint() override;
    void OnBack();
    DECLARE_MESSAGE_MAP()

private:
    LPARAM m_requester = 1;
};
