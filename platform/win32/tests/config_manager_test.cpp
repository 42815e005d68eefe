/*
 * Checks the device interface calls of the configuration manager against a real device stack. The
 * fixture brings up one card through a PnpManager with a recording driver, whose interface is
 * listed under kClass with the reference string Wave. The tests take links from that class list,
 * open one, and read properties through it. Property reads follow the usual two steps: a call
 * without a buffer reports the bytes needed, and a second call fetches them.
 */
#include "platform/win32/config_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/temp_registry.h"
#include "platform/wdm/testing/recording_driver.h"
#include "platform/wdm/wdm.h"
#include "platform/win32/device_io.h"

namespace {

constexpr GUID kClass{0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// Differs from kClass only in the last digit of its first field, so a lookup that compared less
// than the whole GUID would mix the two.
constexpr GUID kOtherClass{0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// An array and not a pointer, so that sizeof gives the bytes of the string with its terminator.
constexpr char16_t kInstance[] = u"PCI\\VEN_1234&DEV_0001\\4&AB&0&00E0";

// Cuts a list of null-terminated strings that ends with an empty one: "a\0bc\0\0" advances by 2,
// then by 3, and stops at the last null. The list must hold that closing null, or the walk runs
// past its end.
std::vector<std::u16string> Split(const std::vector<WCHAR>& list)
{
    std::vector<std::u16string> links;
    for (const WCHAR* at = list.data(); *at; at += std::u16string(at).size() + 1) links.emplace_back(at);
    return links;
}

class ConfigManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        pdo_ = pnp_.CreatePhysicalDevice({kInstance, u"Card", {u"PCI\\VEN_1234&DEV_0001", u"CARD"}, u"", u""});
        PDRIVER_OBJECT driver = nullptr;
        // The order matters: AddDevices takes the driver object that Load fills in, and the device
        // is started only once the driver has been added to it.
        ASSERT_EQ(card_.Load(pnp_, u"card", &driver), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.AddDevices(pdo_, driver, {}), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.StartDevice(pdo_), STATUS_SUCCESS);
    }
    // Sizes the list, then reads it. The length counts characters and not bytes, so it serves
    // directly as the element count.
    std::vector<WCHAR> List(const GUID& cls)
    {
        ULONG length = 0;
        EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &cls, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT), CR_SUCCESS);
        // The filler is not zero, so the terminators Split relies on must have been written by the
        // call.
        std::vector<WCHAR> list(length, 0x7777);
        EXPECT_EQ(CM_Get_Device_Interface_ListW(&cls, nullptr, list.data(), length, CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
                  CR_SUCCESS);
        return list;
    }
    // Members are destroyed in reverse order, so pnp_ goes first, while the driver and the
    // registry still exist.
    TempRegistry registry_;
    wdm_testing::RecordingDriver card_{kClass, u"Wave"};
    kernel_host::PnpManager pnp_;
    PDEVICE_OBJECT pdo_ = nullptr;
};

TEST_F(ConfigManager, TheClassListsItsLinksWhichOpenAndNameTheirInstance)
{
    const std::vector<std::u16string> links = Split(List(kClass));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].substr(0, 4), u"\\\\?\\");
    HANDLE handle = CreateFileW(links[0].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);

    DEVPROPTYPE type = 0;
    ULONG size = 0;
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(links[0].c_str(), &DEVPKEY_Device_InstanceId, &type, nullptr, &size, 0),
              CR_BUFFER_SMALL);
    // The size is in bytes and includes the terminator.
    EXPECT_EQ(size, sizeof(kInstance));
    std::vector<BYTE> bytes(size);
    ASSERT_EQ(CM_Get_Device_Interface_PropertyW(links[0].c_str(), &DEVPKEY_Device_InstanceId, &type, bytes.data(), &size, 0),
              CR_SUCCESS);
    EXPECT_EQ(type, DEVPROP_TYPE_STRING);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data())), kInstance);
}

// What a link's device says of itself: its description as a string, its hardware ids as a string list,
// sized first and then read, from a link with its reference string too.
TEST_F(ConfigManager, ALinkAnswersItsDevicesDescriptionAndHardwareIds)
{
    const std::u16string link = Split(List(kClass))[0];
    ASSERT_NE(link.find(u"\\Wave"), std::u16string::npos);
    // Cuts the link at its last backslash, which drops "\Wave" and leaves the link without its
    // reference string.
    const std::u16string base = link.substr(0, link.rfind(u'\\'));
    struct Case {
        const char* What;
        const DEVPROPKEY* Key;
        DEVPROPTYPE Type;
        std::u16string Value;  // terminators included
    };
    // The explicit lengths keep the terminators. The list is 21 characters and a null, then 4 and
    // a null, which makes 27, and the literal's own null closes the list as the 28th.
    const Case cases[] = {
        {"description", &DEVPKEY_Device_DeviceDesc, DEVPROP_TYPE_STRING, std::u16string(u"Card", 5)},
        {"hardware ids", &DEVPKEY_Device_HardwareIds, DEVPROP_TYPE_STRING_LIST,
         std::u16string(u"PCI\\VEN_1234&DEV_0001\0CARD\0", 28)},
    };
    for (const Case& c : cases)
        for (const std::u16string& path : {link, base}) {
            SCOPED_TRACE(std::string(c.What) + (path == link ? " (reference string)" : " (base)"));
            DEVPROPTYPE type = 0;
            ULONG size = 0;
            ASSERT_EQ(CM_Get_Device_Interface_PropertyW(path.c_str(), c.Key, &type, nullptr, &size, 0), CR_BUFFER_SMALL);
            ASSERT_EQ(size, c.Value.size() * sizeof(WCHAR));
            // Four bytes more than needed, so a successful read must lower the size it was given
            // to the real one; the filler shows whether the short read wrote anything.
            std::vector<BYTE> bytes(size + 4, 0x55);
            // One UTF-16 unit too few.
            ULONG small = size - 2;
            EXPECT_EQ(CM_Get_Device_Interface_PropertyW(path.c_str(), c.Key, &type, bytes.data(), &small, 0), CR_BUFFER_SMALL);
            EXPECT_EQ(small, size);
            EXPECT_EQ(bytes[0], 0x55) << "nothing written to a short buffer";
            ULONG room = static_cast<ULONG>(bytes.size());
            ASSERT_EQ(CM_Get_Device_Interface_PropertyW(path.c_str(), c.Key, &type, bytes.data(), &room, 0), CR_SUCCESS);
            EXPECT_EQ(type, c.Type);
            EXPECT_EQ(room, size);
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), size / sizeof(WCHAR)), c.Value);
        }
}

// A device without a description has no such value; its link is still known.
TEST_F(ConfigManager, AnAbsentPropertyIsNoSuchValue)
{
    // This device has no driver, and its interface is registered but not enabled in this test; the
    // property calls must know the link all the same.
    kernel_host::PnpManager pnp;
    PDEVICE_OBJECT bare = pnp.CreatePhysicalDevice({u"ROOT\\BARE\\0000", u"", {}, u"", u""});
    UNICODE_STRING link{};
    ASSERT_EQ(IoRegisterDeviceInterface(bare, &kOtherClass, nullptr, &link), STATUS_SUCCESS);
    // Length is in bytes, and the text is copied before the buffer is freed.
    const std::u16string path(link.Buffer, link.Length / sizeof(WCHAR));
    RtlFreeUnicodeString(&link);
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(path.c_str(), &DEVPKEY_Device_DeviceDesc, &type, nullptr, &size, 0),
              CR_NO_SUCH_VALUE);
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(path.c_str(), &DEVPKEY_Device_HardwareIds, &type, nullptr, &size, 0),
              CR_NO_SUCH_VALUE);
    // The instance id still answers, so the two results above speak of the properties and not of
    // the link.
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(path.c_str(), &DEVPKEY_Device_InstanceId, &type, nullptr, &size, 0),
              CR_BUFFER_SMALL);
    EXPECT_EQ(size, sizeof(u"ROOT\\BARE\\0000"));
}

TEST_F(ConfigManager, EmptyListsShortBuffersAndUnknownLinks)
{
    const std::vector<WCHAR> none = List(kOtherClass);
    // An empty list is two nulls, not a length of 0.
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(none[1], 0);

    // Far too short for a link; the ones would show a partial write.
    WCHAR small[4] = {1, 1, 1, 1};
    EXPECT_EQ(CM_Get_Device_Interface_ListW(&kClass, nullptr, small, 4, 0), CR_BUFFER_SMALL);
    EXPECT_EQ(small[0], 1) << "nothing written";
    // The same short buffer with a flag that is not accepted: the flag is reported ahead of the
    // size.
    EXPECT_EQ(CM_Get_Device_Interface_ListW(&kClass, nullptr, small, 4, 0x80), CR_INVALID_FLAG);

    DEVPROPTYPE type = 0;
    BYTE buffer[16];
    ULONG size = sizeof buffer;
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(u"\\\\?\\NOPE#{x}", &DEVPKEY_Device_InstanceId, &type, buffer, &size, 0),
              CR_NO_SUCH_DEVICE_INTERFACE);
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(u"\\\\?\\NOPE#{x}", &DEVPKEY_Device_DeviceDesc, &type, buffer, &size, 0),
              CR_NO_SUCH_DEVICE_INTERFACE);
    // Has the fmtid of the instance id key but another pid, so matching on the fmtid alone would
    // give a wrong answer.
    const DEVPROPKEY other{DEVPKEY_Device_InstanceId.fmtid, 2};
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(Split(List(kClass))[0].c_str(), &other, &type, buffer, &size, 0),
              CR_NO_SUCH_VALUE);
    EXPECT_EQ(CM_Get_Device_Interface_PropertyW(nullptr, &DEVPKEY_Device_InstanceId, &type, buffer, &size, 0),
              CR_INVALID_POINTER);
}

} // namespace
