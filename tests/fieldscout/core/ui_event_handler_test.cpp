// The handler base: which hook each event code reaches, what consumes an event, attach and detach.
#include "core/ui_event_handler.h"

#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vl::test::HrIs;

// An event whose record lives inside the object. GetRecord hands out a pointer to it, so what the
// handler writes into handled and result can be read back from the public field afterwards.
class Event : public vl::ComObject<IWindowEvent> {
 public:
  explicit Event(LONG code, LONGLONG sender = 0, bool hasRecord = true) : hasRecord_(hasRecord) {
    record.code = code;
    record.sender = sender;
  }
  HRESULT STDMETHODCALLTYPE GetRecord(UiEventRecord** out) override {
    // Fails without touching the out pointer, so the handler has to go by the returned code before
    // it reads a record.
    if (!hasRecord_) return E_FAIL;
    *out = &record;
    return S_OK;
  }
  UiEventRecord record{};

 private:
  bool hasRecord_;
};

// Overrides the hooks so that each one adds its name, and its argument if it has one, to one
// shared list. The tests compare that list as a whole, which checks the order of the calls as well
// as which hooks ran.
class Recorder : public fieldscout::UiEventHandler {
 public:
  std::vector<std::string> calls;
  // Any hook answer other than 0 is meant here as "carry on"; a test sets 0 to have the event
  // consumed.
  LONG answerA = 1, answerC = 1;

 protected:
  LONG OnEvent(IWindow*, UiEventRecord* record, IWindowEvent*) override {
    calls.push_back("OnEvent " + std::to_string(record->code));
    // Differs from 0, so a test can tell that HandleEvent passed on this answer and did not stop
    // early.
    return 7;
  }
  LONG HookA() override {
    calls.push_back("A");
    return answerA;
  }
  void HookB() override { calls.push_back("B"); }
  LONG HookC(LONGLONG sender) override {
    calls.push_back("C " + std::to_string(sender));
    return answerC;
  }
  void HookD(LONGLONG sender) override { calls.push_back("D " + std::to_string(sender)); }
  void HookE() override { calls.push_back("E"); }
  void HookF() override { calls.push_back("F"); }
  void HookG() override { calls.push_back("G"); }
  void HookH() override { calls.push_back("H"); }
  void HookI(LONG v) override { calls.push_back("I " + std::to_string(v)); }
  void HookJ(LONG v) override { calls.push_back("J " + std::to_string(v)); }
  void HookK(LONG v) override { calls.push_back("K " + std::to_string(v)); }
  void HookL(LONG v) override { calls.push_back("L " + std::to_string(v)); }
  void OnInit() override { calls.push_back("OnInit"); }
  void OnCreate(uint32_t flag) override { calls.push_back("OnCreate " + std::to_string(flag)); }
  void BeforeCreate(uint32_t flag) override { calls.push_back("BeforeCreate " + std::to_string(flag)); }
  void AfterCreate(uint32_t flag) override { calls.push_back("AfterCreate " + std::to_string(flag)); }
  void OnDetachFirst() override { calls.push_back("detach 1"); }
  void OnDetachSecond() override { calls.push_back("detach 2"); }
  void OnDetachThird() override { calls.push_back("detach 3"); }
};

TEST(UiEventHandlerTest, EachCodeReachesItsHookThenOnEvent) {
  const LONGLONG wide = (5LL << 32) | 9;  // the hooks I to L get the low 32 bits
  struct Row {
    LONG code;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {6501, {"A", "OnEvent 6501"}},
      {6502, {"B", "OnEvent 6502"}},
      {6503, {"C " + std::to_string(wide), "OnEvent 6503"}},
      {6504, {"D " + std::to_string(wide), "OnEvent 6504"}},
      {6500, {"E", "OnEvent 6500"}},
      {6471, {"F", "OnEvent 6471"}},
      {6519, {"G", "OnEvent 6519"}},
      {6520, {"H", "OnEvent 6520"}},
      {6541, {"I 9", "OnEvent 6541"}},
      {6542, {"J 9", "OnEvent 6542"}},
      {6543, {"K 9", "OnEvent 6543"}},
      {6544, {"L 9", "OnEvent 6544"}},
      {6482, {"OnEvent 6482"}},
      {512, {"OnEvent 512"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // A new handler for each row keeps the list down to the calls of a single event. The last two
    // codes, 6482 and 512, have no hook of their own and reach OnEvent alone.
    auto handler = vl::MakeCom<Recorder>();
    auto event = vl::MakeCom<Event>(row.code, wide);
    EXPECT_EQ(handler->HandleEvent(nullptr, event.get()), 7);
    EXPECT_EQ(handler->calls, row.calls);
    // With the default answer of 1, hooks A and C leave the event unconsumed too.
    EXPECT_EQ(event->record.handled, 0);
  }
}

TEST(UiEventHandlerTest, HooksAAndCConsumeTheirEventByAnswering0) {
  for (LONG code : {6501, 6503}) {
    SCOPED_TRACE(code);
    auto handler = vl::MakeCom<Recorder>();
    // Both answers are set, so the same loop body serves either code.
    handler->answerA = handler->answerC = 0;
    auto event = vl::MakeCom<Event>(code, 3);
    // The result is 0 and not OnEvent's 7, because a consumed event ends at its hook. The record
    // then carries handled and result, both 1.
    EXPECT_EQ(handler->HandleEvent(nullptr, event.get()), 0);
    ASSERT_EQ(handler->calls.size(), 1u);  // no OnEvent
    EXPECT_EQ(event->record.handled, 1);
    EXPECT_EQ(event->record.result, 1);
  }
}

TEST(UiEventHandlerTest, AnEventWithoutARecordCallsNothing) {
  auto handler = vl::MakeCom<Recorder>();
  // Code 6501 would reach hook A if the record were used, so an empty list shows that the failed
  // GetRecord stopped everything, OnEvent included.
  auto event = vl::MakeCom<Event>(6501, 0, false);
  EXPECT_EQ(handler->HandleEvent(nullptr, event.get()), 0);
  EXPECT_EQ(handler->HandleEvent(nullptr, nullptr), 0);
  EXPECT_TRUE(handler->calls.empty());
}

TEST(UiEventHandlerTest, AttachRunsTheCreateHooksAndDetachTheDetachHooksOnce) {
  auto handler = vl::MakeCom<Recorder>();
  auto detach = vl::MakeCom<Event>(6458);
  handler->HandleEvent(nullptr, detach.get());  // not attached: nothing but OnEvent
  EXPECT_EQ(handler->calls, (std::vector<std::string>{"OnEvent 6458"}));
  // Cleared so that the long list below starts with the first attach.
  handler->calls.clear();

  // Any non-null pointer stands for the window: the base only stores it.
  auto* window = reinterpret_cast<IWindow*>(0x10);
  auto attach = vl::MakeCom<Event>(6456);
  handler->HandleEvent(window, attach.get());
  EXPECT_EQ(handler->window(), window);
  // The detach event comes with a null window, yet the detach hooks run because the handler still
  // holds the one from the attach. They run in the order 2, 1, 3, ahead of OnEvent.
  handler->HandleEvent(nullptr, detach.get());
  EXPECT_EQ(handler->window(), nullptr);
  handler->HandleEvent(window, attach.get());  // attached again: the flag is 0 now
  // The create hooks get flag 1 on the first attach and 0 on the second: a detach clears the
  // window but not the memory of having been attached.
  EXPECT_EQ(handler->calls,
            (std::vector<std::string>{"BeforeCreate 1", "OnCreate 1", "AfterCreate 1", "OnEvent 6456", "detach 2",
                                      "detach 1", "detach 3", "OnEvent 6458", "BeforeCreate 0", "OnCreate 0",
                                      "AfterCreate 0", "OnEvent 6456"}));
  // Starts as a junk address, so the null found at the end must have been written by GetWindow.
  IWindow* got = reinterpret_cast<IWindow*>(0xdeadbeef);
  EXPECT_THAT(handler->GetWindow(nullptr), HrIs(E_POINTER));
  // Undoes the second attach. Having no window is no error for GetWindow: it answers S_OK and
  // gives null.
  handler->HandleEvent(nullptr, detach.get());
  EXPECT_THAT(handler->GetWindow(&got), HrIs(S_OK));
  EXPECT_EQ(got, nullptr);
}

TEST(UiEventHandlerTest, AnswersTheHandlerInterfaceAndIDispatch) {
  auto handler = vl::MakeCom<Recorder>();
  vl::ComPtr<IDispatch> dispatch;
  EXPECT_THAT(handler->QueryInterface(IID_PPV_ARGS(dispatch.put())), HrIs(S_OK));
  vl::ComPtr<IWindowEventHandler> own;
  EXPECT_THAT(handler->QueryInterface(IID_PPV_ARGS(own.put())), HrIs(S_OK));
  // Both queries must lead to the same interface pointer, so a caller that holds the handler as
  // IDispatch reaches the same object part as one that holds IWindowEventHandler.
  EXPECT_EQ(static_cast<IDispatch*>(own.get()), dispatch.get());
}

}  // namespace
