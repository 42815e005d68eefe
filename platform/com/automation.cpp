#include "platform/com/automation.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/com/guid_string.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/resources.h"

namespace {

BSTR ToBstr(const std::string& text) { return SysAllocString(Utf8ToUtf16Lossy(text).c_str()); }

void PutBstr(BSTR* out, const std::string& text)
{
    if (out) *out = ToBstr(text);
}

class TypeLibObject;

class TypeInfoObject final : public ITypeInfo {
public:
    TypeInfoObject(TypeLibObject* lib, UINT index);
    ~TypeInfoObject();

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
            *object = static_cast<ITypeInfo*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT GetTypeAttr(TYPEATTR** attr) override;
    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
    HRESULT GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* type) override
    {
        if (!type) return E_POINTER;
        if (index >= Type().implTypes.size()) return TYPE_E_ELEMENTNOTFOUND;
        *type = static_cast<HREFTYPE>(Type().implTypes[index].type);
        return S_OK;
    }
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override
    {
        if (!flags) return E_POINTER;
        if (index >= Type().implTypes.size()) return TYPE_E_ELEMENTNOTFOUND;
        *flags = Type().implTypes[index].flags;
        return S_OK;
    }
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override;
    HRESULT GetRefTypeInfo(HREFTYPE type, ITypeInfo** info) override;
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
    void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    void ReleaseFuncDesc(FUNCDESC* desc) override
    {
        if (!desc) return;
        delete[] desc->lprgelemdescParam;
        delete desc;
    }

private:
    const TypeLibType& Type() const;
    const TypeLibFunction* Function(MEMBERID id) const
    {
        for (const auto& fn : Type().functions)
            if (fn.id == id) return &fn;
        return nullptr;
    }

    std::atomic<ULONG> refs_{1};
    TypeLibObject* lib_;
    UINT index_;
};

class TypeLibObject final : public ITypeLib {
public:
    explicit TypeLibObject(TypeLibDescription d) : d_(std::move(d)) {}

    const TypeLibDescription& Description() const { return d_; }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITypeLib) {
            *object = static_cast<ITypeLib*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    UINT GetTypeInfoCount() override { return static_cast<UINT>(d_.types.size()); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override
    {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index >= d_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
        *info = new TypeInfoObject(this, index);
        return S_OK;
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override
    {
        if (!kind) return E_POINTER;
        if (index >= d_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = d_.types[index].kind;
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override
    {
        if (!info) return E_POINTER;
        *info = nullptr;
        for (UINT i = 0; i < d_.types.size(); ++i)
            if (d_.types[i].guid == guid) return GetTypeInfo(i, info);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** attr) override
    {
        if (!attr) return E_POINTER;
        *attr = new TLIBATTR{d_.libid, d_.lcid, d_.major, d_.minor, 0};
        return S_OK;
    }
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override
    {
        if (index < -1 || index >= static_cast<INT>(d_.types.size())) return TYPE_E_ELEMENTNOTFOUND;
        PutBstr(name, index < 0 ? d_.name : d_.types[index].name);
        PutBstr(doc, index < 0 ? d_.doc : d_.types[index].doc);
        if (helpContext) *helpContext = 0;
        if (helpFile) *helpFile = nullptr;
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* attr) override { delete attr; }

private:
    std::atomic<ULONG> refs_{1};
    TypeLibDescription d_;
};

TypeInfoObject::TypeInfoObject(TypeLibObject* lib, UINT index) : lib_(lib), index_(index) { lib_->AddRef(); }
TypeInfoObject::~TypeInfoObject() { lib_->Release(); }
const TypeLibType& TypeInfoObject::Type() const { return lib_->Description().types[index_]; }

HRESULT TypeInfoObject::GetTypeAttr(TYPEATTR** attr)
{
    if (!attr) return E_POINTER;
    const auto& t = Type();
    *attr = new TYPEATTR{t.guid, lib_->Description().lcid, t.kind, static_cast<WORD>(t.functions.size()), 0,
                         static_cast<WORD>(t.implTypes.size()), 0, lib_->Description().major, lib_->Description().minor};
    return S_OK;
}

HRESULT TypeInfoObject::GetFuncDesc(UINT index, FUNCDESC** desc)
{
    if (!desc) return E_POINTER;
    *desc = nullptr;
    if (index >= Type().functions.size()) return TYPE_E_ELEMENTNOTFOUND;
    const auto& fn = Type().functions[index];
    auto* d = new FUNCDESC{fn.id, FUNC_DISPATCH, INVOKE_FUNC, static_cast<SHORT>(fn.params.size()), nullptr, {{fn.result}}};
    d->lprgelemdescParam = new ELEMDESC[fn.params.size() + 1];
    for (size_t i = 0; i < fn.params.size(); ++i) d->lprgelemdescParam[i].tdesc.vt = fn.params[i].type;
    *desc = d;
    return S_OK;
}

HRESULT TypeInfoObject::GetNames(MEMBERID id, BSTR* names, UINT max, UINT* count)
{
    if (!names || !count) return E_POINTER;
    *count = 0;
    const TypeLibFunction* fn = Function(id);
    if (!fn) return TYPE_E_ELEMENTNOTFOUND;
    if (max > 0) names[(*count)++] = ToBstr(fn->name);
    for (size_t i = 0; i < fn->params.size() && *count < max; ++i) names[(*count)++] = ToBstr(fn->params[i].name);
    return S_OK;
}

HRESULT TypeInfoObject::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids)
{
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
    for (const auto& fn : Type().functions) {
        if (!names[0] || !WideEqualNoCase(Utf8ToUtf16Lossy(fn.name), names[0])) continue;
        ids[0] = fn.id;
        for (UINT i = 1; i < count; ++i)
            for (size_t p = 0; p < fn.params.size(); ++p)
                if (names[i] && WideEqualNoCase(Utf8ToUtf16Lossy(fn.params[p].name), names[i]))
                    ids[i] = static_cast<MEMBERID>(p);
        for (UINT i = 1; i < count; ++i)
            if (ids[i] == MEMBERID_NIL) return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT TypeInfoObject::GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile)
{
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    if (id == MEMBERID_NIL) {
        PutBstr(name, Type().name);
        PutBstr(doc, Type().doc);
        return S_OK;
    }
    const TypeLibFunction* fn = Function(id);
    if (!fn) return TYPE_E_ELEMENTNOTFOUND;
    PutBstr(name, fn->name);
    if (doc) *doc = nullptr;
    return S_OK;
}

HRESULT TypeInfoObject::GetRefTypeInfo(HREFTYPE type, ITypeInfo** info) { return lib_->GetTypeInfo(type, info); }

HRESULT TypeInfoObject::GetContainingTypeLib(ITypeLib** lib, UINT* index)
{
    if (!lib) return E_POINTER;
    lib_->AddRef();
    *lib = lib_;
    if (index) *index = index_;
    return S_OK;
}

std::vector<BYTE> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string GuidText(REFGUID guid)
{
    WCHAR text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

std::u16string VersionText(WORD major, WORD minor)
{
    char text[32];
    std::snprintf(text, sizeof text, "%x.%x", major, minor);
    return Utf8ToUtf16Lossy(text);
}

bool SetText(const std::u16string& key, LPCWSTR name, const std::u16string& value)
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

bool ReadText(HKEY root, const std::u16string& key, LPCWSTR name, std::u16string* value)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueExW(h, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
    if (ok) {
        std::u16string buffer(size / sizeof(WCHAR) + 1, u'\0');
        size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
        ok = RegQueryValueExW(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) == ERROR_SUCCESS;
        if (ok) *value = buffer.c_str();
    }
    RegCloseKey(h);
    return ok;
}

}  // namespace

HRESULT CreateTypeLibFromDescription(const TypeLibDescription& description, ITypeLib** lib)
{
    if (!lib) return E_POINTER;
    *lib = new TypeLibObject(description);
    return S_OK;
}

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib)
{
    if (!lib) return E_POINTER;
    *lib = nullptr;
    if (!file || !*file) return E_INVALIDARG;
    const std::optional<std::string> hostPath = WindowsPathToLinux(file);
    std::vector<BYTE> bytes = hostPath ? ReadWholeFile(*hostPath) : std::vector<BYTE>();
    std::optional<TypeLibDescription> description;
    if (bytes.size() >= 4 && bytes[0] == 'M' && bytes[1] == 'S' && bytes[2] == 'F' && bytes[3] == 'T') {
        description = ReadMsftTypeLibrary(bytes);
    } else if (HMODULE module = LoadLibraryW(file)) {
        if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), u"TYPELIB"))
            if (const void* data = LockResource(LoadResource(module, found)))
                description = ReadMsftTypeLibrary({static_cast<const BYTE*>(data), SizeofResource(module, found)});
        FreeLibrary(module);
    }
    if (!description) return TYPE_E_CANTLOADLIBRARY;
    *lib = new TypeLibObject(std::move(*description));
    return S_OK;
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR fullPath, LPCOLESTR helpDir)
{
    if (!lib || !fullPath) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    if (FAILED(lib->GetLibAttr(&attr))) return E_FAIL;
    const std::u16string libid = GuidText(attr->guid);
    const std::u16string version = VersionText(attr->wMajorVerNum, attr->wMinorVerNum);
    lib->ReleaseTLibAttr(attr);
    BSTR doc = nullptr;
    lib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr);
    const std::u16string docText = doc ? doc : u"";
    SysFreeString(doc);
    std::u16string folder = fullPath;
    const size_t slash = folder.find_last_of(u"\\/");
    folder = slash == std::u16string::npos ? u"" : folder.substr(0, slash);
    const std::u16string key = u"TypeLib\\" + libid + u"\\" + version;
    bool ok = SetText(key, nullptr, docText) && SetText(key + u"\\0\\win32", nullptr, fullPath) &&
              SetText(key + u"\\FLAGS", nullptr, u"0") && SetText(key + u"\\HELPDIR", nullptr, helpDir ? helpDir : folder);
    for (UINT i = 0; ok && i < lib->GetTypeInfoCount(); ++i) {
        TYPEKIND kind;
        if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_DISPATCH) continue;
        ITypeInfo* info = nullptr;
        if (FAILED(lib->GetTypeInfo(i, &info))) continue;
        TYPEATTR* t = nullptr;
        BSTR name = nullptr;
        info->GetTypeAttr(&t);
        info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        const std::u16string interfaceKey = u"Interface\\" + GuidText(t->guid);
        ok = SetText(interfaceKey, nullptr, name ? name : u"") &&
             SetText(interfaceKey + u"\\ProxyStubClsid32", nullptr, GuidText(CLSID_PSDispatch)) &&
             SetText(interfaceKey + u"\\TypeLib", nullptr, libid) && SetText(interfaceKey + u"\\TypeLib", u"Version", version);
        SysFreeString(name);
        info->ReleaseTypeAttr(t);
        info->Release();
    }
    return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID, int)
{
    const std::u16string id = GuidText(libid);
    const std::u16string key = u"TypeLib\\" + id + u"\\" + VersionText(major, minor);
    std::u16string path;
    if (!ReadText(HKEY_CLASSES_ROOT, key + u"\\0\\win32", nullptr, &path)) return TYPE_E_REGISTRYACCESS;
    // The interfaces that the registered library describes go with it.
    ITypeLib* lib = nullptr;
    if (SUCCEEDED(LoadTypeLib(path.c_str(), &lib))) {
        for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
            TYPEKIND kind;
            ITypeInfo* info = nullptr;
            if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_DISPATCH || FAILED(lib->GetTypeInfo(i, &info)))
                continue;
            TYPEATTR* t = nullptr;
            info->GetTypeAttr(&t);
            RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Interface\\" + GuidText(t->guid)).c_str());
            info->ReleaseTypeAttr(t);
            info->Release();
        }
        lib->Release();
    }
    if (RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
    // The library's key goes when its last version does.
    HKEY h = nullptr;
    const std::u16string libKey = u"TypeLib\\" + id;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
        WCHAR name[64];
        DWORD chars = 64;
        const bool more = RegEnumKeyExW(h, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(h);
        if (!more) RegDeleteKeyW(HKEY_CLASSES_ROOT, libKey.c_str());
    }
    return S_OK;
}

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID, ITypeLib** lib)
{
    if (!lib) return E_POINTER;
    *lib = nullptr;
    std::u16string path;
    const std::u16string key = u"TypeLib\\" + GuidText(libid) + u"\\" + VersionText(major, minor) + u"\\0\\win32";
    if (!ReadText(HKEY_CLASSES_ROOT, key, nullptr, &path)) return TYPE_E_LIBNOTREGISTERED;
    return LoadTypeLib(path.c_str(), lib);
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, WORD, VARTYPE type)
{
    if (!dest || !source) return E_INVALIDARG;
    double number = 0;
    switch (source->vt) {
    case VT_I2: number = source->iVal; break;
    case VT_I4: number = source->lVal; break;
    case VT_R4: number = source->fltVal; break;
    case VT_R8: number = source->dblVal; break;
    case VT_BOOL: number = source->boolVal ? -1 : 0; break;
    case VT_EMPTY: number = 0; break;
    case VT_BSTR: {
        if (type == VT_BSTR) {
            VARIANT copy;
            VariantInit(&copy);
            const HRESULT hr = VariantCopy(&copy, source);
            if (FAILED(hr)) return hr;
            VariantClear(dest);
            *dest = copy;
            return S_OK;
        }
        const std::string text = Utf16ToUtf8Lossy(source->bstrVal ? source->bstrVal : u"");
        char* end = nullptr;
        errno = 0;
        number = std::strtod(text.c_str(), &end);
        if (text.empty() || *end || errno) return DISP_E_TYPEMISMATCH;
        break;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
    VARIANT out;
    VariantInit(&out);
    out.vt = type;
    switch (type) {
    case VT_I2:
        number = std::nearbyint(number);
        if (!(number >= -32768 && number <= 32767)) return DISP_E_OVERFLOW;
        out.iVal = static_cast<SHORT>(number);
        break;
    case VT_I4:
        number = std::nearbyint(number);
        if (!(number >= -2147483648.0 && number <= 2147483647.0)) return DISP_E_OVERFLOW;
        out.lVal = static_cast<LONG>(number);
        break;
    case VT_R4:
        if (std::isfinite(number) && std::fabs(number) > 3.4028234663852886e38) return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(number);
        break;
    case VT_R8: out.dblVal = number; break;
    case VT_BOOL: out.boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR: {
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", number);
        out.bstrVal = SysAllocString(Utf8ToUtf16Lossy(text).c_str());
        break;
    }
    default: return DISP_E_TYPEMISMATCH;
    }
    VariantClear(dest);
    *dest = out;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid)
{
    if (!progId || !clsid) return E_INVALIDARG;
    std::u16string text;
    if (!*progId || !ReadText(HKEY_CLASSES_ROOT, std::u16string(progId) + u"\\CLSID", nullptr, &text))
        return CO_E_CLASSSTRING;
    return CLSIDFromString(text.c_str(), clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId)
{
    if (!progId) return E_INVALIDARG;
    *progId = nullptr;
    std::u16string text;
    if (!ReadText(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(clsid) + u"\\ProgID", nullptr, &text)) return REGDB_E_CLASSNOTREG;
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    *progId = out;
    return S_OK;
}
