#pragma once
// The default option sets of the application's requests.

#include "Core/Referenced.h"
#include "Core/TypeDesc.h"
#include "Periphery/NetworkRequest.h"

namespace mirel::tm {

// Main thread. The cached sets are shared by every request that uses them:
// callers that change options Clone first.
class HttpOptions : public Referenced {
public:
    explicit HttpOptions(bool verbose = false) : m_Verbose(verbose ? 1 : 0) {}

    // A new set: 6 = 1, 12 = "orbtv_agent/1.0", 19 = "gzip", 21 = 7000,
    // 20 = 60000, then 18 = 1 when verbose and 23 = 0 when TLS verification is off.
    shared_ptr<NetworkOptions> CreateNetworkOptions() const;

    // The cached set of each method, built on first use from CreateNetworkOptions
    // plus the method's option (GET 1, POST 13, PUT 4, DELETE 3, PATCH 5).
    shared_ptr<NetworkOptions> GetOptionsForGet();
    shared_ptr<NetworkOptions> GetOptionsForPost();
    shared_ptr<NetworkOptions> GetOptionsForPut();
    shared_ptr<NetworkOptions> GetOptionsForDelete();
    shared_ptr<NetworkOptions> GetOptionsForPatch();

    bool IsVerbose() const noexcept { return m_Verbose != 0; }
    bool IsVerifyTls() const noexcept { return m_VerifyTls != 0; }
    // Affects the sets built afterwards.
    void SetVerifyTls(bool verify) noexcept { m_VerifyTls = verify ? 1 : 0; }

private:
    shared_ptr<NetworkOptions> GetCached(shared_ptr<NetworkOptions>& cache, int methodId);

    int32_t m_Verbose;
    int32_t m_VerifyTls = 1;
    shared_ptr<NetworkOptions> m_Get;
    shared_ptr<NetworkOptions> m_Post;
    shared_ptr<NetworkOptions> m_Put;
    shared_ptr<NetworkOptions> m_Delete;
    shared_ptr<NetworkOptions> m_Patch;
};
// Service key: TypeOf<HttpOptions*>().
TM_TYPE_NAME("class tm::HttpOptions", HttpOptions)

}  // namespace mirel::tm
