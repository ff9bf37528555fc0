#pragma once
// Answers the requests a RecordingNetworkManager records from canned bodies
// by address, the way ad servers would, and runs the main dispatch queue in
// between (refused requests fail from there):
//
//     CannedAdServer server;
//     server.documents["http://ads/inline"] = Vast(...);
//     chain->Load("http://ads/inline", onLoaded, onFailed);
//     server.ServeAll(*network);   // also the wrapper requests sent meanwhile
//
// An address without a canned body is answered 404. Main thread only.

#include "Core/DispatchQueue.h"
#include "TestSupport/RecordingNetworkManager.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace mirel {

struct CannedAdServer {
    std::map<std::string, std::string> documents;  // address -> 200 with this body
    std::vector<std::string> answered;             // every address answered, in order

    // Answers the oldest waiting request; false when none waits.
    bool ServeOne(RecordingNetworkManager& network) {
        if (network.pending.empty()) return false;
        const tm::shared_ptr<tm::NetworkRequest> request = network.pending.front();
        const std::string url = RecordingNetworkManager::Text(request->GetUrl());
        answered.push_back(url);
        const auto found = documents.find(url);
        if (found == documents.end())
            network.Answer(request, 404);
        else
            network.Answer(request, 200, found->second);
        return true;
    }

    // Answers until nothing waits, also what is sent meanwhile; returns the count.
    size_t ServeAll(RecordingNetworkManager& network) {
        size_t count = 0;
        for (;;) {
            tm::DispatchQueue::GetCurrent()->Process();
            if (!ServeOne(network)) break;
            ++count;
        }
        return count;
    }
};

// A VAST document around the given ads.
inline std::string Vast(const std::string& ads) { return "<VAST version=\"3.0\">" + ads + "</VAST>"; }

}  // namespace mirel
