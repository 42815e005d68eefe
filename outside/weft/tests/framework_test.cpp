// Weftbase: classes made by name through their factories, components found by class name, synchronous
// messages, and the exception family every library throws and catches.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <vector>

#include "outside/weft/component.h"
#include "outside/weft/content_reference.h"
#include "outside/weft/except.h"
#include "outside/weft/message_queue.h"
#include "outside/weft/object_factory.h"
#include "platform/win32/device_io.h"

namespace {

using namespace tavrin;

// Pings now in existence: the tests compare it before and after a call to see who released what.
std::atomic<int> g_pingsAlive{0};

struct Ping : CMessage {
    Ping() : CMessage("Ping") { ++g_pingsAlive; }
    ~Ping() override { --g_pingsAlive; }
    int value = 0;
};

// Answers a Ping with a new one whose value is one higher, and any other message with null. It
// leaves the received message alone, because CallMessage() releases it.
struct Echo : CComponent {
    Echo() : CComponent("Echo module") {}
    CMessage* MessageReceiver(CMessage* message) override
    {
        auto* ping = dynamic_cast<Ping*>(message);
        if (!ping) return nullptr;
        auto* reply = static_cast<Ping*>(CreateObject("Ping"));
        reply->value = ping->value + 1;
        return reply;
    }
};

// Fails after construction, in Initialize(), so making it leaves an object the framework has to
// clear away.
struct Refusing : CComponent {
    Refusing() : CComponent("Refusing") {}
    void Initialize() override { throw RecreatingSingleton("once only", this); }
};

// Objects at namespace scope, so the three classes can be made by name before the first test runs
// and until the program ends.
ObjectFactoryClass<Ping> pingFactory("Ping", "Message", false, 1, 0, "a test message", "none");
ObjectFactoryClass<Echo> echoFactory("Echo", "Module", false, 1, 0, "a test component", "none");
ObjectFactoryClass<Refusing> refusingFactory("Refusing", "Module", false, 1, 0, "a component that refuses", "none");

TEST(WeftFramework, ComponentsAreListedByClassNameForAsLongAsTheyLive)
{
    // Holds only if no other test leaves an Echo alive, so each test that makes one has to release
    // it.
    EXPECT_THROW(CComponent::FindComponent("Echo"), ObjectNotFound);
    CComponent* echo = CComponent::CreateComponentExternal("Echo");
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->GetComponentName(), "Echo module");
    EXPECT_EQ(CComponent::FindComponent("Echo"), echo);
    EXPECT_EQ(echo->Factory(), &echoFactory);
    // Found without a reference: the creator's is the only one.
    CComponent::FindComponent("Echo")->AddReference();
    // Two references are held here: the first release leaves the component listed, the second
    // takes it off the list.
    echo->ReleaseObject();
    EXPECT_EQ(CComponent::FindComponent("Echo"), echo);
    echo->ReleaseObject();
    EXPECT_THROW(CComponent::FindComponent("Echo"), ObjectNotFound);
}

TEST(WeftFramework, CallMessageDeliversOnTheCallersThreadAndTakesTheMessage)
{
    CComponent* echo = CComponent::CreateComponentExternal("Echo");
    // Counts are compared with this starting value, so pings left by other tests would not upset
    // them.
    const int before = g_pingsAlive;
    auto* ping = static_cast<Ping*>(echo->CreateObject("Ping"));
    ping->value = 41;
    CMessage* reply = echo->CallMessage(echo, ping);
    ASSERT_NE(dynamic_cast<Ping*>(reply), nullptr);
    EXPECT_EQ(static_cast<Ping*>(reply)->value, 42);
    EXPECT_EQ(g_pingsAlive, before + 1) << "the sent message was released, the reply is the caller's";
    reply->ReleaseObject();
    EXPECT_EQ(g_pingsAlive, before);

    CMessage* lost = echo->CreateObject("Ping");
    // The throw must not leak the message: the caller gives it up with the call, so it cannot
    // release it afterwards.
    EXPECT_THROW(echo->CallMessage(nullptr, lost), ObjectNotFound);
    EXPECT_EQ(g_pingsAlive, before) << "a message to nobody is released all the same";
    echo->ReleaseObject();
}

TEST(WeftFramework, WhatCannotBeMadeRaisesTheExceptionThatSaysWhy)
{
    CComponent* echo = CComponent::CreateComponentExternal("Echo");
    struct Row {
        const char* what;
        std::function<void()> call;
        const char* typeName;
    } rows[] = {
        {"an unknown class", [&] { echo->CreateObject("Nothing"); }, "FactoryNotFound"},
        {"an unknown component", [&] { echo->CreateComponent("Nothing"); }, "FactoryNotFound"},
        {"a message made as a component", [] { CComponent::CreateComponentExternal("Ping"); }, "NotAComponent"},
        {"a component made as a message", [&] { echo->CreateObject("Echo"); }, "BadCastException"},
        {"a component whose start fails", [] { CComponent::CreateComponentExternal("Refusing"); }, "RecreatingSingleton"},
    };
    // Caught through the base class, so TypeName() has to tell the derived class. An exception
    // outside the CExcept family would escape this handler and fail the test.
    for (const Row& row : rows) {
        try {
            row.call();
            ADD_FAILURE() << row.what << ": nothing raised";
        } catch (const CExcept& raised) {
            EXPECT_EQ(raised.TypeName(), row.typeName) << row.what;
        }
    }
    // Nothing half made stays listed.
    EXPECT_THROW(CComponent::FindComponent("Refusing"), ObjectNotFound);
    echo->ReleaseObject();
}

TEST(WeftFramework, EveryExceptionClassIsNamedAfterItselfAndHasItsOwnCode)
{
    // Storing them as CExcept cuts each object down to its base part, so the name, code and text
    // must all live in the base for the checks below to pass.
    const std::vector<CExcept> all = {
        BadCastException("m", nullptr),      BadCopyOverSmartPointer("m", nullptr), FactoryNotFound("m", nullptr),
        MemAllocException("m", nullptr),     WindowsException("m", nullptr),        LoadDLLError("m", nullptr),
        RegisterEntryNotFound("m", nullptr), ObjectNotFound("m", nullptr),          NotAComponent("m", nullptr),
        RecreatingSingleton("m", nullptr),   NotSingletonException("m", nullptr),   SchedulerException("m", nullptr)};
    const char* names[] = {"BadCastException", "BadCopyOverSmartPointer", "FactoryNotFound", "MemAllocException",
                           "WindowsException", "LoadDLLError",            "RegisterEntryNotFound", "ObjectNotFound",
                           "NotAComponent",    "RecreatingSingleton",     "NotSingletonException", "SchedulerException"};
    std::set<int> codes;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].TypeName(), names[i]);
        EXPECT_EQ(all[i].WhatAsString(), std::string(names[i]) + ": m");
        codes.insert(all[i].What());
    }
    // A set drops duplicates: twelve entries remain only if the twelve codes all differ.
    EXPECT_EQ(codes.size(), all.size());
    EXPECT_EQ(codes.count(ERRORCODE_NONE), 0u);
    const ObjectNotFound empty;
    EXPECT_EQ(empty.Message(), "");
    EXPECT_EQ(empty.Component(), nullptr);
    const ObjectNotFound copy(ObjectNotFound("gone", nullptr));
    EXPECT_EQ(copy.WhatAsString(), "ObjectNotFound: gone");
}

TEST(WeftFramework, AQueueCopyHasTheWordTheListAnewAndTheSameEvent)
{
    MessageQueue queue;
    ASSERT_NE(queue.GetQueueActiveEvent(), nullptr);
    queue.SetWord(7);
    // These live on the stack and both queues list their addresses, so the queues must hold
    // messages without releasing them.
    Ping a, b;
    queue.Messages() = {&a, &b};
    MessageQueue copy(queue);
    EXPECT_EQ(copy.Word(), 7u);
    EXPECT_EQ(copy.Messages(), queue.Messages());
    EXPECT_NE(&copy.Messages(), &queue.Messages());
    EXPECT_EQ(copy.GetQueueActiveEvent(), queue.GetQueueActiveEvent());
    // Shortens the copy's list alone; the original still has its two entries.
    copy.Messages().pop_back();
    EXPECT_EQ(queue.Messages().size(), 2u);
    // The lock can be taken again by the thread that holds it.
    queue.LockQueue();
    // With a lock that one thread cannot take twice this line would hang. Each lock needs its own
    // unlock.
    queue.LockQueue();
    queue.UnlockQueue();
    queue.UnlockQueue();
}

TEST(WeftFramework, AFileReferenceWritesItsPath)
{
    CFileContentReference file(u"Z:\\tmp\\take.wav");
    EXPECT_EQ(file.Kind(), 1);
    std::u16string text = u"file: ";
    // Write() adds to the end of the string and keeps what is there, as the prefix shows.
    file.Write(text);
    EXPECT_EQ(text, u"file: Z:\\tmp\\take.wav");
}

}  // namespace
