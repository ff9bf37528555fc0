#pragma once
// A tm::NetworkManager that sends nothing: it records every request handed to
// it and the test finishes each one with a status and body, or an error, the
// way the HTTP manager's main-loop delivery does.
//
//     auto network = tm::make_shared<RecordingNetworkManager>();
//     service->RequestSomething(...);                  // AddRequest is recorded
//     EXPECT_EQ(network->sent.back().url, "https://h/v1/x?...");
//     network->Answer(200, R"({"data":{}})");          // the oldest waiting request: Finished()
//     network->Answer(401, R"({"error":"x"})");        // FinishedWithError("HTTP error", 401)
//
// RunAsync jobs wait in a queue until RunAsyncJobs runs them on the test thread
// and posts their completions to this thread's dispatch queue. Main thread only.

#include "Core/DispatchQueue.h"
#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Periphery/NetworkManager.h"
#include "Periphery/NetworkRequest.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace mirel {

class RecordingNetworkManager final : public tm::NetworkManager {
public:
    // What a request looked like when it was handed over (a resend is a new entry).
    struct Sent {
        tm::shared_ptr<tm::NetworkRequest> request;
        std::string method;  // "GET", "POST", "PUT", "DELETE", "PATCH", "HEAD" or "" (none)
        std::string url;
        std::string body;  // option 16; empty when absent
    };

    // Every AddRequest, in order.
    std::vector<Sent> sent;
    // Requests waiting for the test, oldest first.
    std::deque<tm::shared_ptr<tm::NetworkRequest>> pending;
    // Every CancelRequest, in order.
    std::vector<tm::shared_ptr<tm::NetworkRequest>> cancelled;
    // RunAsync throws std::system_error, as when no worker thread can start.
    bool failRunAsync = false;

    int Perform() override { return 0; }
    int GetRunningCount() override { return int(pending.size()); }
    void AddRequest(const tm::shared_ptr<tm::NetworkRequest>& request) override {
        if (!request) return;
        // A resend starts with an empty body, as a new transfer does.
        if (const tm::shared_ptr<tm::Blob>& body = request->GetBody()) body->Clear();
        sent.push_back(Sent{request, MethodOf(*request), Text(request->GetUrl()), BodyOf(*request)});
        pending.push_back(request);
    }
    void CancelRequest(const tm::shared_ptr<tm::NetworkRequest>& request) override {
        cancelled.push_back(request);
        std::erase(pending, request);
    }
    bool IsSslError(int code) override { return code == -35 || code == -58 || code == -60; }
    void RunAsync(tm::Functor job, tm::Functor completion) override {
        if (failRunAsync)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "RecordingNetworkManager::RunAsync");
        m_Jobs.push_back({std::move(job), std::move(completion)});
    }

    // ---- The test's side ----

    // Finishes the oldest waiting request (false when none waits).
    bool Answer(int status, const std::string& body = std::string(), const std::vector<std::string>& headers = {}) {
        if (pending.empty()) return false;
        Answer(pending.front(), status, body, headers);
        return true;
    }
    // Finishes the request: response code, header lines and body, then on this
    // thread Finished() for a status of 200 to 399, else FinishedWithError with
    // the HTTP manager's record ("HTTP error", the status; 418 below 100).
    void Answer(const tm::shared_ptr<tm::NetworkRequest>& request, int status, const std::string& body = std::string(),
                const std::vector<std::string>& headers = {}) {
        const tm::shared_ptr<tm::NetworkRequest> held = request;
        std::erase(pending, held);
        held->SetResponseCode(status);
        for (const std::string& line : headers) held->AddHeader(line.data(), int(line.size()));
        if (!body.empty()) held->OnData(body.data(), int(body.size()));
        const tm::ErrorReason error = tm::tm_private::MakeTransferError(0, status, 0, 0, 0, held->GetUrl());
        if (error.code == 0)
            held->Finished();
        else
            held->FinishedWithError(error);
    }
    // Fails the oldest waiting request with a transfer error (false when none waits).
    bool Fail(const tm::ErrorReason& error) {
        if (pending.empty()) return false;
        Fail(pending.front(), error);
        return true;
    }
    void Fail(const tm::shared_ptr<tm::NetworkRequest>& request, const tm::ErrorReason& error) {
        const tm::shared_ptr<tm::NetworkRequest> held = request;
        std::erase(pending, held);
        held->SetResponseCode(0);
        held->FinishedWithError(error);
    }

    // Runs the queued RunAsync jobs here and posts each completion to this
    // thread's dispatch queue (run it with tm::DispatchQueue::GetCurrent()->Process()).
    // A job that throws gets no completion. Returns the number of jobs run.
    size_t RunAsyncJobs() {
        std::vector<Job> jobs;
        jobs.swap(m_Jobs);
        for (Job& job : jobs) {
            bool done = true;
            try {
                job.job();
            } catch (...) {
                done = false;
            }
            if (!done) continue;
            tm::DispatchQueue::GetCurrent()->PostSafe([completion = std::move(job.completion)] { completion(); });
        }
        return jobs.size();
    }
    size_t AsyncJobCount() const { return m_Jobs.size(); }

    static std::string Text(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

    static std::string MethodOf(const tm::NetworkRequest& request) {
        const tm::shared_ptr<tm::NetworkOptions>& options = request.GetOptions();
        if (!options) return std::string();
        const std::pair<int, const char*> methods[] = {{tm::OptGet, "GET"},       {tm::OptPost, "POST"},
                                                       {tm::OptPut, "PUT"},       {tm::OptDelete, "DELETE"},
                                                       {tm::OptPatch, "PATCH"},   {tm::OptHead, "HEAD"}};
        for (const auto& [id, name] : methods)
            if (options->FindLong(id)) return name;
        return std::string();
    }
    static std::string BodyOf(const tm::NetworkRequest& request) {
        const tm::shared_ptr<tm::NetworkOptions>& options = request.GetOptions();
        const tm::CStringA* body = options ? options->FindString(tm::OptBody) : nullptr;
        return body ? Text(*body) : std::string();
    }

private:
    struct Job {
        tm::Functor job;
        tm::Functor completion;
    };
    std::vector<Job> m_Jobs;
};

}  // namespace mirel
