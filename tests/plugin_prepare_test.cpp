// Preparation: registration, the order of the modes' preparation, and what
// a repeated or failed preparation leaves in force.
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/preparation.h"
#include "plugin/processor.h"
#include "tests/plugin_testmodes.h"
#include "tests/testsupport.h"

namespace vn {
namespace {

using test::TestMode;

// Seven test modes under the plug-in's names, listed in registration order.
class PrepareTest : public ::testing::Test {
 protected:
  PrepareTest() {
    for (const char* name : {"NRD", "NAC", "APC", "NCC", "ACC", "EM", "PCC"}) {
      modes_.push_back(std::make_unique<TestMode>(name));
      modes_.back()->prepareLog = &log_;
      pointers_.push_back(modes_.back().get());
    }
  }

  TestMode& Mode(const std::string& name) {
    for (auto& mode : modes_) {
      if (name == mode->Name()) return *mode;
    }
    throw std::logic_error("no such test mode");
  }

  bool Prepare(bool loads = true) {
    return PrepareModes([loads](ReferenceData& data) {
      data.Hrgs.emplace("AA11A", "Test HRG");  // something to tell tables apart
      return loads;
    }, pointers_, data_, registry_);
  }

  std::vector<std::unique_ptr<TestMode>> modes_;
  std::vector<IModeProcessor*> pointers_;
  std::vector<std::string> log_;
  std::unique_ptr<ReferenceData> data_ = std::make_unique<ReferenceData>();
  ModeRegistry registry_;
};

const std::vector<std::string> kKeyOrder = {"ACC", "APC", "EM", "NAC", "NCC", "NRD", "PCC"};

std::vector<std::string> Keys(const ModeRegistry& registry) {
  std::vector<std::string> keys;
  for (const auto& entry : registry) keys.push_back(entry.first);
  return keys;
}

TEST_F(PrepareTest, RegistersEveryModeAndPreparesThemInKeyOrder) {
  const ReferenceData* before = data_.get();
  EXPECT_TRUE(Prepare());
  EXPECT_EQ(Keys(registry_), kKeyOrder);
  EXPECT_EQ(log_, kKeyOrder);
  EXPECT_EQ(registry_.at("EM"), &Mode("EM"));
  EXPECT_NE(data_.get(), before);
  EXPECT_EQ(data_->Hrgs.size(), 1u);
  for (auto& mode : modes_) EXPECT_EQ(mode->preparedWith, data_.get()) << mode->Name();
}

TEST_F(PrepareTest, EveryModeIsPreparedAfterOneFails) {
  for (const char* failing : {"ACC", "EM", "PCC"}) {
    SCOPED_TRACE(failing);
    log_.clear();
    for (auto& mode : modes_) mode->prepareResult = true;
    Mode(failing).prepareResult = false;
    EXPECT_FALSE(Prepare());
    EXPECT_EQ(log_, kKeyOrder);
  }
  // A mode that throws counts as failed, and the rest still run against
  // the new tables, which are kept: the modes are bound to them.
  log_.clear();
  Mode("EM").prepareResult = true;
  Mode("APC").throwOnPrepare = true;
  EXPECT_FALSE(Prepare());
  EXPECT_EQ(log_, kKeyOrder);
  EXPECT_EQ(Mode("PCC").preparedWith, data_.get());
  EXPECT_EQ(Mode("APC").preparedWith, data_.get());
}

TEST_F(PrepareTest, FailedLoadChangesNothing) {
  // On a first preparation: nothing registered, no mode called.
  const ReferenceData* empty = data_.get();
  EXPECT_FALSE(Prepare(/*loads=*/false));
  EXPECT_TRUE(registry_.empty());
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(data_.get(), empty);

  // After a successful one: the earlier tables, bindings and registry stay.
  ASSERT_TRUE(Prepare());
  const ReferenceData* loaded = data_.get();
  log_.clear();
  EXPECT_FALSE(Prepare(/*loads=*/false));
  EXPECT_FALSE(PrepareModes([](ReferenceData&) -> bool { throw std::bad_alloc(); }, pointers_, data_,
                            registry_));
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(data_.get(), loaded);
  EXPECT_EQ(Keys(registry_), kKeyOrder);
  for (auto& mode : modes_) EXPECT_EQ(mode->preparedWith, loaded) << mode->Name();
}

TEST_F(PrepareTest, RepeatedPreparationRebindsToFreshTables) {
  ASSERT_TRUE(Prepare());
  const ReferenceData* first = data_.get();
  // A second mode under a registered name keeps the first one's entry.
  TestMode impostor("EM");
  pointers_.push_back(&impostor);
  log_.clear();
  EXPECT_TRUE(Prepare());
  EXPECT_EQ(log_, kKeyOrder);
  EXPECT_EQ(registry_.at("EM"), &Mode("EM"));
  EXPECT_EQ(impostor.prepareCalls, 0);
  EXPECT_NE(data_.get(), first);
  for (auto& mode : modes_) {
    EXPECT_EQ(mode->prepareCalls, 2) << mode->Name();
    EXPECT_EQ(mode->preparedWith, data_.get()) << mode->Name();
  }
}

TEST(ProcessorPrepareTest, MissingDataLeavesTheProcessorUnprepared) {
  auto processor = std::make_unique<Processor>();
  const std::shared_ptr<const PreparedData> empty = processor->Current();
  const std::string missing = test::SampleDataDir() + "no-such-folder/";
  EXPECT_FALSE(processor->Prepare(missing.c_str()));
  EXPECT_FALSE(processor->Prepare(nullptr));
  EXPECT_TRUE(processor->Current()->Registry().empty());
  EXPECT_EQ(processor->Current(), empty);

  // Nothing registered, so "APC" is an unknown grouping method.
  std::vector<char> buffer(1024);
  processor->Process(nullptr, R"({"Group":"APC","Spell":{"Episodes":[]}})", buffer.data(), 1024);
  EXPECT_STREQ(buffer.data(),
               R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
               R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],"Episodes":[]})");
}

TEST(ProcessorPrepareTest, SampleDataRegistersTheSevenModes) {
  auto processor = std::make_unique<Processor>();
  processor->Prepare(test::SampleDataDir().c_str());  // true once every mode has landed
  const std::shared_ptr<const PreparedData> loaded = processor->Current();
  ASSERT_FALSE(loaded->Registry().empty()) << "the sample data did not load";
  EXPECT_EQ(Keys(loaded->Registry()), kKeyOrder);
  EXPECT_EQ(loaded->Registry().at("NRD")->Description(), std::string("National Renal Dataset (NRD)"));

  // A failed repeat keeps the tables the modes are bound to.
  EXPECT_FALSE(processor->Prepare((test::SampleDataDir() + "no-such-folder/").c_str()));
  EXPECT_EQ(processor->Current(), loaded);
  EXPECT_EQ(Keys(processor->Current()->Registry()), kKeyOrder);
}

}  // namespace
}  // namespace vn
