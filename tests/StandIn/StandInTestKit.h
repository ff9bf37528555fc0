#pragma once
// A stand-in back end started in-process on a free port with a scratch cache
// folder, and a cpp-httplib client to talk to it.

#include "StandIn/StandInServer.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <string>
#include <utility>
#include <vector>

namespace mirel::standin {

using Json = nlohmann::json;
using Args = std::vector<std::pair<std::string, std::string>>;

struct Answer {
    int status = 0;  // 0: no answer at all
    std::string body;
    std::string contentType;
    std::string location;
    Json json;  // null when the body is not JSON

    std::string ErrorCode() const {
        return json.is_object() && json.contains("errors") ? json["errors"][0].value("code", "") : "";
    }
};

inline std::string Query(const Args& args) {
    std::string out;
    for (const auto& [key, value] : args)
        out.append(out.empty() ? "" : "&")
            .append(httplib::detail::encode_query_param(key))
            .append("=")
            .append(httplib::detail::encode_query_param(value));
    return out;
}

class StandInTest : public ::testing::Test {
protected:
    // Starts the server; a test calls it again with its own options.
    void StartServer(StandInOptions options = {}) {
        if (options.dataDir.empty()) options.dataDir = MIREL_STANDIN_DATA;
        if (options.cacheDir.empty()) options.cacheDir = cache.Root();
        server = std::make_unique<StandInServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
        client->set_read_timeout(20, 0);
    }

    void SetUp() override {
        // A proxy set in the environment must not take the local requests.
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
    }

    static Answer Convert(const httplib::Result& result) {
        Answer answer;
        if (!result) return answer;
        answer.status = result->status;
        answer.body = result->body;
        answer.contentType = result->get_header_value("Content-Type");
        answer.location = result->get_header_value("Location");
        answer.json = Json::parse(answer.body, nullptr, false);
        if (answer.json.is_discarded()) answer.json = nullptr;
        return answer;
    }

    Answer Get(const std::string& path, const Args& args = {}) {
        return Convert(client->Get((path + (args.empty() ? "" : "?" + Query(args))).c_str()));
    }
    Answer Post(const std::string& path, const Args& form = {}) {
        return Convert(client->Post(path.c_str(), Query(form), "application/x-www-form-urlencoded"));
    }
    Answer Delete(const std::string& path, const Args& args = {}) {
        return Convert(client->Delete((path + (args.empty() ? "" : "?" + Query(args))).c_str()));
    }

    // The password grant of the demo account.
    Args PasswordGrant() const {
        return {{"grant_type", "password"},
                {"username", server->Username()},
                {"password", server->Password()},
                {"client_id", server->ClientId(false)}};
    }

    // Signs the demo account in; the access token.
    std::string SignIn() {
        const Answer answer = Post("/oauth/token", PasswordGrant());
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.json.is_object() ? answer.json.value("access_token", "") : "";
    }

    // A registered and linked device; its token.
    std::string LinkedDevice(const std::string& token) {
        const Answer registered = Post("/v1/devices", {{"device_id", "0a1b2c3d4e5f"}, {"type", "stb"}});
        const std::string device = registered.json["data"].value("device_token", "");
        EXPECT_EQ(Post("//v1/user/devices", {{"access_token", token}, {"name", "stb"}, {"device_token", device}}).status,
                  200);
        return device;
    }

    ScratchFolder cache;
    std::unique_ptr<StandInServer> server;
    std::unique_ptr<httplib::Client> client;
};

}  // namespace mirel::standin
