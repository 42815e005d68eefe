#pragma once
// The suite's about box, shown through Creditbox, which is loaded only while the box is shown.
#include "outside/creditbox/creditbox_api.h"
#include "platform/win32/win32_types.h"

class CAboutBoxLoader {
public:
    explicit CAboutBoxLoader(LPCWSTR title = nullptr);
    ~CAboutBoxLoader();
    CAboutBoxLoader(const CAboutBoxLoader&) = delete;
    CAboutBoxLoader& operator=(const CAboutBoxLoader&) = delete;

    void SetOwner(HWND owner);
    // The request's flags word (0 unless set).
    void SetFlags(DWORD flags) { m_flags = flags; }
    HMODULE LoadResourceLibrary(LPCWSTR path);
    // Modal; FALSE only when Creditbox cannot be loaded.
    BOOL Show(WORD a, WORD b, WORD c, WORD d, WORD e, LPCWSTR text);
    void Unload();

    static constexpr size_t kTitleChars = 260;
    static constexpr size_t kTextChars = 2048;

private:
    HMODULE m_hAboutLibrary = nullptr;
    HMODULE m_hResources = nullptr;
    HWND m_hAboutWnd = nullptr;
    HWND m_hOwner = nullptr;
    DWORD m_flags = 0;
    AboutBoxRequest* m_pRequest = nullptr;
    WCHAR m_title[kTitleChars] = {};
};
