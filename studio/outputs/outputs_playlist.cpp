// The mixer pane's playback: the playlist of the last recordings above its button, and Play and Stop over
// the module's filter graph.
#include "studio/outputs/outputs_wnd.h"
#include "studio/outputs/playlist_dlg.h"

// Counts zero while no playlist dialog exists, which lets the callers enable buttons or bound a
// loop without testing the dialog themselves.
int COutputsWnd::PlaylistCount() const { return playlistDlg_ ? playlistDlg_->GetCount() : 0; }

// Sets the playlist window so that its bottom right corner meets the top right corner of the
// playlist button. With that corner at (500, 400) on the screen, a window of 200 by 150 goes to
// (300, 250).
void COutputsWnd::PlacePlaylist()
{
    if (!playlistDlg_ || !playlistDlg_->m_hWnd) return;
    playlistDlg_->SetOwner(m_hWnd);
    RECT button{}, window{};
    playlist_.GetRect(&button);
    playlistDlg_->GetWindowRect(&window);
    POINT corner{button.right, button.top};
    ClientToScreen(&corner);
    const int width = window.right - window.left, height = window.bottom - window.top;
    playlistDlg_->MoveWindow(corner.x - width, corner.y - height, width, height, FALSE);
    const BOOL any = PlaylistCount() > 0 ? TRUE : FALSE;
    play_.SetStateFlag4(any, TRUE);
    playlist_.SetStateFlag4(any, TRUE);
    playlistDlg_->ShowWindow(SW_HIDE);
    // Loads an entry without starting it: the second argument, 1, keeps OnPlayItem from calling
    // OnPlay.
    if (any) OnPlayItem(0, 1);
}

// The graph is released even when no skin is bound; only the button states depend on the skin.
void COutputsWnd::StopPlayback()
{
    if (!playback_.Stop()) return;
    playback_.ReleaseAll();
    if (!skinBound_) return;
    play_.SetStateFlag4(PlaylistCount() > 0 ? TRUE : FALSE, TRUE);
    record_.SetStateFlag4(TRUE, TRUE);
    record_.SetCheck(FALSE);
    stop_.SetStateFlag4(FALSE, TRUE);
}

void COutputsWnd::OnShowPlaylist()
{
    if (playlistDlg_ && playlistDlg_->m_hWnd) playlistDlg_->ShowWindow(SW_SHOW);
}

// The message's wParam is ignored: the entry comes from the playlist's own selection. A nonzero
// loadOnly leaves the graph built but not running.
LRESULT COutputsWnd::OnPlayItem(WPARAM, LPARAM loadOnly)
{
    if (playback_.Stop()) {
        playback_.ReleaseAll();
        play_.SetStateFlag4(PlaylistCount() > 0 ? TRUE : FALSE, TRUE);
        record_.SetStateFlag4(TRUE, TRUE);
        stop_.SetStateFlag4(FALSE, TRUE);
    }
    int index = 0;
    CString path;
    if (playlistDlg_) playlistDlg_->GetSelected(&index, &path);
    playback_.Create(m_hWnd);
    // An entry whose file cannot be played (gone, say) gives way to the next.
    for (int i = index; i < PlaylistCount(); ++i)
        if (playback_.RenderFile(playlistDlg_->GetPath(i))) break;
    if (loadOnly == 0) OnPlay();
    return 1;
}

// When Run fails, the selected entry is rendered again and Run is tried once more. The load-only
// argument matters here, because without it OnPlayItem would call OnPlay and the two could
// recurse.
void COutputsWnd::OnPlay()
{
    if (!playback_.Run()) {
        OnPlayItem(0, 1);
        if (!playback_.Run()) return;
    }
    play_.SetStateFlag4(FALSE, TRUE);
    stop_.SetStateFlag4(TRUE, TRUE);
}

LRESULT COutputsWnd::OnGraphEvent(WPARAM, LPARAM)
{
    if (playback_.OnGraphEvent(FALSE) != 0) {
        play_.SetStateFlag4(PlaylistCount() > 0 ? TRUE : FALSE, TRUE);
        stop_.SetStateFlag4(FALSE, TRUE);
    }
    return 1;
}

LRESULT COutputsWnd::OnRecordingAdded(WPARAM, LPARAM)
{
    if (!skinBound_) return 0;
    const int count = PlaylistCount();
    play_.SetStateFlag4(count > 0 ? TRUE : FALSE, TRUE);
    playlist_.SetStateFlag4(count > 0 ? TRUE : FALSE, TRUE);
    if (playlistDlg_ && playlistDlg_->m_hWnd) playlistDlg_->ShowWindow(SW_HIDE);
    // Posted rather than called, so the entry is loaded after this handler has returned.
    PostMessage(WM_KVSD_PLAYITEM, static_cast<WPARAM>(count - 1), 1);
    return 1;
}
