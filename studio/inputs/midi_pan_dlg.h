#pragma once
// The popup that places one MIDI channel in space: a round pad seen from above with a puck for direction
// and horizontal distance (400 % at the pad's edge), a height slider, a spread slider and value labels
// that take typed numbers. It talks to the channel through the channel's source control.
#include <memory>

#include "console/framework/kiva_base.h"
#include "console/framework/zon_control_wp.h"
#include "platform/mfc/dialog.h"
#include "platform/win32/user32/bitmap.h"
#include "studio/shared/num_edit.h"
#include "studio/shared/source_levels.h"
#include "studio/shared/studio_device.h"
#include "studio/shared/theme_host.h"
#include "studio/shared/thm_value_link.h"

constexpr UINT kMidiPanTemplate = 518;
// Popup to its strip: close me.
constexpr UINT WM_KVSD_CLOSEPAN = WM_USER + 65;
// A position event handed over from the server's thread: lParam its p2.
constexpr UINT WM_KVSD_PANEVENT = WM_USER + 66;

enum : UINT {
    kPanTitle = 25000,
    kPanToHorizontal = 25002,
    kPanToVertical = 25003,
    kPanHeightSlider = 25004,
    kPanHeightZero = 25005,
    kPanAzimuthText = 25006,
    kPanDistanceText = 25007,
    kPanSpreadText = 25008,
    kPanHeightText = 25009,
    kPanReset = 25010,
    kPanClose = 25011,
    kPanPuck = 25018,
    kPanPad = 25019,
    kPanSpreadSlider = 25021,
    kPanCloseArea = 25030,
};
// Heights and horizontal distances in percent of the reference distance; the pad's edge is the top.
constexpr double kPanTopPercent = 400.0;
constexpr int kSpreadTop = 600;

// The pad's geometry: the pad rectangle (the pad label inset by half the puck and one pixel) and the
// puck's size; c is the pad's half width plus one.
struct PanPad {
    RECT pad{};
    SIZE puck{};
    int C() const { return (pad.right - pad.left) / 2 + 1; }
    // Horizontal distance in percent and azimuth in degrees of a point.
    double DistanceOf(POINT point) const;
    double AzimuthOf(POINT point) const;
    // The puck's top-left corner for a direction and horizontal distance, and its centre there.
    POINT CornerFor(double azimuth, double distance) const;
    POINT CentreOf(POINT corner) const { return {corner.x + puck.cx / 2 + 1, corner.y + puck.cy / 2 + 1}; }
};

// Halves away from zero, then truncated.
int RoundAway(double value);

class CMidiPanDlg : public CDialog {
public:
    CMidiPanDlg();
    ~CMidiPanDlg() override;
    BOOL Attach(CStudioDevice* device, IUnknown* source, IKVChannelLevel* control, HWND owner);
    void ReleaseObjects();
    // A device change: byte 3 of p says what (3, 4, 6, 7, 9 the place, 10 the spread).
    HRESULT RefreshPosition(DWORD p);
    BOOL DestroyWindow() override;

    BOOL Interactive() const { return interactive_; }
    const PanPad& Pad() const { return geometry_; }
    // The puck's centre in the dialog.
    POINT PuckCentre();
    CThmValueLink& HeightLink() { return height_; }
    CThmValueLink& SpreadLink() { return spread_; }

    static HRESULT EventCallback(ULONG event, ULONG p1, ULONG p2, void* context);

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnShowWindow(BOOL show, UINT status);
    void OnTimer(UINT_PTR id);
    void OnClose();
    LRESULT OnEditDone(WPARAM id, LPARAM);
    LRESULT OnPanEvent(WPARAM, LPARAM p2);
    DECLARE_MESSAGE_MAP()

private:
    void SetupSkin();
    void Refresh();
    void SetInteractive(BOOL on);
    // The position as the device holds it; FALSE when it cannot be read.
    BOOL ReadPosition(SourcePosition* position, double* horizontal, double* heightPercent, int* spreadPosition);
    void ShowPlace(const SourcePosition& position, double horizontal);
    void MovePuck(POINT corner);
    // The clean pad image into the pad label again, with the spread arc of the device's position unless
    // withArc is FALSE; FALSE without the image or when the position cannot be read.
    BOOL RedrawPad(BOOL withArc);
    void DrawSpreadArc(HBITMAP pad, const SourcePosition& position, int horizontal);
    void SetValueText(UINT id, LPCWSTR format, double value);
    // The slider at that position and its value in the label.
    void ShowHeight(int position);
    void ShowSpread(int position);
    double LabelValue(UINT id);
    // The direction typed or dragged, with the distance and height the labels show.
    void ApplyFromLabels(double azimuth);
    BOOL WritePlace(POINT centre, int height);
    BOOL WriteSpread(int position);
    void Close();
    BOOL OnMouseDown(POINT point);
    BOOL OnDoubleClick(POINT point);
    void OnMouseMove(POINT point);
    void EndDrag();
    void OnWheel(short delta, UINT keys);
    void StepHeight(int delta);
    void OpenEdit(UINT id);
    void CloseEdit();
    void PumpPanTimers();

    CStudioDevice* device_ = nullptr;
    ComRef<IUnknown> source_;
    ComRef<IKVChannelLevel> control_;
    CKIVADeviceApi notify_;
    UINT cookie_ = 0;
    HWND owner_ = nullptr;
    std::unique_ptr<CThemeHost> theme_;
    ZonLabelWP heightText_, spreadText_;
    ZonScrollBarWP heightSlider_, spreadSlider_;
    CThmValueLink height_, spread_;
    ZonButtonWP puck_;
    SourcePosition minimum_{}, maximum_{}, step_{}, default_{};
    PanPad geometry_;
    RECT padLabel_{};
    struct BitmapDeleter {
        void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
    };
    // The pad label's image as the skin gave it, before any arc was drawn on it.
    std::unique_ptr<HBITMAP__, BitmapDeleter> cleanPad_;
    std::unique_ptr<CNumEdit> edit_;
    // An edit closing answers its own notification: it is freed at the next opening or with the popup.
    std::unique_ptr<CNumEdit> closed_;
    UINT editId_ = 0;
    BOOL interactive_ = TRUE;
    BOOL dragging_ = FALSE;
    BOOL released_ = FALSE;
    BOOL built_ = FALSE;
    UINT_PTR wheelTimer_ = 0;
};
