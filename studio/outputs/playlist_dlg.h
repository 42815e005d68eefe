#pragma once
// The list of the last ten recordings, newest first, that pops up above the pane's playlist button. Its
// entries are the paths kept as "PlayList 0" to "PlayList 9" in the outputs component's store.
#include "platform/mfc/dialog.h"
#include "platform/mfc/list_ctrl.h"
#include "studio/shared/component_settings.h"

constexpr UINT kPlaylistTemplate = 510;
constexpr UINT kPlaylistListId = 10051;
constexpr UINT kPlaylistRemoveId = 10053;
constexpr UINT kPlaylistRemoveAllId = 10054;
constexpr int kPlaylistCapacity = 10;

// To the owner: an entry to load and play (wParam its index, lParam 1 = load only), and the list emptied.
constexpr UINT WM_KVSD_PLAYITEM = WM_USER + 35;
constexpr UINT WM_KVSD_PLAYLISTCHANGED = WM_USER + 36;

class CPlaylistDlg : public CDialog {
public:
    explicit CPlaylistDlg(CWnd* parent = nullptr);
    ~CPlaylistDlg() override;

    BOOL OnInitDialog() override;
    BOOL DestroyWindow() override;

    // The list as the store has it; the store's failures read as an empty list.
    void Reload();
    // The path becomes entry 0; the oldest goes when ten are kept.
    void AddRecording(LPCWSTR path);
    void Save();
    // The first selected entry, or entry 0 when none is selected.
    void GetSelected(int* index, CString* path) const;
    // Empty past the entries.
    CString GetPath(int index) const;
    int GetCount() const;
    void SetOwner(HWND owner) { owner_ = owner; }

protected:
    void OnShowWindow(BOOL show, UINT status);
    void OnRemove();
    void OnRemoveAll();
    void OnItemActivate(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void SetRow(int row, LPCWSTR path);
    void EnableButtons();

    CComponentSettings settings_;
    CListCtrl list_;
    HWND owner_ = nullptr;
};
