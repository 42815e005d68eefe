/*
 * Shows the kept recordings and holds the component's store in step with them. The list control is
 * the working copy: its last column holds the full path, which Save, GetPath and AddRecording read
 * back, while the first two columns are derived from the row and the path. Reload fills the rows
 * from the store; adding and removing change the rows and then call Save. Until OnInitDialog has
 * attached the control, the count reads as 0 and Reload does nothing.
 */
#include "studio/outputs/playlist_dlg.h"

#include "platform/mfc/module_state.h"
#include "studio/outputs/outputs_page.h"
#include "studio/shared/kvsd_manager.h"

namespace {

// The first of three consecutive ids: OnInitDialog adds the column to it, so the headers are
// strings 141 to 143.
constexpr UINT kNumberHeaderString = 141;
constexpr int kColumnWidths[3] = {30, 150, 300};

CString EntryName(int index)
{
    CString name;
    name.Format(u"PlayList %d", index);
    return name;
}

CString Number(int index)
{
    CString text;
    text.Format(u"%d", index + 1);
    return text;
}

// The file's name: what follows the path's last backslash.
CString FileNameOf(const CString& path)
{
    const std::u16string& text = path.Str();
    const size_t slash = text.find_last_of(u'\\');
    return CString(slash == std::u16string::npos ? text.c_str() : text.c_str() + slash + 1);
}

}  // namespace

BEGIN_MESSAGE_MAP(CPlaylistDlg, CDialog)
    ON_WM_SHOWWINDOW()
    ON_COMMAND(kPlaylistRemoveId, OnRemove)
    ON_COMMAND(kPlaylistRemoveAllId, OnRemoveAll)
    ON_NOTIFY(LVN_ITEMACTIVATE, kPlaylistListId, OnItemActivate)
END_MESSAGE_MAP()

CPlaylistDlg::CPlaylistDlg(CWnd* parent) : CDialog(kPlaylistTemplate, parent) { settings_.clsid = CLSID_StudioOutputs; }

CPlaylistDlg::~CPlaylistDlg() = default;

BOOL CPlaylistDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    list_.Attach(::GetDlgItem(m_hWnd, kPlaylistListId));
    list_.SetExtendedStyle(list_.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    for (int column = 0; column < 3; ++column)
        list_.InsertColumn(column, LoadPageText(kNumberHeaderString + static_cast<UINT>(column)), LVCFMT_LEFT, kColumnWidths[column]);
    Reload();
    return TRUE;
}

BOOL CPlaylistDlg::DestroyWindow()
{
    list_.Detach();
    return CDialog::DestroyWindow();
}

void CPlaylistDlg::OnShowWindow(BOOL show, UINT status)
{
    CDialog::OnShowWindow(show, status);
    if (show) Reload();
}

void CPlaylistDlg::SetRow(int row, LPCWSTR path)
{
    list_.SetItemText(row, 0, Number(row));
    list_.SetItemText(row, 1, FileNameOf(CString(path)));
    list_.SetItemText(row, 2, path);
}

void CPlaylistDlg::Reload()
{
    if (!list_.m_hWnd) return;
    list_.DeleteAllItems();
    for (int i = 0; i < kPlaylistCapacity; ++i) {
        CString path;
        // The first empty or unreadable slot ends the list, so Save has to keep the paths without
        // gaps.
        if (settings_.ReadString(EntryName(i), &path) != 0 || path.IsEmpty()) break;
        list_.InsertItem(i, Number(i));
        SetRow(i, path);
    }
    EnableButtons();
}

void CPlaylistDlg::EnableButtons()
{
    const BOOL any = GetCount() > 0 ? TRUE : FALSE;
    for (UINT id : {kPlaylistRemoveId, kPlaylistRemoveAllId})
        if (const HWND button = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(button, any);
}

void CPlaylistDlg::AddRecording(LPCWSTR path)
{
    if (!list_.m_hWnd || !path) return;
    int count = GetCount();
    if (count < kPlaylistCapacity) list_.InsertItem(count, Number(count));
    else count = kPlaylistCapacity - 1;
    // Rows are filled from the bottom up so that each path is read before it is overwritten. With
    // 3 entries the new row 3 takes row 2's path, 2 takes 1's and 1 takes 0's; with ten, row 9's
    // old path is the one lost.
    for (int row = count; row >= 1; --row) SetRow(row, list_.GetItemText(row - 1, 2));
    SetRow(0, path);
    Save();
}

void CPlaylistDlg::Save()
{
    const int count = GetCount();
    for (int i = 0; i < count; ++i) settings_.SaveString(EntryName(i), list_.GetItemText(i, 2));
    // The unused slots are blanked, or removed paths would come back at the next Reload.
    for (int i = count; i < kPlaylistCapacity; ++i) settings_.SaveString(EntryName(i), u"");
    EnableButtons();
    if (count == 0 && owner_) ::SendMessageW(owner_, WM_KVSD_PLAYLISTCHANGED, 0, 0);
}

void CPlaylistDlg::GetSelected(int* index, CString* path) const
{
    int selected = list_.m_hWnd ? list_.GetNextItem(-1, LVNI_SELECTED) : -1;
    // With an empty list this gives index 0 and an empty path.
    if (selected < 0) selected = 0;
    if (index) *index = selected;
    if (path) *path = GetPath(selected);
}

CString CPlaylistDlg::GetPath(int index) const
{
    if (!list_.m_hWnd || index < 0 || index >= GetCount()) return CString();
    return list_.GetItemText(index, 2);
}

int CPlaylistDlg::GetCount() const { return list_.m_hWnd ? list_.GetItemCount() : 0; }

void CPlaylistDlg::OnRemove()
{
    const int selected = list_.GetNextItem(-1, LVNI_SELECTED);
    if (selected < 0) return;
    // The rows below move up, so renumbering starts at the deleted place: removing row 1 of 4
    // rewrites the numbers of rows 1 and 2.
    list_.DeleteItem(selected);
    // The numbers follow the rows' places.
    for (int row = selected; row < GetCount(); ++row) list_.SetItemText(row, 0, Number(row));
    Save();
}

void CPlaylistDlg::OnRemoveAll()
{
    list_.DeleteAllItems();
    Save();
}

void CPlaylistDlg::OnItemActivate(NMHDR*, LRESULT* result)
{
    *result = 0;
    const int selected = list_.GetNextItem(-1, LVNI_SELECTED);
    // Posted rather than sent, so the owner acts after the list's notification has returned.
    if (selected >= 0 && owner_) ::PostMessageW(owner_, WM_KVSD_PLAYITEM, static_cast<WPARAM>(selected), 0);
}
