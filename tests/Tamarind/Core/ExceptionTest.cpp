/*
 * Checks the exception thrown by TMCHECKM: its message, its source place and the log line that
 * goes with it. Building the object writes the line and copying it does not, so one failure logs
 * once however often the object is copied. The log tests create the log folder first, then the
 * capture, and compare the captured lines in full.
 */
#include "Core/Exception.h"
#include "TestSupport/LogCapture.h"

#include <exception>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>

namespace mirel {
namespace {

// A handler for std::exception does not catch this type, so callers need one for tm::Exception.
static_assert(!std::is_base_of_v<std::exception, tm::Exception>, "the one exception type stands alone");

// Holds the line of the check inside the function below. The distance is fixed at two lines, so
// inserting anything between them breaks the line test.
const int kCheckLine = __LINE__ + 2;
int FailingCheck(int number_of_arguments) {
    // Without further arguments the message is the condition's source text, so renaming the
    // parameter changes the string expected below.
    TMCHECKM(number_of_arguments == 1);
    return number_of_arguments;
}

void FailingCheckWithParts(const tm::CStringA& name) {
    // With further arguments the joined parts replace the condition text in the message.
    TMCHECKM(name.IsEmpty(), "CStringA value not found: ", name);
}

TEST(Exception, CheckThrowsTheConditionTextWithItsSourcePlace) {
    ScopedLogFolder folder;
    EXPECT_EQ(FailingCheck(1), 1);
    try {
        FailingCheck(2);
        FAIL() << "no exception";
    } catch (const tm::Exception& e) {
        EXPECT_EQ(e.message, "TMCHECKM: number_of_arguments == 1");
        EXPECT_EQ(e.Message(), e.message);
        EXPECT_STREQ(e.function, "FailingCheck");
        EXPECT_TRUE(std::string(e.file).ends_with("ExceptionTest.cpp")) << e.file;
        EXPECT_EQ(e.line, kCheckLine);
    }
}

TEST(Exception, CheckWithPartsThrowsThePartsAndLogsBeforeAnyHandlerRuns) {
    ScopedLogFolder folder;
    LogCapture cap;
    try {
        FailingCheckWithParts("Title");
        FAIL() << "no exception";
    } catch (const tm::Exception& e) {
        EXPECT_EQ(e.message, "TMCHECKM: CStringA value not found: Title");
        // The line is in the log by the time the handler runs.
        const std::string expected = std::string("E: Assert: TMCHECKM: CStringA value not found: Title; File: ") +
                                     e.file + ":" + std::to_string(e.line) + "; Function: FailingCheckWithParts";
        EXPECT_EQ(cap.Lines(), std::vector<std::string>{expected});
    }
}

TEST(Exception, BuildingOneLogsItsDescriptionAtLevelOne) {
    ScopedLogFolder folder;
    LogCapture cap;
    const tm::Exception e("XmlParsing error: XML_ERROR_EMPTY_DOCUMENT", "Source/Xml.cpp", 42, "Load");
    EXPECT_EQ(cap.Lines(), std::vector<std::string>{
                               "E: Assert: XmlParsing error: XML_ERROR_EMPTY_DOCUMENT; File: Source/Xml.cpp:42; "
                               "Function: Load"});
    // Copies (as when thrown by value) log nothing more.
    const tm::Exception copy = e;
    // Still the one line from building e.
    EXPECT_EQ(cap.Size(), 1u);
    EXPECT_EQ(copy.message, e.message);
}

TEST(Exception, MessagePartsReadAsAByteStreamWritesThem) {
    const char16_t wide[] = u"w\u00e9";
    struct Row {
        std::string joined;
        std::string expected;
    };
    // The descriptor of length 1 gives only the "c" of "cd". Wide text is written as UTF-8, so
    // U+00E9 becomes the bytes C3 A9. Booleans come out as 1 and 0, and floating-point values use
    // the short stream form, 1e+20 and not 21 digits. A null void pointer prints 0, while a null
    // character pointer adds nothing and lets the next part follow.
    const Row rows[] = {
        {tm::tm_private::JoinParts("a", std::string("b"), tm::TDesC8("cd", 1), tm::CStringA("e")), "abce"},
        {tm::tm_private::JoinParts(tm::TDesCW(wide), tm::CString(u"!")), "w\xc3\xa9!"},
        {tm::tm_private::JoinParts(-2147483647 - 1, ' ', 4294967295u, ' ', int64_t(-5), ' ', uint64_t(7)),
         "-2147483648 4294967295 -5 7"},
        {tm::tm_private::JoinParts(true, false, 'x'), "10x"},
        {tm::tm_private::JoinParts(1.5, ' ', 0.1f, ' ', 1e20, ' ', 100.0), "1.5 0.1 1e+20 100"},
        {tm::tm_private::JoinParts(static_cast<const void*>(nullptr)), "0"},
        {tm::tm_private::JoinParts(static_cast<const char*>(nullptr), "x"), "x"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.joined, r.expected);
}

}  // namespace
}  // namespace mirel
