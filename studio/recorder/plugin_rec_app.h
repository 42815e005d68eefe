#pragma once
// The recorder library's application object: it loads the recording framework's components when the
// library is loaded and unloads them when it is unloaded.
#include "platform/mfc/win_app.h"
#include "studio/shared/weft_loader_wrapper.h"

class CPluginRecApp : public CWinApp {
public:
    BOOL InitInstance() override;
    int ExitInstance() override;
    CWeftLoaderWrapper& Loader() { return m_loader; }

private:
    CWeftLoaderWrapper m_loader;
};

// The framework components the library loads, in order.
inline constexpr const WCHAR* kRecorderComponents[] = {u"Weftenc.dll", u"Weftproc.dll", u"Weftlist.dll", u"Weftscheme.scm"};
