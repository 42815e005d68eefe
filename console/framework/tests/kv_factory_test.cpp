/*
 * Checks class factories, component lifetime and table registration against a small table: one
 * component that works, one whose Init fails and one whose creator fails. The components and
 * creators log to events and creations, and FactoryTest clears both before each test and compares
 * the module's object count afterwards, so a leaked component fails the test that leaked it. The
 * registration tests use no fixture: they pass fake functions that record their arguments and
 * return registerResult, so each test has to set up that shared state itself.
 */
#include "console/framework/kv_factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

inline constexpr CLSID CLSID_Counted{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x01}};
inline constexpr CLSID CLSID_FailsInit{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x02}};
inline constexpr CLSID CLSID_FailsCreate{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x03}};
// No component here implements it; it also serves as a class id that is not in the table.
inline constexpr IID IID_IOther{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x99}};

// What happened to component objects, in order.
std::vector<std::string> events;
// Counts calls to the creators, failed ones included, so a test can tell a refusal before creation
// from an object made and destroyed again.
int creations = 0;

class CCounted : public CKVUnknown {
public:
    CCounted(IUnknown* outer, HRESULT initResult) : CKVUnknown(outer), m_initResult(initResult) {}
    ~CCounted() override { events.push_back("destroy"); }
    HRESULT Init() override { return m_initResult; }
    void OnFinalRelease() override
    {
        // The base runs first, so the logged count is the one it leaves behind for the destructor.
        CKVUnknown::OnFinalRelease();
        events.push_back("final release, count " + std::to_string(m_refCount));
    }
    LONG Count() const { return m_refCount; }

private:
    HRESULT m_initResult;
};

HRESULT CreateCounted(IUnknown* outer, INondelegatingUnknown** object)
{
    ++creations;
    *object = new CCounted(outer, S_OK);
    return S_OK;
}

// Reports success although Init will fail later: the factory has to call Init itself and get rid
// of the object when it fails.
HRESULT CreateFailingInit(IUnknown* outer, INondelegatingUnknown** object)
{
    ++creations;
    *object = new CCounted(outer, E_ACCESSDENIED);
    return S_OK;
}

HRESULT CreateFailing(IUnknown*, INondelegatingUnknown**)
{
    ++creations;
    return E_OUTOFMEMORY;
}

// The registration tests find recorded calls by position in this table, and the callers pass the
// count 3 by hand, so adding or moving an entry means changing them too. Between them the entries
// cover a present and a missing category and extra values.
const ComponentTableEntry kTable[] = {
    {&CLSID_Counted, CreateCounted, u"Counted", u"CATEGORY_Test", nullptr, nullptr},
    {&CLSID_FailsInit, CreateFailingInit, u"Fails Init", nullptr, u"A", u"B"},
    {&CLSID_FailsCreate, CreateFailing, u"Fails Create", nullptr, nullptr, nullptr},
};

// An aggregating object: only its identity matters here.
struct Outer final : IUnknown {
    HRESULT QueryInterface(REFIID, void** object) override { return *object = this, S_OK; }
    // Constant counts are enough, because the object lives on a test's stack and is not destroyed
    // by Release.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

// The caller owns the returned reference and must release it.
IClassFactory* Factory(REFCLSID clsid)
{
    IClassFactory* factory = nullptr;
    EXPECT_EQ(GetClassObjectFromTable(kTable, 3, clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
}

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        events.clear();
        creations = 0;
        objectsBefore_ = ModuleObjectCount;
    }
    void TearDown() override { EXPECT_EQ(ModuleObjectCount, objectsBefore_); }
    LONG objectsBefore_ = 0;
};

}  // namespace

TEST_F(FactoryTest, LastReleaseRunsFinalReleaseThenDestroysOnce)
{
    auto* object = new CCounted(nullptr, S_OK);
    EXPECT_EQ(ModuleObjectCount, objectsBefore_ + 1);
    // A new object already holds one reference, so the first AddRef gives 2 and two releases are
    // needed to reach 0.
    EXPECT_EQ(object->NonDelegatingAddRef(), 2u);
    EXPECT_EQ(object->NonDelegatingRelease(), 1u);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(object->NonDelegatingRelease(), 0u);
    // The base puts the count back at 1, so a call during destruction cannot reach zero again.
    EXPECT_EQ(events, (std::vector<std::string>{"final release, count 1", "destroy"}));
}

TEST_F(FactoryTest, ReleasesFromManyThreadsDestroyExactlyOnce)
{
    for (int round = 0; round < 20; ++round) {
        auto* object = new CCounted(nullptr, S_OK);
        constexpr int kThreads = 8;
        // All references are taken before a thread starts; otherwise an early thread could destroy
        // the object before a later one got hold of it. 1 + 8 references, less the creator's,
        // leaves one for each thread.
        for (int i = 0; i < kThreads; ++i) object->NonDelegatingAddRef();
        object->NonDelegatingRelease();  // the creator's reference goes first
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([object] {
                for (int n = 0; n < 1000; ++n) {
                    object->NonDelegatingAddRef();
                    object->NonDelegatingRelease();
                }
                // Within the loop the thread's own reference keeps the count above zero. Only
                // these eight releases compete to be the last, and the one thread that wins writes
                // to events, which has no lock; join keeps the rounds apart.
                object->NonDelegatingRelease();
            });
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(std::count(events.begin(), events.end(), "destroy"), 20);
}

TEST_F(FactoryTest, IdentityIsTheObjectsOwnUnknown)
{
    auto* object = new CCounted(nullptr, S_OK);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, object->GetOwner());
    EXPECT_EQ(unknown, object->GetNondelegatingUnknown());
    // Starts non-null so that the null afterwards proves that a failed query clears the output.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->QueryInterface(IID_IOther, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(unknown->Release(), 0u);
}

TEST_F(FactoryTest, CreateInstanceHandsOverTheOnlyReference)
{
    IClassFactory* factory = Factory(CLSID_Counted);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    // Only the component is counted: the factory is alive here too, yet the count is one above the
    // start.
    EXPECT_EQ(ModuleObjectCount, objectsBefore_ + 1);
    EXPECT_EQ(unknown->Release(), 0u);
    // A failed query destroys the object too.
    void* other = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IOther, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(ModuleObjectCount, objectsBefore_);
    EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(FactoryTest, AggregationOnlyThroughIUnknownAndRefusedBeforeCreation)
{
    IClassFactory* factory = Factory(CLSID_Counted);
    Outer outer;
    void* object = reinterpret_cast<void*>(1);
    // An aggregator may ask only for IUnknown at creation. The refusal must come before the
    // creator runs, so creations stays 0, and the output is cleared.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IOther, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(creations, 0);
    EXPECT_EQ(object, nullptr);
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    EXPECT_EQ(creations, 1);
    // The aggregator holds the inner object's own unknown, not its own identity.
    EXPECT_NE(inner, static_cast<IUnknown*>(&outer));
    // Outer::Release would answer 1, so 0 shows that the call reached the inner object's own
    // count.
    EXPECT_EQ(inner->Release(), 0u);
    factory->Release();
}

TEST_F(FactoryTest, InitFailureLeavesNoObjectAndCreationFailurePassesThrough)
{
    IClassFactory* failsInit = Factory(CLSID_FailsInit);
    void* object = nullptr;
    // Init's own error code comes back unchanged, and the object already made is destroyed before
    // CreateInstance returns.
    EXPECT_EQ(failsInit->CreateInstance(nullptr, IID_IUnknown, &object), E_ACCESSDENIED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(ModuleObjectCount, objectsBefore_);
    EXPECT_EQ(events.back(), "destroy");
    failsInit->Release();

    IClassFactory* failsCreate = Factory(CLSID_FailsCreate);
    EXPECT_EQ(failsCreate->CreateInstance(nullptr, IID_IUnknown, &object), E_OUTOFMEMORY);
    failsCreate->Release();
}

TEST_F(FactoryTest, ClassObjectsOnlyForTheTableAndTheTwoInterfaces)
{
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetClassObjectFromTable(kTable, 3, CLSID_Counted, IID_IOther, &object), E_NOINTERFACE);
    EXPECT_EQ(GetClassObjectFromTable(kTable, 3, IID_IOther, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    // The count bounds the search: with 0 even the first entry is not found.
    EXPECT_EQ(GetClassObjectFromTable(kTable, 0, CLSID_Counted, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(GetClassObjectFromTable(kTable, 3, CLSID_Counted, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(factory->Release(), 1u);  // the class object came with its first reference only
    EXPECT_EQ(unknown->Release(), 0u);
}

TEST_F(FactoryTest, LockServerCountsTheModuleLock)
{
    IClassFactory* factory = Factory(CLSID_Counted);
    const LONG before = ModuleLockCount;
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(ModuleLockCount, before + 1);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(ModuleLockCount, before);
    factory->Release();
}

namespace {

struct RegisterCall {
    HINSTANCE module;
    CLSID clsid;
    std::u16string name, category, fifth, sixth;
    // A null category is stored as an empty string in category, so this flag keeps the two apart.
    bool nullCategory;
    BOOL flag;
};
std::vector<RegisterCall> registerCalls;
int registerResult = 0;

tagKVINTRFCRESULT FakeRegister(HINSTANCE module, const CLSID& clsid, const WCHAR* name, const WCHAR* category,
                               const WCHAR* fifth, const WCHAR* sixth, BOOL flag)
{
    // Recorded before the result is returned, so a failing call is counted too.
    registerCalls.push_back({module, clsid, name, category ? category : u"", fifth ? fifth : u"", sixth ? sixth : u"",
                             category == nullptr, flag});
    return static_cast<tagKVINTRFCRESULT>(registerResult);
}

std::vector<std::pair<CLSID, std::u16string>> unregisterCalls;
tagKVINTRFCRESULT FakeUnregister(const CLSID& clsid, const WCHAR*, const WCHAR* third, const WCHAR*)
{
    unregisterCalls.push_back({clsid, third ? third : u""});
    return static_cast<tagKVINTRFCRESULT>(registerResult);
}

}  // namespace

TEST(Registration, ResultCodesMapToHResults)
{
    // 6 and 12 share E_INVALIDARG and 14 has E_ACCESSDENIED; the other non-zero codes tried here
    // become E_FAIL.
    const std::pair<int, HRESULT> cases[] = {
        {0, S_OK}, {6, E_INVALIDARG}, {12, E_INVALIDARG}, {14, E_ACCESSDENIED}, {1, E_FAIL}, {5, E_FAIL}, {13, E_FAIL},
    };
    for (const auto& [result, expected] : cases) {
        registerCalls.clear();
        unregisterCalls.clear();
        registerResult = result;
        EXPECT_EQ(RegisterComponentTable(kTable, 3, nullptr, FakeRegister), expected) << result;
        EXPECT_EQ(UnregisterComponentTable(kTable, 3, FakeUnregister), expected) << result;
        // The walk stops at the first failure.
        EXPECT_EQ(registerCalls.size(), result == 0 ? 3u : 1u);
        EXPECT_EQ(unregisterCalls.size(), result == 0 ? 3u : 1u);
    }
    registerResult = 0;
}

TEST(Registration, PassesEachEntryWithTheOptionalValuesSwapped)
{
    registerCalls.clear();
    registerResult = 0;
    HINSTANCE module = reinterpret_cast<HINSTANCE>(0x4000);
    ASSERT_EQ(RegisterComponentTable(kTable, 3, module, FakeRegister), S_OK);
    ASSERT_EQ(registerCalls.size(), 3u);
    EXPECT_EQ(registerCalls[0].module, module);
    EXPECT_EQ(registerCalls[0].clsid, CLSID_Counted);
    EXPECT_EQ(registerCalls[0].category, u"CATEGORY_Test");
    EXPECT_EQ(registerCalls[0].flag, TRUE);
    EXPECT_TRUE(registerCalls[1].nullCategory);  // a component without category registers with NULL
    EXPECT_EQ(registerCalls[1].fifth, u"B");     // extraB fifth, extraA sixth
    EXPECT_EQ(registerCalls[1].sixth, u"A");
    // An empty table is a success, not an error.
    EXPECT_EQ(RegisterComponentTable(kTable, 0, module, FakeRegister), S_OK);
}
