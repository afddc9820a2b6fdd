/*
 * Registers the English locale during static initialisation; GoogleTest then owns the environment.
 */
#include "query_test_support.h"

namespace sleevebox::test {
namespace {

[[maybe_unused]] const ::testing::Environment *const englishLocale
    = ::testing::AddGlobalTestEnvironment(new EnglishLocale);

} // namespace
} // namespace sleevebox::test
