#pragma once
// Where this process's device requests go: to the kernel host service of this user when one runs, or to the
// kernel host inside the process. The one place that chooses.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/win32/device_channel.h"
#include "platform/win32/win32_types.h"

namespace device_route {

// Set (to anything but "" or "0"), device requests stay in the process whether a service runs or not:
// tests, tools given --in-process, and the service itself.
inline constexpr const char* kInProcessVariable = "SPX_IN_PROCESS";

// Decided at the process's first device open and kept for its life: in process when the variable says so,
// else the service when it answers, else in process.
bool UseService();
bool IsServiceHandle(HANDLE handle);

// How many of its callers' requests this process has sent to the service so far (the connection's own
// messages aside): a caller that must have one request handed over before it sends the next (stream
// writes in order) watches it rise.
uint64_t SentRequests();

// Requests to the service; each waits on its calling thread for the reply, others may call meanwhile.
// A lost service fails them with STATUS_DEVICE_REMOVED.
NTSTATUS ServiceCreate(HANDLE root, std::u16string_view name, DWORD access, DWORD share, HANDLE* handle);
NTSTATUS ServiceControl(HANDLE handle, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                        ULONG_PTR* information);
NTSTATUS ServiceClose(HANDLE handle);
// The class's enabled interfaces, as in_process::InterfaceList gives them.
NTSTATUS ServiceInterfaces(const GUID& category, std::u16string* list);
// A property of the device behind an interface link, as kernel_host::DeviceInterfaceProperty gives it.
NTSTATUS ServiceInterfaceProperty(std::u16string_view link, ULONG property, std::vector<uint8_t>* bytes);

// The audio service's values as the service's process keeps them (every control's), and from then on each
// change anybody makes, handed to `changed` on the thread that reads the connection (it must not call the
// service). Asked once per process.
NTSTATUS ServiceAudioValues(std::function<void(const device_channel::AudioChange&)> changed,
                            std::vector<device_channel::AudioValue>* values);
// One control changed through the service: its values as they then are in *now.
NTSTATUS ServiceAudioSet(const device_channel::AudioChange& change, device_channel::AudioValue* now);

}  // namespace device_route
