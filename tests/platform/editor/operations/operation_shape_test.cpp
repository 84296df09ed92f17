// Every operation the editor can create, its own and the plug-ins', has the one shape its callers
// rely on: kind 3, the unused slot, and the interfaces it answers.
#include "editor/host/host.h"

#include "com/comptr.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using vl::ComPtr;
using vl::editor::AtomOf;
using vl::editor::Host;
using vl::test::HrIs;

// Starts a host with two plug-in modules, then creates operations by id and checks the COM rules
// they and their factories keep: identity across interfaces, cleared outputs and refused null
// pointers. SetUp makes the host first, because StartPlugin needs it, and keeps the loaded modules
// in plugins_. TearDown goes the other way: the plug-ins are shut down and released, then the host
// is destroyed, and only then are the modules unloaded. Objects whose code lives in a module must
// be gone by that last step, so the tests hold operations in local ComPtrs that are released
// before TearDown.
class OperationShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vl::editor::HostConfig config;
    config.programFolder = vl::test::BinDir();
    config.userDataFolder = vl::test::ScratchPath("operation-shape-test");
    host_ = std::make_unique<Host>(config);
    for (const char* module : {"FieldScout.dll", "GridPress.dll"}) {
      std::string message, step;
      // The entry is added before loading, so TearDown, which GoogleTest also runs after a failed
      // SetUp, finds it even when this step fails. The reference is good only for this round,
      // since the next emplace_back may move the vector's elements.
      auto& loaded = plugins_.emplace_back();
      ASSERT_THAT(vl::editor::LoadPluginModule(std::filesystem::path(vl::test::BinDir()) / module, loaded, message),
                  HrIs(S_OK))
          << module << ": " << message;
      ASSERT_THAT(vl::editor::StartPlugin(*host_, loaded.plugin.get(), step), HrIs(S_OK)) << module << ": " << step;
    }
  }
  void TearDown() override {
    for (auto& loaded : plugins_) {
      // A module that failed to load may have left no plug-in, hence the test for null.
      if (loaded.plugin) loaded.plugin->Shutdown();
      loaded.plugin = nullptr;
    }
    // The host may still hold objects implemented in the modules, such as operation factories, so
    // it goes while their code is still mapped.
    host_.reset();
    for (auto& loaded : plugins_) vl::editor::UnloadPluginModule(loaded);
  }

  std::unique_ptr<Host> host_;
  std::vector<vl::editor::LoadedPlugin> plugins_;
};

TEST_F(OperationShapeTest, EveryOperationHasKindThreeTheUnusedSlotAndItsInterfaces) {
  const char16_t* ids[] = {u"op.fields.identify", u"op.gridpress.importTable", u"op.annots.addNew"};
  // A real interface, but one that belongs to factories, so an operation must refuse it.
  const IID foreign = __uuidof(IOperationFactory);
  for (const char16_t* id : ids) {
    SCOPED_TRACE(std::string(id, id + std::char_traits<char16_t>::length(id)));
    ComPtr<IOperation> op;
    ASSERT_THAT(host_->application()->CreateOperation(AtomOf(id), op.put()), HrIs(S_OK));
    ASSERT_TRUE(op);
    EditorAtom got = 0;
    EXPECT_THAT(op->GetId(&got), HrIs(S_OK));
    EXPECT_EQ(got, AtomOf(id));
    EXPECT_THAT(op->GetId(nullptr), HrIs(E_POINTER));

    LONG kind = -1;
    EXPECT_THAT(op->GetKind(&kind), HrIs(S_OK));
    EXPECT_EQ(kind, 3);
    EXPECT_THAT(op->GetKind(nullptr), HrIs(E_POINTER));
    VARIANT value;
    VariantInit(&value);
    EXPECT_THAT(op->Reserved12(0, &value), HrIs(E_NOTIMPL));

    ComPtr<IValueTree> first, second;
    EXPECT_THAT(op->GetParams(nullptr), HrIs(E_POINTER));
    ASSERT_THAT(op->GetParams(first.put()), HrIs(S_OK));
    ASSERT_THAT(op->GetParams(second.put()), HrIs(S_OK));
    EXPECT_TRUE(first);
    // Both calls give the same tree, so what a caller writes through one pointer is seen through
    // the other.
    EXPECT_EQ(first.get(), second.get());

    // IUnknown is the IOperation pointer; IDispatch is answered, with type information for
    // FieldScout's operations only.
    ComPtr<IUnknown> unknown;
    ASSERT_THAT(op->QueryInterface(IID_PPV_ARGS(unknown.put())), HrIs(S_OK));
    EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(op.get()));
    ComPtr<IDispatch> dispatch;
    ASSERT_THAT(op->QueryInterface(IID_PPV_ARGS(dispatch.put())), HrIs(S_OK));
    ComPtr<IUnknown> viaDispatch;
    ASSERT_THAT(dispatch->QueryInterface(IID_PPV_ARGS(viaDispatch.put())), HrIs(S_OK));
    // COM identity: asking for IUnknown must give the same pointer whichever interface is asked,
    // because callers compare objects that way.
    EXPECT_EQ(viaDispatch.get(), unknown.get());
    // Neither expected count is 7, so a call that leaves the value untouched fails the check.
    UINT count = 7;
    EXPECT_THAT(dispatch->GetTypeInfoCount(&count), HrIs(S_OK));
    EXPECT_EQ(count, std::u16string_view(id) == u"op.fields.identify" ? 1u : 0u);
    ComPtr<IOperation> again;
    ASSERT_THAT(dispatch->QueryInterface(IID_PPV_ARGS(again.put())), HrIs(S_OK));
    EXPECT_EQ(again.get(), op.get());

    // Starts as a non-null pointer to show that a refused QueryInterface clears its output, as COM
    // requires.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_THAT(op->QueryInterface(foreign, &other), HrIs(E_NOINTERFACE));
    EXPECT_EQ(other, nullptr);
    EXPECT_THAT(op->QueryInterface(__uuidof(IUnknown), nullptr), HrIs(E_POINTER));
  }
}

TEST_F(OperationShapeTest, FactoriesAnswerOnlyTheirOwnInterface) {
  // Without this check an empty list would let the loop pass without testing anything.
  ASSERT_EQ(host_->operationFactories().size(), 2u);
  for (const auto& factory : host_->operationFactories()) {
    ComPtr<IUnknown> unknown;
    EXPECT_THAT(factory->QueryInterface(IID_PPV_ARGS(unknown.put())), HrIs(S_OK));
    EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(factory.get()));
    ComPtr<IDispatch> dispatch;
    EXPECT_THAT(factory->QueryInterface(IID_PPV_ARGS(dispatch.put())), HrIs(E_NOINTERFACE));
    ComPtr<IOperation> op;
    EXPECT_THAT(factory->QueryInterface(IID_PPV_ARGS(op.put())), HrIs(E_NOINTERFACE));
    // The same id goes to both factories, so the null output must win over any question of whether
    // the factory knows the operation.
    EXPECT_THAT(factory->CreateOperation(host_->application(), AtomOf(u"op.fields.identify"), nullptr),
                HrIs(E_POINTER));
  }
}

}  // namespace
