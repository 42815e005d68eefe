// spatifex-sofaview: hosts the media-center control as the media-center shell does (created by its ProgID,
// its event sink connected) and runs a page, a JavaScript file, against it.
//
//   spatifex-sofaview [--typelib] [--rigbox] [page.js]
//
// The page sees the control as the global "Sofaview": every method of its dispatch interface is called by
// name with numbers and strings. An event calls the page's function "Sofaview_<Event>" when it has one.
// print(...) writes a line; wait(ms) handles the control's messages (and so its events) for up to ms
// milliseconds, returning early once an event has been handled and nothing more is queued.
// --typelib prints the registered type library of the control as it reads back.
// --rigbox registers the legacy Rigbox object (Rigbox.so beside this program) in this process, as on the older
// cards where it is installed: the control then binds to it.
// Without the service (spatifex-host) the program's own machine runs the simulated card, for the control to
// find as it finds the service's.
// Exit: 0 when the page ran through, 1 when it failed (the page's line is named), 2 for a bad command line.
#include <duktape.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "outside/card/card_rig.h"
#include "platform/base/wide_string.h"
#include "platform/com/automation.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/com/guid_string.h"
#include "platform/win32/device_route.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/user32/message_queue.h"

namespace {

constexpr char16_t kProgId[] = u"SOFAVIEW.SofaviewCtrl.1";

std::string Narrow(const std::u16string& s) { return Utf16ToUtf8Lossy(s); }

std::string TypeName(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: return "void";
    case VT_I2: return "short";
    case VT_I4: return "long";
    case VT_R4: return "float";
    case VT_R8: return "double";
    case VT_BSTR: return "BSTR";
    default: return "vt" + std::to_string(vt);
    }
}

std::string TakeText(BSTR b)
{
    std::string s = b ? Narrow(b) : std::string();
    SysFreeString(b);
    return s;
}

// The registered library, one line per type and member.
int PrintTypeLibrary(ITypeLib* lib)
{
    TLIBATTR* attr = nullptr;
    lib->GetLibAttr(&attr);
    BSTR name = nullptr, doc = nullptr;
    lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
    std::printf("library %s %s %u.%u \"%s\"\n", TakeText(name).c_str(), Narrow(GuidToWideString(attr->guid)).c_str(),
                attr->wMajorVerNum, attr->wMinorVerNum, TakeText(doc).c_str());
    lib->ReleaseTLibAttr(attr);
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ComRef<ITypeInfo> info;
        if (FAILED(info.Received(lib->GetTypeInfo(i, info.Out())))) continue;
        TYPEATTR* t = nullptr;
        info->GetTypeAttr(&t);
        info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr);
        std::printf("%s %s %s \"%s\"\n", t->typekind == TKIND_COCLASS ? "coclass" : "dispinterface", TakeText(name).c_str(),
                    Narrow(GuidToWideString(t->guid)).c_str(), TakeText(doc).c_str());
        for (UINT f = 0; f < t->cFuncs; ++f) {
            FUNCDESC* fd = nullptr;
            if (FAILED(info->GetFuncDesc(f, &fd))) continue;
            BSTR names[16] = {};
            UINT got = 0;
            info->GetNames(fd->memid, names, 16, &got);
            std::string line = "    " + std::to_string(fd->memid) + " " + TypeName(fd->elemdescFunc.tdesc.vt) + " " +
                               (got ? TakeText(names[0]) : std::string()) + "(";
            for (SHORT p = 0; p < fd->cParams; ++p) {
                if (p) line += ", ";
                line += TypeName(fd->lprgelemdescParam[p].tdesc.vt) + " " +
                        (static_cast<UINT>(p + 1) < got ? TakeText(names[p + 1]) : std::string());
            }
            std::printf("%s)\n", line.c_str());
            info->ReleaseFuncDesc(fd);
        }
        for (UINT k = 0; k < t->cImplTypes; ++k) {
            HREFTYPE ref = 0;
            INT flags = 0;
            ComRef<ITypeInfo> impl;
            if (FAILED(info->GetRefTypeOfImplType(k, &ref)) || FAILED(info->GetImplTypeFlags(k, &flags)) ||
                FAILED(impl.Received(info->GetRefTypeInfo(ref, impl.Out()))))
                continue;
            impl->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
            std::printf("    %s%s%s\n", (flags & IMPLTYPEFLAG_FDEFAULT) ? "default " : "",
                        (flags & IMPLTYPEFLAG_FSOURCE) ? "source " : "", TakeText(name).c_str());
        }
        info->ReleaseTypeAttr(t);
    }
    return 0;
}

struct Host;
Host* theHost = nullptr;

// The page's side of the control's events: each calls the page's Sofaview_<Event>.
struct EventSink final : IDispatch {
    IID events{};
    ComRef<ITypeInfo> info;  // the event interface, for the names
    duk_context* ctx = nullptr;
    bool handled = false;
    bool failed = false;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != events) return *object = nullptr, E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;
};

void PushVariant(duk_context* ctx, const VARIANT& v)
{
    switch (v.vt) {
    case VT_I2: duk_push_number(ctx, v.iVal); break;
    case VT_I4: duk_push_number(ctx, v.lVal); break;
    case VT_R4: duk_push_number(ctx, v.fltVal); break;
    case VT_R8: duk_push_number(ctx, v.dblVal); break;
    case VT_BOOL: duk_push_boolean(ctx, v.boolVal != 0); break;
    case VT_BSTR: duk_push_string(ctx, Narrow(v.bstrVal ? v.bstrVal : u"").c_str()); break;
    default: duk_push_undefined(ctx); break;
    }
}

// The page line of the JavaScript that called the running native function.
int CallerLine(duk_context* ctx)
{
    duk_inspect_callstack_entry(ctx, -2);
    int line = 0;
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "lineNumber");
        line = duk_to_int(ctx, -1);
        duk_pop(ctx);
    }
    duk_pop(ctx);
    return line;
}

struct Host {
    ComRef<IDispatch> control;
    EventSink sink;
    std::string page;
};

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*)
{
    if (!ctx || failed) return S_OK;
    BSTR name = nullptr;
    UINT got = 0;
    if (!info || FAILED(info->GetNames(id, &name, 1, &got)) || !got) return S_OK;
    const std::string handler = "Sofaview_" + TakeText(name);
    handled = true;
    if (!duk_get_global_string(ctx, handler.c_str()) || !duk_is_function(ctx, -1)) {
        duk_pop(ctx);
        return S_OK;
    }
    const UINT count = params ? params->cArgs : 0;
    for (UINT i = count; i-- > 0;) PushVariant(ctx, params->rgvarg[i]);
    if (duk_pcall(ctx, static_cast<duk_idx_t>(count)) != DUK_EXEC_SUCCESS) {
        std::fprintf(stderr, "%s\n", duk_safe_to_stacktrace(ctx, -1));
        failed = true;
    }
    duk_pop(ctx);
    return S_OK;
}

// Calls the method the current function names with the call's arguments and pushes its result; false with
// the error's text when there is no such method or it fails.
bool InvokeMethod(duk_context* ctx, char* error, size_t room)
{
    const duk_idx_t count = duk_get_top(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, "\xff" "name");
    const std::string name = duk_get_string(ctx, -1);
    duk_pop_2(ctx);
    auto wide = Utf8ToUtf16Lossy(name);
    LPOLESTR names[1] = {wide.data()};
    DISPID id = 0;
    if (FAILED(theHost->control->GetIDsOfNames(GUID_NULL, names, 1, 0, &id))) {
        std::snprintf(error, room, "%s:%d: Sofaview has no method %s", theHost->page.c_str(), CallerLine(ctx),
                      name.c_str());
        return false;
    }
    std::vector<VARIANT> args(static_cast<size_t>(count));
    for (duk_idx_t i = 0; i < count; ++i) {
        VARIANT& v = args[static_cast<size_t>(count - 1 - i)];  // last first
        VariantInit(&v);
        if (duk_is_string(ctx, i)) {
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(Utf8ToUtf16Lossy(duk_get_string(ctx, i)).c_str());
        } else if (duk_is_boolean(ctx, i)) {
            v.vt = VT_BOOL;
            v.boolVal = duk_get_boolean(ctx, i) ? VARIANT_TRUE : VARIANT_FALSE;
        } else {
            v.vt = VT_R8;
            v.dblVal = duk_to_number(ctx, i);
        }
    }
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(count), 0};
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = theHost->control->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    for (auto& v : args) VariantClear(&v);
    if (FAILED(hr)) {
        std::snprintf(error, room, "%s:%d: Sofaview.%s refused its arguments (0x%08X)", theHost->page.c_str(),
                      CallerLine(ctx), name.c_str(), static_cast<unsigned>(hr));
        return false;
    }
    PushVariant(ctx, result);
    VariantClear(&result);
    return true;
}

duk_ret_t CallMethod(duk_context* ctx)
{
    char error[1024] = {};
    if (InvokeMethod(ctx, error, sizeof error)) return 1;
    // A script error unwinds by longjmp: nothing with a destructor may be alive in this frame.
    return duk_error(ctx, DUK_ERR_TYPE_ERROR, "%s", error);
}

// The proxy's get trap: any name is a method, found (or not) when it is called.
duk_ret_t GetMember(duk_context* ctx)
{
    const char* name = duk_to_string(ctx, 1);
    duk_push_c_function(ctx, CallMethod, DUK_VARARGS);
    duk_push_string(ctx, name);
    duk_put_prop_string(ctx, -2, "\xff" "name");
    return 1;
}

duk_ret_t Print(duk_context* ctx)
{
    const duk_idx_t n = duk_get_top(ctx);
    std::string line;
    for (duk_idx_t i = 0; i < n; ++i) {
        if (i) line += ' ';
        line += duk_safe_to_string(ctx, i);
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return 0;
}

duk_ret_t Wait(duk_context* ctx)
{
    const double ms = duk_get_number_default(ctx, 0, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(ms);
    theHost->sink.handled = false;
    for (;;) {
        PumpPendingMessages();
        if (theHost->sink.failed) return duk_error(ctx, DUK_ERR_ERROR, "an event handler failed");
        const auto now = std::chrono::steady_clock::now();
        if (theHost->sink.handled || now >= end) break;
        MsgWaitForInput(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
    }
    return 0;
}

// The legacy object's library, once loaded.
HMODULE g_rigbox = nullptr;

// The legacy object's class, from the library beside this program, registered for this process only.
bool RegisterRigbox()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path library = self.parent_path() / "Rigbox.so";
    HMODULE module = error ? nullptr : LoadLibraryW(LinuxPathToWindows(library.string()).c_str());
    const auto registerClass = module ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "RigboxRegisterClassObject")) : nullptr;
    const HRESULT hr = registerClass ? registerClass() : E_FAIL;
    g_rigbox = module;
    if (FAILED(hr)) std::fprintf(stderr, "spatifex-sofaview: the Rigbox object cannot be registered from %s\n", library.string().c_str());
    return SUCCEEDED(hr);
}

// The registration holds the class's factory: it goes before COM does.
void RevokeRigbox()
{
    const auto revoke = g_rigbox ? reinterpret_cast<void (*)()>(GetProcAddress(g_rigbox, "RigboxRevokeClassObject")) : nullptr;
    if (revoke) revoke();
}

int RunPage(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "spatifex-sofaview: cannot read %s\n", path.c_str());
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    Host host;
    host.page = path;
    theHost = &host;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(kProgId, &clsid);
    if (SUCCEEDED(hr))
        hr = host.control.Received(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, host.control.OutVoid()));
    if (FAILED(hr)) {
        std::fprintf(stderr, "spatifex-sofaview: the control %s cannot be created (0x%08X); is it installed?\n",
                     Narrow(kProgId).c_str(), static_cast<unsigned>(hr));
        return 1;
    }
    // The event interface is the coclass's default source, as its type information says.
    // What the calls below leave is released at the end, whether they failed or not.
    ComRef<ITypeInfo> dispatchInfo;
    ComRef<ITypeLib> lib;
    ComRef<IConnectionPoint> point;
    DWORD cookie = 0;
    if (SUCCEEDED(host.control->GetTypeInfo(0, 0, dispatchInfo.Out())) &&
        SUCCEEDED(dispatchInfo->GetContainingTypeLib(lib.Out(), nullptr))) {
        ComRef<ITypeInfo> coclass;
        if (SUCCEEDED(coclass.Received(lib->GetTypeInfoOfGuid(clsid, coclass.Out())))) {
            TYPEATTR* t = nullptr;
            coclass->GetTypeAttr(&t);
            for (UINT k = 0; k < t->cImplTypes; ++k) {
                INT flags = 0;
                HREFTYPE ref = 0;
                if (FAILED(coclass->GetImplTypeFlags(k, &flags)) || flags != (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE) ||
                    FAILED(coclass->GetRefTypeOfImplType(k, &ref)) || FAILED(coclass->GetRefTypeInfo(ref, host.sink.info.Out())))
                    continue;
                TYPEATTR* e = nullptr;
                host.sink.info->GetTypeAttr(&e);
                host.sink.events = e->guid;
                host.sink.info->ReleaseTypeAttr(e);
                break;
            }
            coclass->ReleaseTypeAttr(t);
        }
    }
    if (host.sink.info) {
        ComRef<IConnectionPointContainer> container;
        if (SUCCEEDED(host.control.QueryInto(IID_IConnectionPointContainer, container)) &&
            SUCCEEDED(container->FindConnectionPoint(host.sink.events, point.Out())))
            point->Advise(&host.sink, &cookie);
    }

    duk_context* ctx = duk_create_heap_default();
    host.sink.ctx = ctx;
    duk_push_c_function(ctx, Print, DUK_VARARGS);
    duk_put_global_string(ctx, "print");
    duk_push_c_function(ctx, Wait, 1);
    duk_put_global_string(ctx, "wait");
    duk_push_object(ctx);  // target
    duk_push_object(ctx);  // handler
    duk_push_c_function(ctx, GetMember, 3);
    duk_put_prop_string(ctx, -2, "get");
    duk_push_proxy(ctx, 0);
    duk_put_global_string(ctx, "Sofaview");

    int code = 0;
    duk_push_string(ctx, path.c_str());
    if (duk_pcompile_lstring_filename(ctx, 0, source.data(), source.size()) != 0 || duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) {
        // A message that names its line already is shown alone; others with the engine's trace.
        duk_get_prop_string(ctx, -1, "message");
        const std::string message = duk_is_string(ctx, -1) ? duk_get_string(ctx, -1) : std::string();
        duk_pop(ctx);
        if (message.rfind(path + ":", 0) == 0) std::fprintf(stderr, "%s\n", message.c_str());
        else std::fprintf(stderr, "%s\n", duk_safe_to_stacktrace(ctx, -1));
        code = 1;
    } else if (host.sink.failed) {
        code = 1;
    }
    duk_pop(ctx);
    host.sink.ctx = nullptr;
    // All let go before the heap the page's handlers live in.
    if (point) point->Unadvise(cookie);
    point.Reset();
    host.sink.info.Reset();
    lib.Reset();
    dispatchInfo.Reset();
    host.control.Reset();
    duk_destroy_heap(ctx);
    theHost = nullptr;
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    bool typelib = false, rigbox = false;
    std::string page;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--typelib") typelib = true;
        else if (arg == "--rigbox") rigbox = true;
        else if (arg.rfind("--", 0) != 0 && page.empty()) page = arg;
        else {
            std::fprintf(stderr, "usage: spatifex-sofaview [--typelib] [--rigbox] [page.js]\n");
            return 2;
        }
    }
    if (!typelib && page.empty()) {
        std::fprintf(stderr, "usage: spatifex-sofaview [--typelib] [--rigbox] [page.js]\n");
        return 2;
    }
    std::unique_ptr<CCardRig> card;
    if (!device_route::UseService()) {
        card = std::make_unique<CCardRig>();
        if (!NT_SUCCESS(card->Start())) {
            std::fprintf(stderr, "spatifex-sofaview: the simulated card did not start\n");
            return 1;
        }
    }
    CoInitialize(nullptr);
    int code = 0;
    if (rigbox && !RegisterRigbox()) code = 1;
    if (typelib) {
        ComRef<ITypeLib> lib;
        // The control's library, as registered.
        const GUID libid{0x1395A5C2, 0xE732, 0x4CEB, {0xAB, 0xAD, 0x38, 0x44, 0x89, 0x5E, 0xDA, 0x7B}};
        const HRESULT hr = lib.Received(LoadRegTypeLib(libid, 1, 0, 0, lib.Out()));
        if (FAILED(hr)) {
            std::fprintf(stderr, "spatifex-sofaview: the control's type library is not registered (0x%08X)\n",
                         static_cast<unsigned>(hr));
            code = 1;
        } else {
            code = PrintTypeLibrary(lib.Get());
        }
    }
    if (code == 0 && !page.empty()) code = RunPage(page);
    if (rigbox) RevokeRigbox();
    CoUninitialize();
    return code;
}
