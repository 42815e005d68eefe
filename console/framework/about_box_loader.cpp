/*
 * Loads the Creditbox library, has it build an about box from a filled-in request, then takes
 * everything down again. Show does the whole round: library, request, owner window, box, and
 * finally Unload, which the destructor calls as well. SetOwner, the flags and LoadResourceLibrary
 * must come before Show. Unload also frees the resource library, so a second Show needs it loaded
 * again, while the title, owner and flags stay.
 */
#include "console/framework/about_box_loader.h"

#include <algorithm>
#include <new>

#include "console/framework/theme_library.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/win_app.h"
#include "platform/mfc/wnd.h"
#include "platform/win32/module.h"
#include "platform/win32/user32/window.h"

namespace {

// Copies at most capacity - 1 characters and terminates.
void CopyCut(WCHAR* to, size_t capacity, LPCWSTR from)
{
    // Capacity must be at least 1, since the terminator is written even for a null source, which
    // gives an empty string.
    size_t n = 0;
    if (from)
        for (; n + 1 < capacity && from[n]; ++n) to[n] = from[n];
    to[n] = 0;
}

} // namespace

CAboutBoxLoader::CAboutBoxLoader(LPCWSTR title) { CopyCut(m_title, kTitleChars, title); }

CAboutBoxLoader::~CAboutBoxLoader() { Unload(); }

void CAboutBoxLoader::SetOwner(HWND owner) { m_hOwner = owner; }

HMODULE CAboutBoxLoader::LoadResourceLibrary(LPCWSTR path)
{
    m_hResources = LoadLibraryW(path);
    return m_hResources;
}

BOOL CAboutBoxLoader::Show(WORD a, WORD b, WORD c, WORD d, WORD e, LPCWSTR text)
{
    // By full path from the outside libraries' folder, never through a search path.
    m_hAboutLibrary = LoadThemeLibrary(u"Creditbox.dll");
    if (!m_hAboutLibrary) return FALSE;
    auto defaults = reinterpret_cast<KVAboutBoxDefaultExProc>(GetProcAddress(m_hAboutLibrary, "KVAboutBoxDefaultEx"));
    HWND disabled = nullptr;
    if (defaults) m_pRequest = new (std::nothrow) AboutBoxRequest{};
    if (defaults && m_pRequest) {
        HWND owner = m_hOwner;
        if (!owner) {
            CWnd* main = AfxGetMainWnd();
            owner = main ? main->GetSafeHwnd() : nullptr;
        }
        // Runs before the assignments below, so that their values stand over the defaults.
        defaults(&m_pRequest);
        m_pRequest->instance = AfxGetInstanceHandle();
        m_pRequest->resources = m_hResources ? static_cast<HINSTANCE>(m_hResources) : AfxGetResourceHandle();
        m_pRequest->owner = owner;
        CopyCut(m_pRequest->title, std::size(m_pRequest->title), m_title);
        m_pRequest->fifth = m_pRequest->fourth = m_pRequest->third = 0;
        m_pRequest->flags = m_flags;
        disabled = GetActiveWindow();
        if (disabled) EnableWindow(disabled, FALSE);
        auto create = reinterpret_cast<KVCreateAboutBoxExProc>(GetProcAddress(m_hAboutLibrary, "KVCreateAboutBoxEx"));
        if (create) {
            m_pRequest->fifth = e;
            m_pRequest->fourth = d;
            m_pRequest->third = c;
            m_pRequest->second = b;
            m_pRequest->first = a;
            CopyCut(m_pRequest->text, kTextChars, text);
            create(&m_pRequest, &m_hAboutWnd);
        }
    }
    // The window that was active stays disabled until the box and the libraries are gone.
    Unload();
    if (disabled) EnableWindow(disabled, TRUE);
    return TRUE;
}

void CAboutBoxLoader::Unload()
{
    // The window goes first, while the library it came from is still loaded. Cleared handles make
    // a repeated call harmless.
    if (m_hAboutWnd) {
        DestroyWindow(m_hAboutWnd);
        m_hAboutWnd = nullptr;
    }
    delete m_pRequest;
    m_pRequest = nullptr;
    if (m_hResources) {
        FreeLibrary(m_hResources);
        m_hResources = nullptr;
    }
    if (m_hAboutLibrary) {
        FreeLibrary(m_hAboutLibrary);
        m_hAboutLibrary = nullptr;
    }
}
