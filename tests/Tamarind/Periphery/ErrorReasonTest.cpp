#include "Periphery/ErrorReasonProvider.h"
#include "Periphery/NetworkRequest.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace mirel {
namespace {

std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

TEST(ErrorReasonTest, TextForm) {
    const struct {
        tm::ErrorReason reason;
        const char* text;
    } rows[] = {
        {{u"HTTP error", {}, 500}, "ErrorReason, error: HTTP error, code: 500"},
        {{u"Curl error", u"ignored", -60}, "ErrorReason, error: Curl error, code: -60"},
        {{u"\u041E\u0448\u0438\u0431\u043A\u0430", {}, 0},
         "ErrorReason, error: \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0, code: 0"},
        {{}, "ErrorReason, error: , code: 0"},
    };
    for (const auto& row : rows) {
        std::ostringstream out;
        out << row.reason;
        EXPECT_EQ(out.str(), row.text);
    }
}

TEST(ErrorReasonProviderTest, AnswersTheRecordByName) {
    tm::shared_ptr<tm::ErrorReasonProvider> provider(
        new tm::ErrorReasonProvider(tm::ErrorReason{u"invalid_grant", u"Refresh token expired", 400}));
    tm::CStringA narrow;
    tm::CString wide;
    int32_t code = 0;
    ASSERT_TRUE(provider->FindStringId("Error", narrow));
    EXPECT_EQ(Str(narrow), "invalid_grant");
    ASSERT_TRUE(provider->FindString("ErrorMessage", wide));
    EXPECT_EQ(wide, tm::CString(u"Refresh token expired"));
    ASSERT_TRUE(provider->FindInt("Code", code));
    EXPECT_EQ(code, 400);
    EXPECT_FALSE(provider->FindInt("code", code));
    EXPECT_FALSE(provider->FindStringId("Message", narrow));
    EXPECT_EQ(Str(provider->GetClassName()), "ErrorReasonProvider");

    // The default one: empty texts, code 0.
    tm::shared_ptr<tm::ErrorReasonProvider> empty(new tm::ErrorReasonProvider());
    code = 7;
    ASSERT_TRUE(empty->FindInt("Code", code));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(empty->FindStringId("Error", narrow));
    EXPECT_EQ(Str(narrow), "");
}

}  // namespace
}  // namespace mirel
