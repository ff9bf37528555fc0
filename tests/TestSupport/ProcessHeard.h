#pragma once
// Records what a back-end process fired, in order: "done:<class>" for its
// unnamed event, "failed:<code>:<error>" for "Failed" ("failed:0:" when the
// failure came with no error provider).
//
//     ProcessHeard heard;
//     auto handle = tm::TripleRequestHandle::Create(process, heard.Done(), heard.Failed());
//     EXPECT_EQ(heard.events, (std::vector<std::string>{"done:NetworkStatusProcess"}));
//
// Outlive the subscriptions it gave. Main thread only.

#include "Core/Function.h"
#include "Core/String.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mirel {

struct ProcessHeard {
    using Provider = tm::shared_ptr<tm::SceneDataProvider>;

    std::vector<std::string> events;

    tm::ProviderFunction Done() {
        return tm::MakeStaticFunction<void, Provider>(
            [this](Provider p) { events.push_back("done:" + (p ? Text(p->GetClassName()) : std::string("null"))); });
    }
    tm::ProviderFunction Failed() {
        return tm::MakeStaticFunction<void, Provider>([this](Provider p) {
            int32_t code = 0;
            tm::CStringA error;
            if (p) {
                p->GetInt("Code", code);
                p->GetStringId("Error", error);
            }
            events.push_back("failed:" + std::to_string(code) + ":" + Text(error));
        });
    }

    static std::string Text(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }
};

}  // namespace mirel
