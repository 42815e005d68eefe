// libFuzzer target: any bytes as a registry store file, loaded and walked: every key, every value, and the
// export of the whole tree. The first byte chooses the form: odd, the bytes are the whole file; even, they
// are the key tree, framed with a right header and checksum so the tree parser is reached.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/input_file.h"
#include "platform/registry/registry_store.h"

namespace {

void Put(std::vector<uint8_t>& bytes, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Magic, version 1, reserved, generation, payload length, the payload, then its CRC-32.
std::vector<uint8_t> Framed(const uint8_t* payload, size_t size)
{
    std::vector<uint8_t> bytes = {'S', 'P', 'X', 'R', 'E', 'G', '\r', '\n'};
    Put(bytes, 1, 4);
    Put(bytes, 0, 4);
    Put(bytes, 1, 8);
    Put(bytes, size, 8);
    bytes.insert(bytes.end(), payload, payload + size);
    Put(bytes, crc32(0, bytes.data(), static_cast<uInt>(bytes.size())), 4);
    return bytes;
}

void Walk(RegistryStore& store, const std::u16string& path, int depth)
{
    if (depth > 600)
        __builtin_trap();  // deeper than the loader allows
    RegistryKeyInfo info;
    if (!NT_SUCCESS(store.QueryKeyInfo(path, &info)))
        return;
    RegistryValue value;
    for (ULONG i = 0; NT_SUCCESS(store.EnumValue(path, i, &value)); ++i) {
        RegistryValue again;
        store.QueryValue(path, value.name, &again);
    }
    std::u16string name;
    for (ULONG i = 0; NT_SUCCESS(store.EnumKey(path, i, &name)); ++i)
        Walk(store, path + u"\\" + name, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<uint8_t> file = data[0] & 1 ? std::vector<uint8_t>(data + 1, data + size) : Framed(data + 1, size - 1);
    fuzz_input::Write(file.data(), file.size());
    // A store of its own for every input: nothing loaded before is taken for the new file.
    RegistryStore store(fuzz_input::FilePath());
    if (!NT_SUCCESS(store.OpenKey(u"\\Registry"))) {
        if (store.LastError().empty())
            __builtin_trap();  // a refusal always says why
        return 0;
    }
    Walk(store, u"\\Registry", 0);
    std::vector<BYTE> text;
    store.ExportReg(u"\\Registry\\Machine", &text);
    return 0;
}
