#pragma once
// A tab page of the sources pane: one strip per source of one kind in a row that scrolls sideways. The
// window keeps the order of its strips, runs their solo group and keeps its own part of the settings.
#include <memory>
#include <new>
#include <vector>

#include "console/framework/popup_menu_wp.h"
#include "platform/mfc/string.h"
#include "platform/mfc/wnd.h"
#include "studio/inputs/input_channel_panel.h"
#include "studio/inputs/midi_channel_panel.h"
#include "studio/inputs/source_panel.h"
#include "studio/shared/source_mixer.h"

// Strip menu: strip i.
constexpr UINT kStripMenuFirst = 40250;
constexpr UINT kStripMenuLast = 40349;

// The horizontal scroll bar as the window last set it.
struct SourceScrollInfo {
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
    BOOL shown = FALSE;
};

class CSourceWnd : public CWnd, public ISoloGroup {
public:
    CSourceWnd();
    ~CSourceWnd() override;

    virtual int SetDevice(CStudioDevice* device);
    virtual int ReleaseDevice();
    virtual int CanClose();
    virtual int SetNotifyWindow(HWND window);
    virtual int Build();
    virtual int SaveState();
    virtual int LoadState();
    virtual HRESULT GetState(KVSDSTATE* out);
    virtual HRESULT SetState(KVSDSTATE state);
    virtual int OnMixerControlChange(UINT_PTR mixer, DWORD id);
    virtual int OnMixerLineChange(UINT_PTR, DWORD) { return 1; }
    virtual HRESULT OnDeviceEvent(UINT event, UINT p1, UINT p2);
    int GetSoloCount() override;
    int ClearSolos() override;
    virtual int SetDeviceEventsFlag(BOOL on);
    virtual int UpdateScrollBar();
    int SetMixer(CSourceMixer* mixer);

    BOOL DestroyWindow() override;
    // The names of the strips by position from a window's element; 1 also when nothing could be read.
    int GetStoredOrder(std::vector<CString>* names, const CString& text);

    const CString& TypeName() const { return typeName_; }
    const std::vector<std::unique_ptr<CSourcePanelDlg>>& Panels() const { return panels_; }
    const SourceScrollInfo& ScrollInfo() const { return scroll_; }
    int ScrollPosition() const { return scrollPos_; }
    int Overflow() const { return overflow_; }
    // The row's width as strips were added (for the layout of a window without device).
    int RowWidth() const { return rowWidth_; }
    void SetRowWidth(int width) { rowWidth_ = width; }
    void OnHScroll(UINT code, UINT position);

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL show, UINT status);
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    LRESULT OnRefresh(WPARAM, LPARAM);
    LRESULT OnSolo(WPARAM position, LPARAM solo);
    LRESULT OnStripMenu(WPARAM position, LPARAM point);
    LRESULT OnOpenEditor(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

    // What a kind of window shows.
    virtual std::vector<ComRef<IUnknown>> DeviceSources() const = 0;
    virtual int PanelTypeOf(IUnknown* feature) const = 0;
    // The master lines shown without a stored order (the kind's), and the flag of their strips.
    virtual bool ShowsMasterLine(const MixerSourceInfo& line) const { (void)line; return false; }
    virtual bool MastersFirst() const { return false; }
    virtual int MasterLineFlag() const { return 0; }
    virtual bool HidesNewStrips() const { return true; }

    // The strip a device source of this window gets.
    virtual std::unique_ptr<CSourcePanelDlg> NewSourcePanel(int type) const
    {
        (void)type;
        return std::unique_ptr<CSourcePanelDlg>(new (std::nothrow) CSourcePanelDlg());
    }
    virtual void AddSourceStrip(IUnknown* feature);
    void AddLevelStrip(const MixerSourceInfo* line);
    void AppendStrip(std::unique_ptr<CSourcePanelDlg> panel, int type, IUnknown* source);
    void DestroyPanels();
    void HideHandling();
    void ShowAndRefresh(CSourcePanelDlg& panel);
    void ResetScroll();

    int overflow_ = 0;
    int rowWidth_ = 0;
    CString currentText_;
    std::vector<std::unique_ptr<CSourcePanelDlg>> panels_;
    BOOL ok_ = TRUE;
    BOOL stateSaved_ = FALSE;
    CStudioDevice* device_ = nullptr;
    CSourceMixer* mixer_ = nullptr;
    HWND notifyWindow_ = nullptr;
    PopupMenuWP stripMenu_;
    int menuPosition_ = -1;
    int scrollPos_ = 0;
    int scrollStep_ = 2;
    int trackPos_ = 0;
    BOOL built_ = FALSE;
    CString typeName_;
    std::vector<CString> muted1_;
    std::vector<CString> muted2_;
    SourceScrollInfo scroll_;
    RECT lastRect_{};
};

class CInputSourceWnd : public CSourceWnd {
public:
    CInputSourceWnd() { typeName_ = u"Inputs"; }
    int OnMixerControlChange(UINT_PTR mixer, DWORD id) override;

protected:
    std::vector<ComRef<IUnknown>> DeviceSources() const override;
    int PanelTypeOf(IUnknown* feature) const override;
    std::unique_ptr<CSourcePanelDlg> NewSourcePanel(int type) const override;
    // An input of the recording selector joins the strip of its group when one takes it.
    void AddSourceStrip(IUnknown* feature) override;
    bool ShowsMasterLine(const MixerSourceInfo&) const override { return true; }
    int MasterLineFlag() const override { return 1; }
    bool HidesNewStrips() const override { return false; }
};

class CMcwSourceWnd : public CSourceWnd {
public:
    CMcwSourceWnd() { typeName_ = u"MCW"; }

protected:
    std::vector<ComRef<IUnknown>> DeviceSources() const override;
    int PanelTypeOf(IUnknown*) const override { return CSourcePanelDlg::kMcw; }
    bool ShowsMasterLine(const MixerSourceInfo& line) const override;
    bool MastersFirst() const override { return true; }
};

// The MIDI channels' instrument names are read again on this timer while the window shows.
constexpr UINT_PTR kMidiNamesTimer = 22000;
constexpr UINT kMidiNamesPeriodMs = 4000;

class CMidiSourceWnd : public CSourceWnd {
public:
    CMidiSourceWnd() { typeName_ = u"MIDI"; }

protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    std::unique_ptr<CSourcePanelDlg> NewSourcePanel(int type) const override;
    // Gives every channel strip its instrument's name.
    void UpdateChannelNames();

    std::vector<ComRef<IUnknown>> DeviceSources() const override;
    int PanelTypeOf(IUnknown*) const override { return CSourcePanelDlg::kMidiChannel; }
    bool ShowsMasterLine(const MixerSourceInfo& line) const override;
    bool MastersFirst() const override { return true; }
};

class CAsioSourceWnd : public CSourceWnd {
public:
    CAsioSourceWnd() { typeName_ = u"ASIO"; }

protected:
    std::vector<ComRef<IUnknown>> DeviceSources() const override;
    int PanelTypeOf(IUnknown*) const override { return CSourcePanelDlg::kAsio; }
};
