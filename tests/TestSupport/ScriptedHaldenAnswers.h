#pragma once
// Scripted answers for the recording network manager: each address (without
// its query) gets a status and body, and Pump answers every waiting request
// that has one, again and again, moving virtual time between rounds, until
// nothing answerable waits. Requests to unscripted addresses stay waiting.
//
//     ScriptedHaldenAnswers backEnd(kit);
//     backEnd.Set("https://api.test/v1/networks.json", 200, R"({"data":{}})");
//     backEnd.Pump();
//     EXPECT_EQ(backEnd.SentTo("https://api.test/oauth/token"), 1u);
//
// Main thread only.

#include "TestSupport/HaldenServiceKit.h"
#include "TestSupport/RecordingNetworkManager.h"

#include <map>
#include <string>
#include <utility>

namespace mirel {

class ScriptedHaldenAnswers {
public:
    explicit ScriptedHaldenAnswers(HaldenServiceKit& kit) : m_Kit(kit) {}

    void Set(const std::string& address, int status, std::string body) {
        m_Answers[address] = {status, std::move(body)};
    }
    // Requests to the address wait from now on.
    void Hold(const std::string& address) { m_Answers.erase(address); }

    // Answers what it can until nothing answerable waits; between rounds the
    // virtual clock moves 10 ms, or a second when nothing was answered, so
    // retries come due (at most 12 quiet seconds in a row).
    void Pump() {
        for (int round = 0, quiet = 0; round < 400 && quiet < 12; ++round) {
            bool answered = false;
            for (size_t i = 0; i < m_Kit.network->pending.size();) {
                const tm::shared_ptr<tm::NetworkRequest> request = m_Kit.network->pending[i];
                const auto it = m_Answers.find(Address(RecordingNetworkManager::Text(request->GetUrl())));
                if (it == m_Answers.end()) {
                    ++i;
                    continue;
                }
                m_Kit.network->Answer(request, it->second.first, it->second.second);
                answered = true;
                i = 0;
            }
            m_Kit.time.Advance(answered ? 10 : 1000);
            quiet = answered ? 0 : quiet + 1;
        }
    }

    // The waiting request to the address, or null.
    tm::shared_ptr<tm::NetworkRequest> Waiting(const std::string& address) const {
        for (const auto& request : m_Kit.network->pending)
            if (Address(RecordingNetworkManager::Text(request->GetUrl())) == address) return request;
        return nullptr;
    }
    size_t SentTo(const std::string& address) const {
        size_t count = 0;
        for (const auto& sent : m_Kit.network->sent)
            if (Address(sent.url) == address) ++count;
        return count;
    }

    static std::string Address(const std::string& url) { return url.substr(0, url.find('?')); }

private:
    HaldenServiceKit& m_Kit;
    std::map<std::string, std::pair<int, std::string>> m_Answers;
};

}  // namespace mirel
