// RequestVSync: the program asks for flips at the display's pace unless the
// user already chose, whatever the choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "display.h"

namespace {

const char* const kVar = "SDL12COMPAT_SYNC_TO_VBLANK";

TEST(RequestVSync, SetsOnlyWhatTheUserLeftUnset) {
    struct Case {
        std::optional<std::string> before;  // nullopt: not set
        std::string after;
    } cases[] = {{std::nullopt, "1"}, {"0", "0"}, {"1", "1"}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? "set to \"" + *c.before + "\"" : "unset");
        if (c.before)
            setenv(kVar, c.before->c_str(), 1);
        else
            unsetenv(kVar);
        RequestVSync();
        const char* v = std::getenv(kVar);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(std::string(v), c.after);
    }
    unsetenv(kVar);
}

}  // namespace
