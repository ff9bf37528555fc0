#pragma once
// Records how back-end requests end: a pair of caller functions that count
// their calls and keep the last answer or error.
//
//     RequestOutcome outcome;
//     auto handle = service->SetCommonRequestArgumentsWithToken(
//         "v1/x", arguments, options, outcome.Success(), outcome.Failure(), true, "");
//     kit.network->Answer(404);
//     EXPECT_EQ(outcome.failures, 1);
//     EXPECT_EQ(outcome.ErrorText(), "HTTP error");
//
// Outlive the requests whose functions it gave. JsonAnswer makes an answer as
// a request hands it over, for the service's answer readers. Main thread only.

#include "Core/Function.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "DataProvider/JsonProvider.h"
#include "Periphery/NetworkRequest.h"
#include "Serialization/Json.h"

#include <cstdint>
#include <string>

namespace mirel {

struct RequestOutcome {
    int successes = 0;
    int failures = 0;
    tm::shared_ptr<tm::data_provider::JsonProvider> answer;
    tm::ErrorReason error;

    int Calls() const { return successes + failures; }

    tm::Function<void, tm::shared_ptr<tm::data_provider::JsonProvider>> Success() {
        return tm::MakeStaticFunction<void, tm::shared_ptr<tm::data_provider::JsonProvider>>(
            [this](tm::shared_ptr<tm::data_provider::JsonProvider> value) {
                ++successes;
                answer = value;
            });
    }
    tm::Function<void, tm::ErrorReason> Failure() {
        return tm::MakeStaticFunction<void, tm::ErrorReason>([this](tm::ErrorReason value) {
            ++failures;
            error = value;
        });
    }

    // The error's texts in UTF-8.
    std::string ErrorText() const { return Utf8(error.error); }
    std::string ErrorMessage() const { return Utf8(error.errorMessage); }
    // The answer's int at `path`; `fallback` when there is none.
    int32_t AnswerInt(const char* path, int32_t fallback = -1) const {
        int32_t value = fallback;
        if (answer) answer->FindInt(path, value);
        return value;
    }

    static std::string Utf8(const tm::CString& text) {
        const tm::CStringA narrow = tm::CStringA::FromWide(text);
        return std::string(narrow.Ptr(), size_t(narrow.Length()));
    }
};

// A provider over the JSON text (over no value when it does not parse).
inline tm::shared_ptr<tm::data_provider::JsonProvider> JsonAnswer(const char* text) {
    tm::shared_ptr<json::JsonParser> parser(new json::JsonParser());
    parser->Parse(text);
    return tm::shared_ptr<tm::data_provider::JsonProvider>(new tm::data_provider::JsonProvider(parser->GetRoot()));
}

}  // namespace mirel
