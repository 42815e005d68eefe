/*
 * Loads the probe library on first use, asks it for the size of its format list and then for the
 * text, and keeps the answer in a buffer the object owns. The module handle and the buffer last
 * until Unload, which the destructor also runs. The MP3 check uses a short-lived object, so it
 * takes and drops its own hold on the library.
 */
#include "studio/shared/encoder_format_query.h"

#include <string>

#include "outside/codecprobe/codecprobe_api.h"
#include "platform/mfc/win_app.h"
#include "platform/win32/module.h"
#include "platform/win32/shell.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/weft_loader_wrapper.h"

namespace {

constexpr WCHAR kLibrary[] = u"Codecprobe.dll";
constexpr WCHAR kSharedFolder[] = u"\\Tavrin\\Shared Files\\";

} // namespace

const WCHAR* CEncoderFormatQuery::GetSupportedFormats()
{
    if (!module_) {
        const CString folder = CComponentSettings::GetModuleFolder(AfxGetInstanceHandle());
        if (!folder.IsEmpty()) module_ = LoadLibraryExW((folder.Str() + u"\\" + kLibrary).c_str(), nullptr, 0);
        WCHAR programs[MAX_PATH] = {};
        if (!module_ && SUCCEEDED(GetShellFolderPath(nullptr, CSIDL_PROGRAM_FILES, programs)))
            module_ = LoadLibraryExW((std::u16string(programs) + kSharedFolder + kLibrary).c_str(), nullptr, 0);
        // module_ stays null after a failed load, so the next call tries both folders again.
        if (!module_) return nullptr;
    }
    auto query = reinterpret_cast<KVGetSupportedMediaEncoderFormatProc>(
        GetProcAddress(module_, "KVGetSupportedMediaEncoderFormat"));
    if (!query) return nullptr;
    UINT needed = 0;
    if (query(nullptr, 0, &needed) != 0 || needed == 0) return nullptr;
    // The old list is freed only once the size is known; a failed size query returns null but
    // leaves the earlier buffer alone.
    delete[] formats_;
    formats_ = new WCHAR[needed]();
    if (query(formats_, needed, &needed) != 0) {
        delete[] formats_;
        formats_ = nullptr;
    }
    return formats_;
}

void CEncoderFormatQuery::Unload()
{
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    delete[] formats_;
    formats_ = nullptr;
}

BOOL IsMp3EncoderAvailable()
{
    CEncoderFormatQuery query;
    const WCHAR* formats = query.GetSupportedFormats();
    // The text belongs to query, so the search must finish before that object goes out of scope.
    return formats && std::u16string_view(formats).find(u"mp3") != std::u16string_view::npos ? TRUE : FALSE;
}
