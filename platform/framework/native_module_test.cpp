/*
 * Checks that registering a name twice in a ModuleRegistry keeps the entry's position and swaps
 * only its factory.
 */
#include "platform/framework/native_module.h"

#include <gtest/gtest.h>

namespace strivora::platform {
namespace {

TEST(ModuleRegistryTest, ALaterRegistrationReplacesTheFactoryInPlace) {
  ModuleRegistry registry;
  int made = 0;
  registry.registerModule("A", [&made]() -> std::unique_ptr<NativeModule> {
    made = 1;
    return nullptr;
  });
  registry.registerModule("B", [] { return std::unique_ptr<NativeModule>(); });
  registry.registerModule("A", [&made]() -> std::unique_ptr<NativeModule> {
    made = 2;
    return nullptr;
  });
  ASSERT_EQ(registry.factories().size(), 2u);
  EXPECT_EQ(registry.factories()[0].first, "A");
  EXPECT_EQ(registry.factories()[1].first, "B");
  // Called only for its side effect: `made` ends as 2 if the second "A" factory took the slot, and
  // as 1 if the first survived.
  registry.factories()[0].second();
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace strivora::platform
