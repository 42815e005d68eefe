// A second program for the host's tests: a client of the driver through the routing, as any program is.
//   host-test-client PATH set NAME=VALUE   sets a control value through its property on the filter
//   host-test-client PATH get NAME         prints the value's first 32-bit word, signed
// Exit 0 on success, 1 when the driver refused, 2 for a bad command line, 3 when no service was used.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/wide_string.h"
#include "platform/ks/ks_types.h"
#include "platform/win32/device_route.h"
#include "tools/play/play_command.h"
#include "tools/play/setting_properties.h"

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    const std::optional<std::u16string> path = Utf8ToUtf16(argv[1]);
    if (!path) return 2;
    const std::string verb = argv[2];
    std::string text = argv[3];
    if (verb == "get") text += "=0";
    StoredSetting setting;
    std::string error;
    if (!ParseSetting(text, setting, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const SettingProperty* row = nullptr;
    for (const SettingProperty& candidate : SettingProperties)
        if (static_cast<ULONG>(candidate.Value) == setting.Index) row = &candidate;
    if (!row) return 2;
    const HANDLE filter = CreateFileW(reinterpret_cast<LPCWSTR>(path->c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!device_route::UseService()) return 3;
    if (filter == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the filter: error %u\n", GetLastError());
        return 1;
    }
    int code = 0;
    if (verb == "set") {
        const NTSTATUS status = SendSetting(filter, *row, setting.Data.data());
        if (!NT_SUCCESS(status)) std::fprintf(stderr, "the driver refused the value: status 0x%08x\n", static_cast<unsigned>(status));
        code = NT_SUCCESS(status) ? 0 : 1;
    } else {
        KSPROPERTY property{*row->Set, row->Id, KSPROPERTY_TYPE_GET};
        BYTE request[sizeof property + sizeof(ULONG)];
        std::memcpy(request, &property, sizeof property);
        std::memcpy(request + sizeof property, &row->Index, sizeof(ULONG));
        const DWORD requestSize = row->Index == SettingProperty::kNoIndex ? sizeof property : sizeof request;
        BYTE value[12] = {};
        DWORD returned = 0;
        if (DeviceIoControl(filter, IOCTL_KS_PROPERTY, request, requestSize, value, InfoOf(row->Value).Size, &returned,
                            nullptr)) {
            ULONG word;
            std::memcpy(&word, value, sizeof word);
            std::printf("%d\n", static_cast<int32_t>(word));
        } else {
            std::fprintf(stderr, "the driver refused the value: status 0x%08x\n", static_cast<unsigned>(RtlGetLastNtStatus()));
            code = 1;
        }
    }
    CloseHandle(filter);
    return code;
}
