#pragma once
// CListCtrl: the class library's face of a list view, over a control a dialog made (Attach its handle;
// the object does not destroy the window when it goes).
#include "platform/mfc/string.h"
#include "platform/mfc/wnd.h"
#include "platform/win32/user32/list_view.h"

class CListCtrl : public CWnd {
public:
    CListCtrl() = default;
    ~CListCtrl() override { Detach(); }

    DWORD GetExtendedStyle() const;
    DWORD SetExtendedStyle(DWORD style);
    int InsertColumn(int column, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    // The new row's index, -1 on failure.
    int InsertItem(int item, LPCWSTR text);
    BOOL SetItemText(int item, int subItem, LPCWSTR text);
    CString GetItemText(int item, int subItem) const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    int GetItemCount() const;
    int GetNextItem(int after, UINT flags) const;
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
};
