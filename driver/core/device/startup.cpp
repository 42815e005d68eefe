/*
 * Holds the driver's global state and fills it at load. ResetDriverGlobals brings the globals back
 * to their starting values, then RunStartupInitialisers probes the system and sets the defaults.
 * Cleanup goes through a linked list of exit routines, which RunAtExit drains at unload and again
 * before a reset.
 */
#include "driver/core/device/startup.h"

#include <cstring>

#include "driver/core/base/reg_key.h"
#include "driver/core/device/wmi_device.h"

// Stays 5 when ProbeWdmLevel finds none of its listed versions.
LONG g_WdmLevel = 5;
ULONGLONG g_DirectXNumber = 0;
CUnicodeString g_DriverRegistryPath;
ProcessorFeatureFlags g_ProcessorFeatures{};
Orb4SlotDefaultRecord Orb4SlotDefaults{};
Orb5SlotDefaultRecord Orb5SlotDefaults{};
StartupHooks g_StartupHooks{};

namespace {

// 16-byte nodes from paged pool, pushed at the front.
struct AtExitNode : PoolAllocated {
    AtExitNode* Next;
    void (*Routine)();
};
static_assert(sizeof(AtExitNode) == 16);

AtExitNode* g_AtExit = nullptr;

void ReleaseDriverRegistryPath() { g_DriverRegistryPath = CUnicodeString(); }

} // namespace

ProcessorFeatureFlags ProcessorFeaturesOfThisBuild()
{
    // Not probed: the single-precision flag stays clear, so on x86-64 the render engine runs on the
    // second SIMD table; a build for another processor has neither flag.
    ProcessorFeatureFlags flags{};
#if defined(__x86_64__)
    flags.HasPackedIntegerSimd = TRUE;
#endif
    flags.HasPackedSingleSimd = FALSE;
    return flags;
}

void InitProcessorFeatureFlags() { g_ProcessorFeatures = ProcessorFeaturesOfThisBuild(); }

void ProbeWdmLevel()
{
    static const struct {
        UCHAR Minor;
        LONG Level;
    } levels[] = {{0x30, 4}, {0x20, 3}, {0x10, 2}, {0x05, 1}, {0x00, 0}};
    // Goes from newest to oldest because IoIsWdmVersionAvailable also accepts versions older than
    // the system's. A system at 1.10 (minor 0x10) fails the first two entries and gets level 2; in
    // the reverse order every WDM system would get 0.
    for (const auto& entry : levels) {
        if (IoIsWdmVersionAvailable(1, entry.Minor)) {
            g_WdmLevel = entry.Level;
            return;
        }
    }
}

// Appends the decimal digits of the text to number and skips other characters, so from 0
// "4.09.00.0904" gives 409000904. Stops at a terminator or after maxChars, so the text need not be
// terminated.
ULONGLONG AccumulateVersionDigits(ULONGLONG number, PCWSTR text, ULONG maxChars)
{
    constexpr ULONGLONG kMax = ~ULONGLONG{0};
    for (ULONG i = 0; i < maxChars && text[i] != 0; ++i) {
        if (text[i] < u'0' || text[i] > u'9') continue;
        const ULONGLONG digit = static_cast<ULONGLONG>(text[i] - u'0');
        // More digits than 64 bits hold: stay at the largest number rather than wrap.
        number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
    }
    return number;
}

void ProbeDirectXVersion()
{
    CRegKey key;
    CUnicodeString path(u"\\Registry\\Machine\\Software\\Microsoft\\DirectX", CUnicodeString::kMeasure);
    if (!NT_SUCCESS(key.Open(path, KEY_READ))) return;
    WCHAR version[20];
    // If the query writes nothing, the text is empty and g_DirectXNumber keeps its value.
    std::memset(version, 0, sizeof version);
    ULONG length = 0;
    CUnicodeString name(u"Version", CUnicodeString::kMeasure);
    key.QueryValue(name, version, sizeof version, &length);
    g_DirectXNumber = AccumulateVersionDigits(g_DirectXNumber, version, 20);
    key.Close();
}

void InitDriverRegistryPath()
{
    g_DriverRegistryPath = CUnicodeString();
    RegisterAtExit(ReleaseDriverRegistryPath);
}

void InitOrb4SlotDefaults() { Orb4SlotDefaults = {GUID_NULL, 0, 0, 1}; }

void InitOrb5SlotDefaults() { Orb5SlotDefaults = {GUID_NULL, 0, 0, 3, 0, 0.25f}; }

void RunStartupInitialisers()
{
    InitProcessorFeatureFlags();
    ProbeWdmLevel();
    ProbeDirectXVersion();
    InitDriverRegistryPath();
    InitWmiMofRegistration();
    InitWmiDataBlockRegistration();
    // Runs after the processor flags and version numbers are set, so a hook can rely on them. Null
    // hooks are skipped.
    if (g_StartupHooks.SelectSignalKernels) g_StartupHooks.SelectSignalKernels();
    InitOrb4SlotDefaults();
    InitOrb5SlotDefaults();
    if (g_StartupHooks.InitGlintizerParameterSets) g_StartupHooks.InitGlintizerParameterSets();
}

void ResetDriverGlobals()
{
    // Comes first so that leftover routines run before the globals are overwritten. g_StartupHooks
    // is not reset, so hooks installed before the load survive it.
    RunAtExit(); // whatever a previous load left registered
    g_WdmLevel = 5;
    g_DirectXNumber = 0;
    g_DriverRegistryPath = CUnicodeString();
    g_ProcessorFeatures = {};
    Orb4SlotDefaults = {};
    Orb5SlotDefaults = {};
    g_WmiMofRegistration = {};
    g_WmiDataBlockRegistration = {};
}

bool RegisterAtExit(void (*routine)())
{
    auto* node = new (PagedPool) AtExitNode;
    if (!node) return false;
    node->Routine = routine;
    node->Next = g_AtExit;
    g_AtExit = node;
    return true;
}

void RunAtExit()
{
    while (AtExitNode* node = g_AtExit) {
        // Unlinked before the call, so a routine that registers another leaves the list intact and
        // the new one runs next. Order is last registered, first run.
        g_AtExit = node->Next;
        node->Routine();
        delete node;
    }
}
